/*
 * post queues a task under the mutex and keeps at most one idle drain scheduled. drain takes the
 * whole batch and clears the flag, so later posts schedule a new drain. It then runs the batch in
 * order until it finds the queue closed.
 */
#include "shell/main_thread_queue.h"

#include <glib.h>

namespace lexivo::shell {

void MainThreadQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  if (scheduled_) return;
  scheduled_ = true;
  // The source keeps the queue alive until it has run.
  auto* keep = new std::shared_ptr<MainThreadQueue>(shared_from_this());
  g_idle_add_full(G_PRIORITY_DEFAULT, drain, keep,
                  [](gpointer data) { delete static_cast<std::shared_ptr<MainThreadQueue>*>(data); });
}

void MainThreadQueue::close() {
  // Declared before the lock, so the dropped tasks are destroyed only after the mutex is released.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
}

int MainThreadQueue::drain(void* data) {
  auto& self = **static_cast<std::shared_ptr<MainThreadQueue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self.mutex_);
    batch.swap(self.tasks_);
    self.scheduled_ = false;
  }
  for (auto& task : batch) {
    {
      std::lock_guard lock(self.mutex_);
      // Checked before each task, so a task that closes the queue stops the rest of its batch.
      if (self.closed_) break;
    }
    task();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace lexivo::shell
