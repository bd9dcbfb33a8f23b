#pragma once
// One long-lived `lt-proc -z` over one transducer: a request is lines of text ended by a NUL, the
// answer comes back ended by a NUL, so one process serves every look-up of the run. A child that
// died (crashed, or was killed) is started again on the next request; one that does not answer in
// time is killed, and the next request starts a new one.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/child_process.h"
#include "updater/outcome.h"

namespace lexivo::morphology {

class TransducerProcess {
 public:
  TransducerProcess(std::vector<std::string> argv, std::chrono::milliseconds timeLimit)
      : argv_(std::move(argv)), timeLimit_(timeLimit) {}

  // The answer to `request`, which holds no NUL; else the error text the page sees.
  updater::Outcome<std::string> ask(std::string_view request);

  // The running child, if any (the tests end it from outside).
  std::optional<pid_t> childId() const { return child_ ? std::optional<pid_t>(child_->id()) : std::nullopt; }

 private:
  std::vector<std::string> argv_;
  std::chrono::milliseconds timeLimit_;
  std::optional<process::ChildProcess> child_;
};

}  // namespace lexivo::morphology
