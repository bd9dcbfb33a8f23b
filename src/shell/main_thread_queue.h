#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lexivo::shell {

// Hands work from background threads to the main loop, in the order it was posted: the progress
// events of a download and its final answer reach the page in sequence. Whatever a task captures is
// released on the main thread.
class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
 public:
  static std::shared_ptr<MainThreadQueue> create() { return std::shared_ptr<MainThreadQueue>(new MainThreadQueue); }

  // From any thread.
  void post(std::function<void()> task);
  // On the main thread: tasks not yet run, and any posted later, are dropped.
  void close();

 private:
  MainThreadQueue() = default;
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace lexivo::shell
