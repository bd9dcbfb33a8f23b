/*
 * Checks that the compiled-in front-end table holds /index.html and creates the update service,
 * both on a separately created thread with a larger stack, passing the result back through a
 * BuildJob that the caller owns. The context is set only when both steps succeed, so an empty
 * context after the join means failure. The specific reason goes to standard error, and the
 * outcome carries only a generic text.
 */
#include "app/app_context.h"

#include <pthread.h>

#include <cstring>
#include <iostream>

#include "app/app_config.h"
#include "app/update_settings.h"
#include "updater/running_executable.h"

namespace lexivo::app {

namespace {

// Stack size in bytes for the building thread, passed to pthread_attr_setstacksize.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct BuildJob {
  // Stays empty on any failure, because it is assigned as the thread's last step.
  std::optional<AppContext> context;
};

// The update service with this executable's release settings; it replaces the file this process
// was started from. An endpoint without HTTPS is refused here, before any window opens.
std::shared_ptr<updater::UpdateService> makeUpdateService() {
  const UpdateSettings& settings = updateSettings();
  updater::ServiceOptions options;
  for (auto endpoint : settings.endpoints) options.settings.endpoints.emplace_back(endpoint);
  options.settings.publicKey = settings.publicKey;
  options.settings.currentVersion = kVersion;
  options.settings.caFile = settings.caFile;
  // When the running executable cannot be found, the target is an empty path, and the helper
  // program is the same executable.
  options.install.target = updater::runningExecutable().value_or(std::filesystem::path());
  options.install.helperProgram = options.install.target;
  options.install.runPrivileged = updater::runWithPkexec;
  auto service = updater::UpdateService::create(std::move(options));
  // The service can refuse its options; the reason is printed and null is returned.
  if (!service.ok()) {
    std::cerr << service.error() << "\n";
    return nullptr;
  }
  return std::move(service.value());
}

void* buildOnThread(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  const assets::FileTable& files = assets::FileTable::compiledIn();
  if (!files.find("/index.html")) {
    std::cerr << "the compiled-in front-end has no /index.html\n";
    return nullptr;
  }
  auto updates = makeUpdateService();
  if (!updates) return nullptr;
  job->context = AppContext{&files, std::move(updates)};
  return nullptr;
}

}  // namespace

ContextOutcome buildAppContext() {
  BuildJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  // The thread gets a pointer to a local job; this is valid only because the join below waits
  // before the job goes out of scope.
  const int error = pthread_create(&thread, &attributes, buildOnThread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return {std::nullopt, std::string("unable to create a thread with an 8 MiB stack: ") + std::strerror(error)};
  }
  // The join orders the thread's write to job before this read, so no other synchronisation is
  // needed.
  pthread_join(thread, nullptr);
  if (!job.context) return {std::nullopt, "creating the application context failed"};
  return {job.context, {}};
}

}  // namespace lexivo::app
