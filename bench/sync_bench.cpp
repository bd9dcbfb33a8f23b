// Sync through a folder, the host's side:
//   sync/scan-5x200000: a merge at start when nothing is new, with 5 other devices of 200,000 events
//     each in the folder (already read: the host compares sizes with its records, it reads no file)
//     and a review log of 200,000 rows;
//   sync/merge-10000: a merge that finds 10,000 new events (answers to 10,000 words) of another
//     device: reading, checking, keeping them and putting them into the review log, into a fresh data
//     folder each time;
//   sync/merge-10000-after-baselines: the same merge into a data folder that turned sync on with a
//     progress of 20,000 entries first, as a learner's does: its store holds a baseline per entry
//     (written, merged and marked done) before the other device's file appears.
//   lexivo_bench_sync [benchmark flags] <work folder>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "history/review_log.h"
#include "sync/event_line.h"
#include "sync/event_store.h"
#include "sync/sync_engine.h"
#include "sync/sync_folder.h"
#include "sync/sync_settings.h"

namespace fs = std::filesystem;
using namespace lexivo::sync;
using nlohmann::json;

namespace {

constexpr std::int64_t kT0 = 1767603600000;

std::string deviceOf(int n) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", 0xd0 + n);
  return id;
}

// One device's `count` answers, as its files hold them (a new file every few MB).
void writeDevice(const fs::path& folder, const std::string& device, int count) {
  std::int64_t number = 1;
  std::uint64_t size = 0;
  std::ofstream out(eventFile(folder, device, number), std::ios::binary);
  std::mt19937 random(7);
  for (int seq = 1; seq <= count; seq++) {
    const std::string word = "palavra " + std::to_string(random() % 20000);
    const std::int64_t at = kT0 + seq * 30000LL;
    const json body = {{"word", word},      {"deck", "a1"},
                       {"mode", "flash"},   {"session", "s" + std::to_string(seq / 20)},
                       {"at", at},          {"correct", seq % 5 != 0},
                       {"levelBefore", 2},  {"dueBefore", at / 1000},
                       {"levelAfter", 3},   {"dueAfter", at / 1000 + 86400},
                       {"memory", nullptr}, {"tookMs", 2400},
                       {"utcOffsetMin", 60}};
    const std::string line =
        encodeEventLine({device, seq, {at, 0}, "review", json::array({"p", "flash", word}).dump(), body}) + "\n";
    if (size > 0 && size + line.size() > kEventFileSize) {
      out.close();
      out.open(eventFile(folder, device, ++number), std::ios::binary);
      size = 0;
    }
    out << line;
    size += line.size();
  }
}

void turnOn(const fs::path& data, const fs::path& folder, const std::string& device) {
  fs::create_directories(data);
  SyncSettings settings;
  settings.enabled = true;
  settings.folder = folder;
  settings.deviceId = device;
  settings.deviceName = "bench";
  if (auto failure = saveSyncSettings(data, settings)) throw std::runtime_error(*failure);
}

// Apart, so that a profile of the benchmark tells the timed merge from the setting up's.
[[gnu::noinline]] std::optional<std::string> timedMerge(SyncEngine& engine, json& merged) {
  return engine.merge(json::object(), merged);
}

