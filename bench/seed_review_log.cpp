// Writes a review log of a given size for the statistics benchmark: `count` reviews spread over the
// two years before `now`, in both modes, over the words listed one per line in `words-file`.
//   lexivo_bench_seed_log <log-file> <count> <words-file> <now-ms>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "history/review_log.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: lexivo_bench_seed_log <log-file> <count> <words-file> <now-ms>\n";
    return 2;
  }
  std::vector<std::string> words;
  std::ifstream list(argv[3]);
  for (std::string word; std::getline(list, word);) {
    if (!word.empty()) words.push_back(word);
  }
  const long count = std::stol(argv[2]);
  const std::int64_t now = std::stoll(argv[4]);
  const std::int64_t span = 2LL * 365 * 86400000;
  std::mt19937_64 random(42);  // the same log for every run
  nlohmann::json rows = nlohmann::json::array();
  for (long i = 0; i < count; i++) {
    const std::int64_t at = now - span + (span / count) * i + static_cast<std::int64_t>(random() % 60000);
    const bool correct = random() % 5 != 0;
    rows.push_back({{"at", at}, {"word", words[random() % words.size()]}, {"deck", "a1"},
                    {"mode", random() % 3 == 0 ? "write" : "flash"}, {"session", "s" + std::to_string(i / 20)},
                    {"first", i % 3 != 0}, {"correct", correct}, {"levelBefore", 1}, {"dueBefore", at / 1000},
                    {"levelAfter", correct ? 2 : 0}, {"dueAfter", at / 1000 + 600}, {"tookMs", 2000 + random() % 8000}});
  }
  std::string error;
  std::optional<std::string> kept;
  auto log = lexivo::history::ReviewLog::open(argv[1], error, kept);
  if (!log) {
    std::cerr << error << '\n';
    return 1;
  }
  if (auto failure = log->insertExported(rows)) {
    std::cerr << *failure << '\n';
    return 1;
  }
  if (auto failure = log->checkpoint()) {
    std::cerr << *failure << '\n';
    return 1;
  }
  return 0;
}
