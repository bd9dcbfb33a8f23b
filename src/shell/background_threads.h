#pragma once
// Runs work on a thread of its own and its ending on the main loop (see commands::BackgroundWork).
// Endings still to come when this goes away are dropped; the threads run on until the process ends.
#include <memory>

#include "commands/host_services.h"
#include "shell/main_thread_queue.h"

namespace lexivo::shell {

class BackgroundThreads final : public commands::BackgroundWork {
 public:
  BackgroundThreads() : queue_(MainThreadQueue::create()) {}
  ~BackgroundThreads() override { queue_->close(); }

  void run(std::function<void()> work, std::function<void()> done) override;

 private:
  std::shared_ptr<MainThreadQueue> queue_;
};

}  // namespace lexivo::shell
