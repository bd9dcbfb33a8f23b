// The time to replace the progress document once, the way the host does it for every change
// (temporary file, write, fsync, rename, folder fsync), for documents given as files.
//   lexivo_bench_data_write [benchmark flags] <folder to write in> <name>=<document file>...
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "commands/data_files.h"

namespace {

std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void replaceDocument(benchmark::State& state, const std::filesystem::path& folder, const std::string& contents) {
  std::ostringstream log;
  for (auto _ : state) {
    const auto result = lexivo::commands::writeDataFile(folder, "app_data.json", contents, log);
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      break;
    }
    log.str({});
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * contents.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " [benchmark flags] <folder> <name>=<document file>...\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto equals = argument.find('=');
    if (equals == std::string::npos) {
      std::cerr << "not <name>=<file>: " << argument << "\n";
      return 2;
    }
    const std::string contents = readWhole(argument.substr(equals + 1));
    benchmark::RegisterBenchmark(("write+fsync/" + argument.substr(0, equals)).c_str(),
                                 [folder, contents](benchmark::State& state) { replaceDocument(state, folder, contents); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
