/*
 * Runs update checks and installs on a GLib thread pool and brings their results back to the main
 * thread. runInBackground stores the reply in waiting_ under a job number and pushes a heap
 * closure to the pool; the worker posts its result through the main-thread queue to answer, which
 * looks up the reply and removes it. Download progress events take the same queue to deliver,
 * which runs a script in the view only while it shows the app's origin. The destructor closes the
 * queue before it cancels and joins the workers.
 */
#include "shell/updater_host.h"

#include <iostream>

#include "shell/page_origin.h"

namespace lexivo::shell {

namespace {

// At most two jobs run at once; the others wait in the pool's queue.
constexpr int kWorkers = 2;

using Work = std::function<void()>;

// The pool hands each pushed Work here once, and unique_ptr deletes it after it runs.
void runWork(gpointer data, gpointer) {
  std::unique_ptr<Work> work(static_cast<Work*>(data));
  (*work)();
}

// A job dropped before it started, when the pool is freed.
void dropWork(gpointer data) {
  delete static_cast<Work*>(data);
}

}  // namespace

UpdaterHost::UpdaterHost(std::shared_ptr<updater::UpdateService> service, WebKitWebView* view, std::string origin)
    : service_(std::move(service)), view_(view), origin_(std::move(origin)), queue_(MainThreadQueue::create()) {
  // GObject sets view_ to null when the view is finalized, which deliver checks.
  if (view_) g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_autoptr(GError) error = nullptr;
  // Threads are shared with other non-exclusive pools, and dropWork frees jobs that never ran.
  pool_ = g_thread_pool_new_full(runWork, nullptr, dropWork, kWorkers, FALSE, &error);
  // Without a pool, each request fails at once in runInBackground.
  if (!pool_) std::cerr << "the update service has no worker threads: " << error->message << "\n";
}

UpdaterHost::~UpdaterHost() {
  // Closed first, so results that workers post during the join below are dropped instead of
  // reaching this object.
  queue_->close();
  // Transfers under way stop within about a second; jobs not yet started are dropped.
  if (service_) service_->cancel();
  // immediate TRUE drops jobs not yet started through dropWork; wait TRUE blocks until running
  // jobs finish.
  if (pool_) g_thread_pool_free(pool_, TRUE, TRUE);
  if (view_) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

void UpdaterHost::runInBackground(std::function<commands::CommandResult()> work, commands::Reply reply) {
  if (!pool_) return reply(commands::CommandResult::failure("the update service has no worker threads"));
  // Job numbers start at 1 and only grow, so each reply is found at most once.
  const std::uint64_t job = nextJob_++;
  waiting_.emplace(job, std::move(reply));
  // The task holds its own copy of the queue pointer, so the queue outlives the host for the
  // worker's sake.
  auto task = new Work([this, job, work = std::move(work), queue = queue_] {
    auto result = std::make_shared<commands::CommandResult>(work());
    // `this` is only touched on the main thread, where the closed queue stops the task after teardown.
    queue->post([this, job, result] { answer(job, std::move(*result)); });
  });
  g_thread_pool_push(pool_, task, nullptr);
}

// An unknown job is ignored; the reply is moved out and erased before it is called, so a reply
// that starts a new job finds the map already updated.
void UpdaterHost::answer(std::uint64_t job, commands::CommandResult result) {
  auto found = waiting_.find(job);
  if (found == waiting_.end()) return;
  commands::Reply reply = std::move(found->second);
  waiting_.erase(found);
  reply(std::move(result));
}

void UpdaterHost::check(std::vector<std::pair<std::string, std::string>> headers, commands::Reply reply) {
  runInBackground(
      [service = service_, headers = std::move(headers)] {
        auto outcome = service->check({headers});
        if (!outcome.ok()) return commands::CommandResult::failure(outcome.error());
        const auto& update = outcome.value();
        // When the service finds no update the page gets JSON null.
        return commands::CommandResult::success(update ? update->toJson() : nlohmann::json(nullptr));
      },
      std::move(reply));
}

void UpdaterHost::downloadAndInstall(std::uint32_t rid, std::uint32_t channel, commands::Reply reply) {
  runInBackground(
      [this, service = service_, queue = queue_, rid, channel] {
        // queue refers to the closure's own copy, which lives while downloadAndInstall runs; each
        // event becomes JSON on the worker before it is posted.
        auto failure = service->downloadAndInstall(rid, [this, &queue, channel](const updater::DownloadEvent& event) {
          queue->post([this, channel, json = event.toJson()] { deliver(channel, json); });
        });
        return failure ? commands::CommandResult::failure(*failure) : commands::CommandResult::success();
      },
      std::move(reply));
}

void UpdaterHost::deliver(std::uint32_t channel, const nlohmann::json& event) {
  // Events are dropped once the view is gone or shows a page outside the app's origin.
  if (!view_ || !showsOrigin(view_, origin_)) return;
  const std::string script = "window.__HOST_BRIDGE__.__deliver(" + std::to_string(channel) + ", " +
                             event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace lexivo::shell
