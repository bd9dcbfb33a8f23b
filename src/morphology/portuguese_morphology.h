#pragma once
// The European-Portuguese morphology of apertium-por-cat, run as two lt-proc children (the analyser
// and the generator; never linked in): whether a word is a verb form, and a verb's conjugation
// table. Answers are kept for the run, by word and by infinitive. Called off the main thread; one
// caller at a time is served.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "morphology/conjugation.h"
#include "morphology/transducer_process.h"
#include "morphology/verb_choice.h"
#include "updater/outcome.h"

namespace lexivo::morphology {

struct MorphologySettings {
  std::string program = "lt-proc";
  std::filesystem::path analyser;   // por-cat.automorf.bin: Portuguese words → readings
  std::filesystem::path generator;  // cat-por.autogen.bin: readings → Portuguese words
  std::chrono::milliseconds timeLimit{10'000};
};

// The installed transducers (Debian's apertium-por-cat, or one built from source under /usr/local)
// and lt-proc; nothing when any of them is missing.
std::optional<MorphologySettings> installedMorphology();

// At most this many words in one request (a deck of 20,000 cards has fewer distinct words).
inline constexpr std::size_t kMostWordsAsked = 50'000;

struct ConjugatedVerb {
  std::string infinitive;
  ConjugationTable tenses;
};

class PortugueseMorphology {
 public:
  explicit PortugueseMorphology(MorphologySettings settings);

  // Each distinct word of `words` as it was given, with what it is; a word that may not be passed
  // (word_text.h) is no verb form. An error text when the analyser failed.
  using Analyses = std::vector<std::pair<std::string, WordAnalysis>>;
  updater::Outcome<Analyses> analyse(const std::vector<std::string>& words);

  // The table of `infinitive`; nothing when it is not the infinitive of a verb the generator knows.
  updater::Outcome<std::optional<ConjugatedVerb>> conjugate(std::string_view infinitive);

  std::optional<pid_t> analyserId() const { return analyser_.childId(); }
  std::optional<pid_t> generatorId() const { return generator_.childId(); }

 private:
  updater::Failure analyseUncached(const std::vector<std::string>& forms);

  std::mutex busy_;
  TransducerProcess analyser_;
  TransducerProcess generator_;
  std::unordered_map<std::string, WordAnalysis> analyses_;
  std::unordered_map<std::string, std::optional<ConjugatedVerb>> tables_;
};

}  // namespace lexivo::morphology
