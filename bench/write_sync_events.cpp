// Writes another device's events into a sync folder, as that device would have written them, for the
// benchmarks that merge them on the real host: one event a line on standard input,
// {"dev", "seq", "clock": [ms, counter], "type", "key", "body"}, each signed and appended to its
// device's files (a new file every few MB).
//   lexivo_bench_write_sync_events <sync folder> < events
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/event_line.h"
#include "sync/sync_folder.h"

namespace fs = std::filesystem;
using namespace lexivo::sync;
using nlohmann::json;

namespace {

// One device's file being written, and how full it is.
struct Writing {
  std::int64_t number = 1;
  std::uint64_t size = 0;
  std::ofstream out;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lexivo_bench_write_sync_events <sync folder> < events\n";
    return 2;
  }
  const fs::path root = argv[1];
  std::map<std::string, Writing> devices;
  std::string text;
  for (long number = 1; std::getline(std::cin, text); number++) {
    if (text.empty()) continue;
    const json given = json::parse(text, nullptr, false);
    SyncEvent event;
    try {
      event = {given.at("dev"),  given.at("seq"), {given.at("clock").at(0), given.at("clock").at(1)},
               given.at("type"), given.at("key"), given.at("body")};
    } catch (const json::exception&) {
      std::cerr << "line " << number << ": not an event\n";
      return 1;
    }
    const std::string line = encodeEventLine(event) + "\n";
    SyncEvent check;
    if (auto problem = decodeEventLine(std::string_view(line).substr(0, line.size() - 1), check)) {
      std::cerr << "line " << number << ": the event would be refused: " << *problem << '\n';
      return 1;
    }
    Writing& writing = devices[event.dev];
    if (!writing.out.is_open() || (writing.size > 0 && writing.size + line.size() > kEventFileSize)) {
      if (writing.out.is_open()) writing.number++;
      writing.out.close();
      fs::create_directories(deviceFolder(root, event.dev));
      writing.out.open(eventFile(root, event.dev, writing.number), std::ios::binary | std::ios::app);
      writing.size = 0;
    }
    writing.out << line;
    writing.size += line.size();
    if (!writing.out) {
      std::cerr << "cannot write " << eventFile(root, event.dev, writing.number) << '\n';
      return 1;
    }
  }
  return 0;
}
