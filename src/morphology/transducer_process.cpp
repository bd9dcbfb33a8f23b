#include "morphology/transducer_process.h"

namespace lexivo::morphology {

namespace {

// An analysis of a few hundred words is some tens of kilobytes.
constexpr std::size_t kLongestAnswer = 16u << 20;

}  // namespace

updater::Outcome<std::string> TransducerProcess::ask(std::string_view request) {
  using Result = updater::Outcome<std::string>;
  std::string chunk(request);
  // The generator answers its last unit only once a blank follows it.
  if (!chunk.ends_with('\n')) chunk.push_back('\n');
  chunk.push_back('\0');
  // A child left from an earlier request may have died since; it gets one fresh start. One that
  // dies on this very request is not started a third time.
  for (int attempt = 0; attempt < 2; attempt++) {
    const bool fresh = !child_;
    if (fresh) {
      if (auto failure = process::ChildProcess::start(argv_, child_)) {
        return Result::failure("morphology: lt-proc could not be started: " + *failure);
      }
    }
    std::string answer;
    const auto deadline = process::Clock::now() + timeLimit_;
    const auto exchange = child_->exchange(chunk, '\0', deadline, kLongestAnswer, answer);
    if (exchange == process::ChildProcess::Exchange::answered) return Result::success(std::move(answer));
    child_.reset();
    if (exchange == process::ChildProcess::Exchange::timedOut) {
      return Result::failure("morphology: lt-proc did not answer within " + std::to_string(timeLimit_.count()) + " ms");
    }
    if (exchange == process::ChildProcess::Exchange::tooLarge) {
      return Result::failure("morphology: lt-proc answered more than it should");
    }
    if (fresh) break;
  }
  return Result::failure("morphology: lt-proc ended without an answer");
}

}  // namespace lexivo::morphology
