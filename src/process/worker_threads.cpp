#include "process/worker_threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace lexivo::process {

namespace {

// The kernel keeps 15 characters of a thread's or process's name.
constexpr std::string_view kWebProcessName = "WebKitWebProces";
constexpr std::string_view kWorkerThreadName = "WebCore: Worker";

std::optional<int> numberOf(const std::string& text) {
  int value = 0;
  const auto* end = text.data() + text.size();
  auto [rest, failure] = std::from_chars(text.data(), end, value);
  if (failure != std::errc() || rest != end) return std::nullopt;
  return value;
}

std::string firstLineOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The parent's id from a `stat` line; the name before it is in parentheses and may hold anything.
std::optional<int> parentOf(const std::string& statLine) {
  const auto close = statLine.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(statLine.substr(close + 1));
  std::string state;
  std::string parent;
  if (!(fields >> state >> parent)) return std::nullopt;
  return numberOf(parent);
}

}  // namespace

std::vector<int> pageWorkerThreads(const std::filesystem::path& procRoot, int parentPid) {
  std::vector<int> threads;
  // Processes and threads come and go while we look: every step takes an error code, never throws.
  std::error_code error;
  for (std::filesystem::directory_iterator process(procRoot, error), end; !error && process != end;
       process.increment(error)) {
    const auto& path = process->path();
    if (!numberOf(path.filename().string())) continue;
    if (firstLineOf(path / "comm") != kWebProcessName) continue;
    if (parentOf(firstLineOf(path / "stat")) != parentPid) continue;
    std::error_code gone;
    for (std::filesystem::directory_iterator thread(path / "task", gone); !gone && thread != end;
         thread.increment(gone)) {
      const auto tid = numberOf(thread->path().filename().string());
      if (tid && firstLineOf(thread->path() / "comm") == kWorkerThreadName) threads.push_back(*tid);
    }
  }
  return threads;
}

LoweredThreads lowerPageWorkerThreads(int niceValue) {
  LoweredThreads result;
  for (const int tid : pageWorkerThreads("/proc", static_cast<int>(getpid()))) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceValue) == 0) {
      ++result.lowered;
    } else if (errno != ESRCH && result.errorNumber == 0) {
      result.errorNumber = errno;
    }
  }
  return result;
}

}  // namespace lexivo::process
