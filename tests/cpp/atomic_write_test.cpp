// A writer killed at any moment must leave the old document or the new one, never a torn file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "commands/data_files.h"

namespace fs = std::filesystem;

namespace {

std::string document(char fill, size_t size) {
  return "{\"progress\":\"" + std::string(size, fill) + "\"}";
}

}  // namespace

TEST(AtomicWrite, KilledWritersNeverLeaveATornDocument) {
  const fs::path dir = fs::temp_directory_path() / ("lexivo-atomic-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Documents of different sizes, so a torn write would show as a wrong length or a mixed fill.
  const std::string first = document('a', 300000);
  const std::string second = document('b', 70000);
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> delayMicros(0, 15000);

  constexpr int kRounds = 150;
  int sawDocument = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The kill's moment counts from the child's first finished write, not from its start: on a busy
    // machine a write (with its syncs) can take longer than the whole delay, and a round whose
    // writer never got that far would test nothing.
    int firstWrite[2];
    ASSERT_EQ(::pipe(firstWrite), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(firstWrite[0]);
      std::ostringstream quiet;
      for (unsigned i = 0;; ++i) {
        lexivo::commands::writeDataFile(dir, "app_data.json", i % 2 ? second : first, quiet);
        if (i == 0) {
          (void)!::write(firstWrite[1], "w", 1);
          ::close(firstWrite[1]);
        }
      }
    }
    ::close(firstWrite[1]);
    char written = 0;
    const ssize_t got = ::read(firstWrite[0], &written, 1);
    ::close(firstWrite[0]);
    if (got == 1) ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 1) << "round " << round << ": the writer ended before its first write";

    ASSERT_TRUE(fs::exists(dir / "app_data.json")) << "round " << round << ": the finished write is gone";
    std::ifstream in(dir / "app_data.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(text == first || text == second)
        << "round " << round << ": torn document of " << text.size() << " bytes";
    ++sawDocument;
  }
  EXPECT_GT(sawDocument, kRounds / 2);
  fs::remove_all(dir);
}
