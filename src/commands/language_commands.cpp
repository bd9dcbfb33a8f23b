/*
 * Dispatches the four speech and morphology commands. run decodes the arguments and answers at
 * once when they are invalid or the engine is absent. Otherwise it hands the engine call to
 * inBackground, which runs it through BackgroundWork and replies when it is done. Every reply
 * passes through a wrapper that logs failures under the command's name. wordAnalysisJson and
 * conjugationJson shape the engine's results into the page's JSON.
 */
#include "commands/language_commands.h"

#include "assets/asset_server.h"
#include "commands/command_args.h"

namespace lexivo::commands {

using nlohmann::json;

namespace {

constexpr std::string_view kVoices = "speech_voices";
constexpr std::string_view kSynthesize = "speech_synthesize";
constexpr std::string_view kAnalyse = "morphology_analyse";
constexpr std::string_view kConjugate = "morphology_conjugate";

}  // namespace

json wordAnalysisJson(const morphology::WordAnalysis& analysis) {
  json forms = json::array();
  for (const auto& form : analysis.forms) {
    json entry = {{"infinitive", form.infinitive}, {"tense", form.tense}};
    // An empty person goes to the page as null, not as an empty string.
    entry["person"] = form.person.empty() ? json(nullptr) : json(form.person);
    forms.push_back(std::move(entry));
  }
  return {{"infinitive", analysis.infinitive ? json(*analysis.infinitive) : json(nullptr)},
          {"infinitives", analysis.infinitives},
          {"forms", std::move(forms)}};
}

json conjugationJson(const morphology::ConjugatedVerb& verb) {
  json table = {{"infinitiv", verb.infinitive}};
  // Each tense name becomes a key beside "infinitiv" and holds that tense's forms as the engine
  // gives them.
  for (const auto& [tense, forms] : verb.tenses) table[tense] = forms;
  return table;
}

bool LanguageCommands::handles(std::string_view command) {
  return command == kVoices || command == kSynthesize || command == kAnalyse || command == kConjugate;
}

void LanguageCommands::inBackground(std::function<CommandResult()> work, const Reply& reply) {
  // The result is shared between two closures that may run on different threads: the job writes it
  // and `done` then moves it into the reply.
  auto result = std::make_shared<CommandResult>();
  auto job = [result, work = std::move(work)] { *result = work(); };
  auto done = [result, reply] { reply(std::move(*result)); };
  // Without a background runner, both closures run here, in order, before inBackground returns.
  if (!background_) {
    job();
    return done();
  }
  background_->run(std::move(job), std::move(done));
}

void LanguageCommands::run(std::string_view command, const json& args, std::ostream& log, const Reply& answer) {
  // A failure is worth a line on standard error (a synthesiser that crashed on a card's text, say).
  const Reply reply = [&log, answer, name = std::string(command)](CommandResult result) {
    if (!result.ok) log << "[" << name << "] " << result.error << '\n';
    answer(std::move(result));
  };
  // Each branch reads all its arguments through CommandArgs, then checks error() once before
  // dereferencing any of them.
  CommandArgs decoded(command, args);
  if (command == kVoices) {
    // A machine without a synthesiser is no failure here: it simply has no voices.
    if (!speech_) return reply(CommandResult::success({{"voices", json::array()}}));
    return inBackground(
        [speech = speech_] {
          json voices = json::array();
          for (const auto& voice : speech->voices()) voices.push_back({{"id", voice.id}, {"name", voice.name}});
          return CommandResult::success({{"voices", std::move(voices)}});
        },
        reply);
  }
  if (command == kSynthesize) {
    auto text = decoded.string("text");
    auto voice = decoded.optionalString("voice");
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    if (!speech_) return reply(CommandResult::failure("speech: espeak-ng is not installed"));
    return inBackground(
        [speech = speech_, text = std::move(*text), voice = voice.value_or(speech::kDefaultVoice)] {
          auto spoken = speech->speak(text, voice);
          if (!spoken.ok()) return CommandResult::failure(spoken.error());
          // The answer is the spoken file's name under the asset server's speech prefix, which the
          // page loads as audio.
          return CommandResult::success({{"src", std::string(assets::kSpeechPrefix) + spoken.value()}});
        },
        reply);
  }
  if (command == kAnalyse) {
    auto words = decoded.stringList("words");
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    if (!morphology_) return reply(CommandResult::failure(kMorphologyMissing));
    return inBackground(
        [morphology = morphology_, words = std::move(*words)] {
          auto analyses = morphology->analyse(words);
          if (!analyses.ok()) return CommandResult::failure(analyses.error());
          json answer = json::object();
          // Answers are keyed by word, so a word sent twice appears once.
          for (const auto& [word, analysis] : analyses.value()) answer[word] = wordAnalysisJson(analysis);
          return CommandResult::success({{"words", std::move(answer)}});
        },
        reply);
  }
  // kConjugate
  auto infinitive = decoded.string("infinitive");
  // Anything else that handles() accepts is conjugate. A missing or invalid infinitive fails here,
  // before *infinitive is read.
  if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
  if (!morphology_) return reply(CommandResult::failure(kMorphologyMissing));
  inBackground(
      [morphology = morphology_, infinitive = std::move(*infinitive)] {
        auto table = morphology->conjugate(infinitive);
        if (!table.ok()) return CommandResult::failure(table.error());
        // A null table, for a word that is no verb's infinitive, is a success with null, not a
        // failure.
        return CommandResult::success(table.value() ? conjugationJson(*table.value()) : json(nullptr));
      },
      reply);
}

}  // namespace lexivo::commands
