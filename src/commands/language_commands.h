#pragma once
// Speech and conjugation for the learner's own cards, answered off the main thread:
//   speech_voices                       → {voices: [{id, name}]}  the Portuguese voices of this machine,
//                                         espeak-ng's "pt" first; none without espeak-ng
//   speech_synthesize {text, voice?}    → {src: "speech/<32 hex>.wav"}  the text spoken (voice: "pt" when
//                                         left out), for an audio element; rejects "speech: ..."
//   morphology_analyse {words}          → {words: {<word>: {infinitive, infinitives, forms}}}  for each
//                                         distinct word as sent: the verb it is taken for (or null),
//                                         every verb it can be a form of, and which forms
//                                         ([{infinitive, tense, person}]); rejects "morphology: ..."
//   morphology_conjugate {infinitive}   → {infinitiv, present: {eu: …}, preterito, imperfeito, futuro,
//                                         condicional, conjuntivo_presente} in the shipped verb file's
//                                         shape, or null when it is no verb's infinitive
// Without the morphology packages both morphology commands reject with the same text, so a page can
// ask once (an empty word list) whether conjugation is there.
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>

#include "commands/command_result.h"
#include "commands/host_services.h"
#include "morphology/portuguese_morphology.h"
#include "speech/speech_synthesizer.h"

namespace lexivo::commands {

inline constexpr const char* kMorphologyMissing =
    "morphology: not installed (the packages apertium-por-cat and lttoolbox)";

class LanguageCommands {
 public:
  LanguageCommands(std::shared_ptr<speech::SpeechSynthesizer> speech,
                   std::shared_ptr<morphology::PortugueseMorphology> morphology, BackgroundWork* background)
      : speech_(std::move(speech)), morphology_(std::move(morphology)), background_(background) {}

  static bool handles(std::string_view command);
  void run(std::string_view command, const nlohmann::json& args, std::ostream& log, const Reply& reply);

 private:
  // `work` on a thread of its own and its answer on the main loop; at once where there is no such thread.
  void inBackground(std::function<CommandResult()> work, const Reply& reply);

  std::shared_ptr<speech::SpeechSynthesizer> speech_;
  std::shared_ptr<morphology::PortugueseMorphology> morphology_;
  BackgroundWork* background_;
};

// The JSON the page gets for a word's analysis and for a conjugation table.
nlohmann::json wordAnalysisJson(const morphology::WordAnalysis& analysis);
nlohmann::json conjugationJson(const morphology::ConjugatedVerb& verb);

}  // namespace lexivo::commands
