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
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::ostringstream quiet;
      for (unsigned i = 0;; ++i) {
        lexivo::commands::writeDataFile(dir, "app_data.json", i % 2 ? second : first, quiet);
      }
    }
    ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    if (!fs::exists(dir / "app_data.json")) continue;  // killed before the first write completed
    std::ifstream in(dir / "app_data.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(text == first || text == second)
        << "round " << round << ": torn document of " << text.size() << " bytes";
    ++sawDocument;
  }
  EXPECT_GT(sawDocument, kRounds / 2);
  fs::remove_all(dir);
}
