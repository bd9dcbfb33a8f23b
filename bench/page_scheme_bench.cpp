// The cost of one page-scheme answer (resolve, look up, decode, pick the type) against the bare
// Brotli decoding of the same stored bytes, for a small page, a script, the largest recording and
// the largest font of the compiled-in table.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>
#include <vector>

#include "assets/asset_server.h"
#include "assets/file_table.h"

using lexivo::assets::AssetServer;
using lexivo::assets::FileTable;

namespace {

const FileTable& table() {
  return FileTable::compiledIn();
}

std::string largestUnder(std::string_view folder) {
  std::string best;
  std::uint32_t bestSize = 0;
  for (const auto& entry : table().entries()) {
    if (entry.path.starts_with(folder) && entry.size > bestSize) {
      best = std::string(entry.path);
      bestSize = entry.size;
    }
  }
  return best;
}

void serve(benchmark::State& state, const std::string& key) {
  const AssetServer server(table(), "lexivo://localhost");
  const std::string url = "lexivo://localhost" + key;
  for (auto _ : state) {
    auto response = server.serve(url);
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetLabel(key);
}

void brotliOnly(benchmark::State& state, const std::string& key) {
  const auto stored = table().find(key);
  for (auto _ : state) {
    std::vector<std::uint8_t> out(stored->size);
    std::size_t size = out.size();
    BrotliDecoderDecompress(stored->compressed.size(), stored->compressed.data(), &size, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(key);
}

void registerPair(const std::string& name, const std::string& key) {
  benchmark::RegisterBenchmark(("serve/" + name).c_str(), serve, key)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("brotli/" + name).c_str(), brotliOnly, key)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  registerPair("index.html", "/index.html");
  registerPair("trainer session.js", "/js/trainer/session.js");
  registerPair("largest-recording", largestUnder("/data/audio/"));
  registerPair("largest-font", largestUnder("/fonts/"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
