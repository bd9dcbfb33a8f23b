// Finding the page's worker threads among the host's child processes, in a made-up /proc.
#include "process/worker_threads.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/update_fixtures.h"

using lexivo::process::pageWorkerThreads;
using lexivo::testing::ScratchFolder;
using lexivo::testing::writeFile;

namespace {

void writeNew(const std::filesystem::path& file, const std::string& text) {
  // Creates every missing parent folder first, so deep task/<tid>/comm paths can be written.
  std::filesystem::create_directories(file.parent_path());
  writeFile(file, text);
}

struct Thread {
  int tid;
  std::string name;
};

void addProcess(const ScratchFolder& proc, int pid, const std::string& name, int parent,
                const std::vector<Thread>& threads) {
  // Mirrors one process folder: comm, stat with the parent pid as fourth field, and
  // task/<tid>/comm per thread.
  const auto folder = proc / std::to_string(pid);
  writeNew(folder / "comm", name + "\n");
  // The parent follows the name, which `stat` puts in parentheses.
  writeNew(folder / "stat", std::to_string(pid) + " (" + name + ") S " + std::to_string(parent) + " 1 1 0 -1\n");
  for (const auto& thread : threads)
    writeNew(folder / "task" / std::to_string(thread.tid) / "comm", thread.name + "\n");
}

}  // namespace

TEST(WorkerThreads, OnlyTheWorkersOfOurOwnWebProcesses) {
  ScratchFolder proc("worker-threads");
  const int host = 100;
  addProcess(proc, 200, "WebKitWebProces", host,
             {{200, "WebKitWebProces"}, {201, "JITWorker"}, {202, "WebCore: Worker"}, {203, "HeapHelper"}});
  addProcess(proc, 300, "WebKitWebProces", host, {{300, "WebKitWebProces"}, {301, "WebCore: Worker"}});
  addProcess(proc, 400, "WebKitWebProces", 999, {{401, "WebCore: Worker"}});  // another program's
  addProcess(proc, 500, "WebKitNetworkP", host, {{501, "WebCore: Worker"}});
  writeNew(proc / "self" / "comm", "WebKitWebProces\n");
  writeNew(proc / "700" / "comm", "WebKitWebProces\n");  // ended while read: no stat, no task

  // Only "WebCore: Worker" threads of WebKitWebProces children of host count: 401 has another
  // parent, 501 another process name, and self and 700 lack stat.
  auto threads = pageWorkerThreads(proc.path(), host);
  // Sorted because folder listing order is not fixed.
  std::sort(threads.begin(), threads.end());
  EXPECT_EQ(threads, (std::vector<int>{202, 301}));
  // A missing proc folder gives an empty list rather than an error.
  EXPECT_TRUE(pageWorkerThreads(proc / "missing", host).empty());
}
