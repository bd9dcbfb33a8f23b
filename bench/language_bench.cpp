// Speech and conjugation of own cards: the first synthesis of a sentence (espeak-ng run, the WAV kept
// in the cache) against espeak-ng alone writing the same WAV; the same sentence again (a cache hit);
// one conjugation table from the warm generator against one single form from it.
//   lexivo_bench_language [benchmark flags] <scratch folder>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "morphology/conjugation.h"
#include "morphology/portuguese_morphology.h"
#include "morphology/transducer_process.h"
#include "speech/speech_synthesizer.h"

// Passed to posix_spawnp so espeak-ng inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace lexivo;

// The one sentence the first, bare and cached speech benchmarks all use.
const std::string kSentence = "Vou pedir o pequeno-almoço no quarto.";

void firstSynthesis(benchmark::State& state, const fs::path& folder) {
  speech::SpeechSynthesizer synthesizer(speech::SpeechCache(folder / "first"), speech::SynthesisSettings{});
  for (auto _ : state) {
    state.PauseTiming();
    // Removed with timing paused, so each timed speak starts from an empty cache folder.
    fs::remove_all(folder / "first");
    state.ResumeTiming();
    const auto spoken = synthesizer.speak(kSentence, speech::kDefaultVoice);
    if (!spoken.ok()) {
      state.SkipWithError(spoken.error().c_str());
      break;
    }
  }
}

// espeak-ng started with the sentence on its command line and waited for: what any synthesis costs.
void bareSynthesis(benchmark::State& state, const fs::path& folder) {
  // The folder must exist before espeak-ng writes bare.wav into it.
  fs::create_directories(folder);
  const std::string out = (folder / "bare.wav").string();
  std::vector<std::string> argv = {"espeak-ng", "-v", "pt", "-b", "1", "-w", out, kSentence};
  std::vector<char*> pointers;
  // Pointers into the strings of argv, which lives until the function returns; posix_spawnp needs
  // the null that ends the list.
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 is opened read-only and descriptors 1 and 2 write-only on /dev/null, so the
  // child's output stays out of the benchmark report.
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    // A failed spawn, a wait that does not return this child, or any non-zero status (an exit code
    // or a signal) ends the run as failed.
    if (posix_spawnp(&pid, "espeak-ng", &actions, nullptr, pointers.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError("espeak-ng failed");
      break;
    }
  }
  // Reached after a break too, so the actions are always released.
  posix_spawn_file_actions_destroy(&actions);
}

void cachedSynthesis(benchmark::State& state, const fs::path& folder) {
  speech::SpeechSynthesizer synthesizer(speech::SpeechCache(folder / "cached"), speech::SynthesisSettings{});
  // One untimed speak fills the cache, so every timed call below is a repeat of the same sentence
  // and voice.
  if (!synthesizer.speak(kSentence, speech::kDefaultVoice).ok()) state.SkipWithError("no first synthesis");
  for (auto _ : state) {
    const auto spoken = synthesizer.speak(kSentence, speech::kDefaultVoice);
    benchmark::DoNotOptimize(spoken.ok());
  }
}

morphology::TransducerProcess warmGenerator(benchmark::State& state) {
  const auto installed = morphology::installedMorphology();
  // Without the package the run is marked skipped, yet a process is still built from "lt-proc"
  // with an empty generator path and a one-second limit.
  if (!installed) state.SkipWithError("apertium-por-cat is not installed");
  morphology::TransducerProcess generator(
      {installed ? installed->program : "lt-proc", "-z", "-g", installed ? installed->generator.string() : ""},
      installed ? installed->timeLimit : std::chrono::milliseconds(1000));
  // An untimed first request, whose answer is ignored, so timed requests meet a running generator.
  generator.ask("^fazer<vblex><inf>$");
  return generator;
}

void conjugationTable(benchmark::State& state) {
  auto generator = warmGenerator(state);
  const std::string request = morphology::conjugationRequest("fazer", "vblex");
  for (auto _ : state) {
    const auto answer = generator.ask(request);
    if (!answer.ok()) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    // Parsing is inside the timed loop, so the table figure includes conjugationFrom as well as
    // the request.
    const auto table = morphology::conjugationFrom(answer.value());
    benchmark::DoNotOptimize(table.size());
  }
}

void singleForm(benchmark::State& state) {
  auto generator = warmGenerator(state);
  for (auto _ : state) {
    const auto answer = generator.ask("^fazer<vblex><pri><p1><sg>$");
    benchmark::DoNotOptimize(answer.ok());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " [benchmark flags] <scratch folder>\n";
    return 2;
  }
  const fs::path folder = argv[1];
  // Real time is used because most of the work runs in other processes, which this thread's CPU
  // time would not count.
  benchmark::RegisterBenchmark("speech/first", firstSynthesis, folder)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("speech/espeak-ng alone", bareSynthesis, folder)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("speech/cached", cachedSynthesis, folder)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("conjugation/table", conjugationTable)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("conjugation/one form", singleForm)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
