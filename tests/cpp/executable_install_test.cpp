// Replacing the installed executable: in place and whole, or not at all; with the rights prompt
// when its folder refuses us.
#include "updater/executable_install.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/update_fixtures.h"

using namespace lexivo::testing;
using namespace lexivo::updater;

namespace {

constexpr uid_t kNobody = 65534;

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // The owner keeps full rights on the scratch folder, while group and others get only the
    // search bit, so the child running as nobody can pass through it to the files below but cannot
    // list or write it.
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(installed);
    writeFile(target, "old program");
    // The old program and the new file are readable by everyone, so the unprivileged child can
    // still read and hash them once it has dropped its rights.
    fs::permissions(target, static_cast<fs::perms>(0755));
    writeFile(newFile, "new program");
    fs::permissions(newFile, static_cast<fs::perms>(0644));
  }

  // Lists the names in the install folder, so a test can check that only the program remains and
  // no staging file was left behind.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(installed)) names.push_back(entry.path().filename());
    return names;
  }

  ScratchFolder scratch{"install"};
  fs::path installed = scratch / "installed";
  // The target sits alone in its own folder, so a test can lock that folder alone while the new
  // file outside it stays readable.
  fs::path target = installed / "lexivo";
  fs::path newFile = scratch / "lexivo.new";
};

// Runs `body` in a child process that the folder's permissions really refuse: as "nobody" when
// the tests run as root (root ignores permission bits). Returns what `body` returned.
std::string asUnprivilegedUser(const std::function<std::string()>& body) {
  // A pipe carries the body's result back, because anything the child writes to captured variables
  // changes only its own copy of memory after fork.
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    // The groups and the gid are dropped before the uid, because once the uid is no longer root
    // the process may not change them any more. Exit code 3 means this step failed.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(3);
    }
    const std::string result = body();
    // _exit leaves without running the parent's exit handlers or flushing its stdio buffers a
    // second time. Exit code 4 means the write to the pipe failed.
    if (::write(pipeEnds[1], result.data(), result.size()) < 0) ::_exit(4);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string result;
  char buffer[512];
  // read returns 0 only once every write end is closed; the parent closed its own just above, so
  // the loop ends when the child exits.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return result;
}

}  // namespace

TEST_F(Install, ReplacesTheFileInPlaceKeepingItsPermissions) {
  fs::permissions(target, static_cast<fs::perms>(0750));
  // The prompt callback fails the test if it is called, because a writable folder needs no rights
  // prompt.
  InstallOptions options{target, "/unused", [](const auto&) -> std::optional<int> {
                           ADD_FAILURE() << "no rights prompt for a writable folder";
                           return 1;
                         }};
  // nullopt means the install succeeded; a failure comes back as its message.
  EXPECT_EQ(installExecutable(newFile, options), std::nullopt);
  EXPECT_EQ(readFile(target), "new program");
  EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0750));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"lexivo"}) << "no staging file is left behind";
}

TEST_F(Install, ARefusedRightsPromptKeepsTheOldProgram) {
  // With the folder at 0555 nobody may create or rename entries in it, so the in-place move fails
  // and the rights prompt is the only way left.
  fs::permissions(installed, static_cast<fs::perms>(0555));
  std::vector<std::string> asked;
  const std::string outcome = asUnprivilegedUser([&] {
    InstallOptions options{target, "/opt/lexivo/lexivo", [&](const std::vector<std::string>& argv) {
                             asked = argv;
                             // The callback records the argument vector it is asked to run and
                             // answers 126, which the code's own comment reads as the dismissed
                             // prompt.
                             return std::optional<int>(126);  // pkexec: the user dismissed the prompt
                           }};
    auto failure = installExecutable(newFile, options);
    std::string report = failure.value_or("installed") + "\n";
    for (const auto& word : asked) report += word + "\n";
    return report;
  });
  // The parent computes the same hash the install step passes on, so the expected vector can be
  // built: the program path, --install-update, the new file, the target, then the hash.
  const std::string hash = *fileHash(newFile);
  EXPECT_EQ(outcome, "Failed to move the new app into place\n/opt/lexivo/lexivo\n--install-update\n" +
                         newFile.string() + "\n" + target.string() + "\n" + hash + "\n");
  EXPECT_EQ(readFile(target), "old program");
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"lexivo"});

  // The helper, given that argument vector with rights, does the replacement.
  fs::permissions(installed, fs::perms::owner_all);
  // The helper takes the three words that follow --install-update; here it runs with the rights of
  // the test process on a folder that its owner can write again.
  EXPECT_EQ(runInstallHelper({newFile.string(), target.string(), hash}), 0);
  EXPECT_EQ(readFile(target), "new program");
}

TEST_F(Install, AFailingPrivilegedStepAlsoKeepsTheOldProgram) {
  fs::permissions(installed, static_cast<fs::perms>(0555));
  const std::string outcome = asUnprivilegedUser([&] {
    // Here the prompt answers 1, a privileged step that ran and failed, and the result is the same
    // message with the old program left in place.
    InstallOptions options{target, "/opt/lexivo/lexivo", [](const auto&) { return std::optional<int>(1); }};
    return installExecutable(newFile, options).value_or("installed");
  });
  EXPECT_EQ(outcome, "Failed to move the new app into place");
  EXPECT_EQ(readFile(target), "old program");
}

TEST_F(Install, TheHelperRefusesAFileThatChangedSinceItsCheck) {
  // A hash of 128 zeros cannot match the new file, so the helper refuses to install it and leaves
  // the target untouched.
  const auto refused = replaceExecutable(newFile, target, std::string(128, '0'));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->text, "the new program changed after its signature was checked");
  EXPECT_EQ(readFile(target), "old program");
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"lexivo"});
  // Only two of the three arguments are given, so the helper exits with 2.
  EXPECT_EQ(runInstallHelper({newFile.string(), target.string()}), 2) << "wrong argument count";
}
