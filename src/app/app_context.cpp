#include "app/app_context.h"

#include <pthread.h>

#include <cstring>
#include <iostream>

namespace lexivo::app {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct BuildJob {
  std::optional<AppContext> context;
};

void* buildOnThread(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  const assets::FileTable& files = assets::FileTable::compiledIn();
  if (!files.find("/index.html")) {
    std::cerr << "the compiled-in front-end has no /index.html\n";
    return nullptr;
  }
  job->context = AppContext{&files};
  return nullptr;
}

}  // namespace

ContextOutcome buildAppContext() {
  BuildJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, buildOnThread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return {std::nullopt, std::string("unable to create a thread with an 8 MiB stack: ") + std::strerror(error)};
  }
  pthread_join(thread, nullptr);
  if (!job.context) return {std::nullopt, "creating the application context failed"};
  return {job.context, {}};
}

}  // namespace lexivo::app
