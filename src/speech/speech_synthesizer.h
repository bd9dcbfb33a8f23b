#pragma once
// Speaks a card's text into a WAV file with espeak-ng, run as a child process (see
// process/child_process.h), and keeps the result in the speech cache. Called off the main thread;
// one synthesis runs at a time, so a burst of cards never makes the machine speak twice over.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "speech/speech_cache.h"
#include "speech/speech_voices.h"
#include "updater/outcome.h"

namespace lexivo::speech {

// Longer texts are not spoken: a card is a word or a sentence, and the time limit must hold.
inline constexpr std::size_t kLongestSpokenText = 500;

struct SynthesisSettings {
  VoiceSources voices;
  std::chrono::milliseconds timeLimit{20'000};
};

class SpeechSynthesizer {
 public:
  SpeechSynthesizer(SpeechCache cache, SynthesisSettings settings)
      : cache_(std::move(cache)), settings_(std::move(settings)) {}

  std::vector<SpeechVoice> voices() const { return installedVoices(settings_.voices); }

  // The cache name of `text` spoken by `voice`, synthesised first when the cache lacks it; else the
  // error text the page sees ("speech: ...").
  updater::Outcome<std::string> speak(std::string_view text, std::string_view voice);

  const SpeechCache& cache() const { return cache_; }

 private:
  std::mutex running_;
  SpeechCache cache_;
  SynthesisSettings settings_;
};

}  // namespace lexivo::speech
