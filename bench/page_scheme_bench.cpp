// The cost of one page-scheme answer (resolve, look up, decode, pick the type) against the bare
// Brotli decoding of the same stored bytes, for a small page, a script, the largest recording and
// the largest font of the compiled-in table. Each repetition reports both times and their ratio.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <time.h>

#include <algorithm>
#include <functional>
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

double threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Calls of each side per timed batch: enough that a batch takes some 200 µs, so the two clock
// readings around it cost well under one per cent of it.
int batchFor(const std::function<void()>& call) {
  const double start = threadCpuNanoseconds();
  call();
  const double once = std::max(threadCpuNanoseconds() - start, 1.0);
  return std::clamp(static_cast<int>(200e3 / once), 1, 1000);
}

// One request through the page scheme against BrotliDecoderDecompress alone on the same stored
// bytes, taken in turns within every repetition, so both meet the same load, caches and heap; a
// repetition's ratio is its serving time over its baseline time, each in CPU time of this thread.
void servingAgainstBrotli(benchmark::State& state, const std::string& key) {
  const AssetServer server(table(), "lexivo://localhost");
  const std::string url = "lexivo://localhost" + key;
  const auto stored = table().find(key);
  const std::function<void()> serveOnce = [&] {
    auto response = server.serve(url);
    benchmark::DoNotOptimize(response.body.data());
  };
  const std::function<void()> brotliOnce = [&] {
    std::vector<std::uint8_t> out(stored->size);
    std::size_t size = out.size();
    BrotliDecoderDecompress(stored->compressed.size(), stored->compressed.data(), &size, out.data());
    benchmark::DoNotOptimize(out.data());
  };
  const int batch = std::max(batchFor(serveOnce), batchFor(brotliOnce));
  const auto timedBatch = [batch](const std::function<void()>& call) {
    const double start = threadCpuNanoseconds();
    for (int i = 0; i < batch; ++i) call();
    return threadCpuNanoseconds() - start;
  };
  double serving = 0;
  double baseline = 0;
  bool servingFirst = true;
  for (auto _ : state) {
    // Which side goes first alternates, so neither always finds what the other left behind.
    if (servingFirst) {
      serving += timedBatch(serveOnce);
      baseline += timedBatch(brotliOnce);
    } else {
      baseline += timedBatch(brotliOnce);
      serving += timedBatch(serveOnce);
    }
    servingFirst = !servingFirst;
  }
  const double calls = static_cast<double>(state.iterations()) * batch;
  state.counters["serve_us"] = serving / calls / 1e3;
  state.counters["brotli_us"] = baseline / calls / 1e3;
  state.counters["ratio"] = serving / baseline;
  state.SetLabel(key);
}

void registerPair(const std::string& name, const std::string& key) {
  benchmark::RegisterBenchmark(("serve-vs-brotli/" + name).c_str(), servingAgainstBrotli, key)
      ->Unit(benchmark::kMicrosecond);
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
