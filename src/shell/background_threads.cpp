/*
 * Each call runs work on a new detached thread, which holds its own queue reference and afterwards
 * posts done there.
 */
#include "shell/background_threads.h"

#include <thread>

namespace lexivo::shell {

void BackgroundThreads::run(std::function<void()> work, std::function<void()> done) {
  std::thread([work = std::move(work), done = std::move(done), queue = queue_]() mutable {
    work();
    queue->post(std::move(done));
  }).detach();
}

}  // namespace lexivo::shell