void fail(const std::optional<std::string>& failure) {
  if (failure) throw std::runtime_error(*failure);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " [benchmark flags] <work folder>\n";
    return 2;
  }
  const fs::path work = argv[1];
  fs::remove_all(work);

  // The start-up scan: 5 devices' files, a reader whose records say all of it was read. Made when the
  // benchmark first runs, so that running the other alone needs none of it.
  const fs::path reader = work / "reader";
  std::unique_ptr<SyncEngine> scanning;
  auto setUpScan = [&] {
    const fs::path big = work / "folder-5x200000";
    for (int n = 0; n < 5; n++) {
      fs::create_directories(deviceFolder(big, deviceOf(n)));
      writeDevice(big, deviceOf(n), 200000);
    }
    turnOn(reader, big, "00000000000000aa");
    std::string error;
    auto store = EventStore::open(reader / kEventStoreFile, error);
    if (!store) throw std::runtime_error(error);
    std::optional<std::string> kept;
    auto log = lexivo::history::ReviewLog::open(reader / lexivo::history::kReviewLogFile, error, kept);
    if (!log) throw std::runtime_error(error);
    json rows = json::array();
    for (int i = 0; i < 200000; i++) {
      const std::int64_t at = kT0 + i * 60000LL;
      rows.push_back({{"at", at},
                      {"word", "w" + std::to_string(i % 10000)},
                      {"deck", "a1"},
                      {"mode", "flash"},
                      {"session", "s"},
                      {"correct", true},
                      {"levelBefore", 1},
                      {"dueBefore", 0},
                      {"levelAfter", 2},
                      {"dueAfter", 0},
                      {"tookMs", 1000}});
    }
    fail(log->insertExported(rows));
    fail(log->checkpoint());
    std::int64_t last = 0;
    fail(log->lastId(last));
    OwnState own;
    own.device = "00000000000000aa";
    own.sentLogId = last;
    fail(store->transaction([&]() -> std::optional<std::string> {
      for (const auto& file : listEventFiles(big)) {
        if (auto problem = store->setFileMark(file.name, {file.size, file.size})) return problem;
      }
      return store->writeState(own);
    }));
    scanning = std::make_unique<SyncEngine>(reader);
    json answer;
    fail(scanning->merge(json::object(), answer));  // opens the stores, as the program's first merge does
  };
  benchmark::RegisterBenchmark("sync/scan-5x200000",
                               [&](benchmark::State& state) {
                                 if (!scanning) setUpScan();
                                 for (auto _ : state) {
                                   json merged;
                                   if (auto failure = scanning->merge(json::object(), merged))
                                     state.SkipWithError(failure->c_str());
                                   if (merged["groups"] != "{}") state.SkipWithError("something was new");
                                 }
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  // 10,000 new events of one device, merged into a fresh data folder each time.
  const fs::path small = work / "folder-10000";
  fs::create_directories(deviceFolder(small, deviceOf(9)));
  writeDevice(small, deviceOf(9), 10000);
  int round = 0;
  benchmark::RegisterBenchmark("sync/merge-10000",
                               [&](benchmark::State& state) {
                                 for (auto _ : state) {
                                   state.PauseTiming();
                                   const fs::path data = work / ("fresh-" + std::to_string(round++));
                                   turnOn(data, small, "00000000000000bb");
                                   auto engine = std::make_unique<SyncEngine>(data);
                                   json merged;
                                   state.ResumeTiming();
                                   if (auto failure = engine->merge(json::object(), merged))
                                     state.SkipWithError(failure->c_str());
                                   state.PauseTiming();
                                   if (json::parse(merged["groups"].get<std::string>()).size() < 5000)
                                     state.SkipWithError("the events were not read");
                                   engine.reset();
                                   fs::remove_all(data);
                                   state.ResumeTiming();
                                 }
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);

  // Turned on with a baseline per entry sent as the page sends them (in batches), merged and marked
  // done; then the other device's file moves into the folder at once.
  benchmark::RegisterBenchmark(
      "sync/merge-10000-after-baselines",
      [&](benchmark::State& state) {
        for (auto _ : state) {
          state.PauseTiming();
          const std::string name = std::to_string(round++);
          const fs::path data = work / ("turned-on-" + name);
          const fs::path folder = work / ("folder-" + name);
          fs::create_directories(folder);
          fs::create_directories(data);
          auto engine = std::make_unique<SyncEngine>(data);
          json configured;
          fail(engine->configure({{"folder", folder.string()}, {"enabled", true}}, configured));
          for (int start = 0; start < 20000; start += 2000) {
            json events = json::array();
            for (int i = start; i < start + 2000; i++) {
              const std::string word = "palavra " + std::to_string(i);
              events.push_back(
                  {{"type", "baseline"},
                   {"key", json::array({"p", "flash", word}).dump()},
                   {"body", {{"word", word}, {"mode", "flash"}, {"entry", {{"lvl", 2}, {"next", kT0 / 1000}}}}}});
            }
            json appended;
            fail(engine->append({{"events", events}}, appended));
          }
          json first;
          fail(engine->merge(json::object(), first));
          json done = {{"keys", json::array()}};
          const json firstGroups = json::parse(first["groups"].get<std::string>());
          for (const auto& [key, events] : firstGroups.items()) done["keys"].push_back(key);
          fail(engine->mergeDone(done));
          fs::copy(deviceFolder(small, deviceOf(9)), deviceFolder(folder, deviceOf(9)), fs::copy_options::recursive);
          json merged;
          state.ResumeTiming();
          if (auto failure = timedMerge(*engine, merged)) state.SkipWithError(failure->c_str());
          state.PauseTiming();
          if (json::parse(merged["groups"].get<std::string>()).size() < 5000)
            state.SkipWithError("the events were not read");
          engine.reset();
          fs::remove_all(data);
          fs::remove_all(folder);
          state.ResumeTiming();
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(work);
  return 0;
}
