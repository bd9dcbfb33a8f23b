#pragma once
#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/host_services.h"
#include "shell/main_thread_queue.h"
#include "updater/update_service.h"

namespace lexivo::shell {

// Runs the update service on GLib's worker threads and brings its answers and progress events back
// to the main loop. The page's replies stay on the main thread; the workers only ever hold the
// service and the queue. Shutting down cancels the service's transfers and waits for the workers,
// so none of them runs while the program tears itself down.
class UpdaterHost final : public commands::Updates {
 public:
  UpdaterHost(std::shared_ptr<updater::UpdateService> service, WebKitWebView* view, std::string origin);
  ~UpdaterHost() override;
  UpdaterHost(const UpdaterHost&) = delete;
  UpdaterHost& operator=(const UpdaterHost&) = delete;

  void check(std::vector<std::pair<std::string, std::string>> headers, commands::Reply reply) override;
  void downloadAndInstall(std::uint32_t rid, std::uint32_t channel, commands::Reply reply) override;

 private:
  // Keeps `reply` here and runs `work` on a worker; its result comes back as the answer.
  void runInBackground(std::function<commands::CommandResult()> work, commands::Reply reply);
  void answer(std::uint64_t job, commands::CommandResult result);
  void deliver(std::uint32_t channel, const nlohmann::json& event);

  std::shared_ptr<updater::UpdateService> service_;
  WebKitWebView* view_;  // a weak pointer: null once the window has gone
  std::string origin_;
  std::shared_ptr<MainThreadQueue> queue_;
  GThreadPool* pool_ = nullptr;
  std::map<std::uint64_t, commands::Reply> waiting_;  // main thread only
  std::uint64_t nextJob_ = 1;
};

}  // namespace lexivo::shell
