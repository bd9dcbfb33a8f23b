#pragma once
// The page's workers run in threads of the host's web process, beside the page's own thread; on two
// processors a long computation in one (the schedule's fit) leaves the page waiting for a processor
// between its tasks. Lowering the workers' priority lets the page's thread go first. Linux gives each
// thread its own nice value, and lowering it needs no privilege.
#include <filesystem>
#include <vector>

namespace lexivo::process {

// The threads of the page's dedicated workers in the child processes of `parentPid` that are web
// processes, read from `procRoot` (/proc in the program). Processes or threads that end while they
// are read are left out.
std::vector<int> pageWorkerThreads(const std::filesystem::path& procRoot, int parentPid);

// Lowers each worker thread of this program's web processes to `niceValue`: how many were lowered,
// and the error number of the first that could not be, 0 when none failed (none found is no error).
struct LoweredThreads {
  int lowered = 0;
  int errorNumber = 0;
};
LoweredThreads lowerPageWorkerThreads(int niceValue);

}  // namespace lexivo::process
