/*
 * Finds the installed lt-proc and transducers, and answers analyses and conjugation tables from
 * two long-lived children behind one mutex, with caches that are cleared whole when full. analyse
 * drops repeated words, maps each word to its lookup form, sends only uncached forms to
 * analyseUncached and answers from the cache. conjugate reuses that cache to learn the
 * infinitive's verb classes, asks the generator for each class's table and keeps the fullest one.
 * analyseUncached expects busy_ to be held, as both public methods hold it.
 */
#include "morphology/portuguese_morphology.h"

#include <algorithm>
#include <set>

#include "morphology/spelling_1990.h"
#include "morphology/stream_format.h"
#include "morphology/verb_tags.h"
#include "morphology/word_text.h"
#include "process/child_process.h"

namespace lexivo::morphology {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 2> kDataFolders = {"/usr/share/apertium/apertium-por-cat",
                                                     "/usr/local/share/apertium/apertium-por-cat"};
// Words a line, so that one answer stays well inside the time limit.
constexpr std::size_t kWordsPerRequest = 500;
// Kept answers; past these the memory is given back and they are asked again.
constexpr std::size_t kKeptAnalyses = 100'000;
constexpr std::size_t kKeptTables = 5'000;

}  // namespace

std::optional<MorphologySettings> installedMorphology() {
  MorphologySettings settings;
  const auto program = process::findProgram(settings.program);
  if (!program) return std::nullopt;
  settings.program = program->string();
  // The first folder holding both files wins, and a folder with only one of them is skipped; the
  // error_code keeps a missing or unreadable folder from throwing.
  for (const fs::path folder : kDataFolders) {
    std::error_code code;
    if (fs::is_regular_file(folder / "por-cat.automorf.bin", code) &&
        fs::is_regular_file(folder / "cat-por.autogen.bin", code)) {
      settings.analyser = folder / "por-cat.automorf.bin";
      settings.generator = folder / "cat-por.autogen.bin";
      return settings;
    }
  }
  return std::nullopt;
}

PortugueseMorphology::PortugueseMorphology(MorphologySettings settings)
    // -w: lemmas as the dictionary writes them ("ser" also for "Sou"); -z: NUL ends a request.
    : analyser_({settings.program, "-z", "-w", settings.analyser.string()}, settings.timeLimit),
      generator_({settings.program, "-z", "-g", settings.generator.string()}, settings.timeLimit) {}

updater::Failure PortugueseMorphology::analyseUncached(const std::vector<std::string>& forms) {
  // Forms go in batches of kWordsPerRequest, and each form may send several spellings, one line
  // each; `lines` records which form each line came from. For example, 1,200 forms make batches
  // starting at 0, 500 and 1,000.
  for (std::size_t start = 0; start < forms.size(); start += kWordsPerRequest) {
    const std::size_t end = std::min(forms.size(), start + kWordsPerRequest);
    std::vector<std::pair<std::size_t, std::string>> lines;  // (form, spelling sent)
    std::string request;
    for (std::size_t i = start; i < end; i++) {
      for (auto& variant : spellingVariants(forms[i])) {
        if (!request.empty()) request.push_back('\n');
        request.append(variant);
        lines.emplace_back(i, std::move(variant));
      }
    }
    auto answer = analyser_.ask(request);
    if (!answer.ok()) return answer.error();
    const auto answered = answerLines(answer.value());
    // Lines are matched to spellings by position, so a count mismatch fails the whole call; forms
    // of earlier batches stay cached.
    if (answered.size() != lines.size()) return "morphology: the analyser answered out of step";
    std::vector<std::vector<Reading>> readings(end - start);
    for (std::size_t line = 0; line < lines.size(); line++) {
      auto units = parseAnalysis(answered[line]);
      // A word the analyser cuts in two (dá-lo-ia) is not taken apart here.
      if (units.size() != 1 || units.front().surface != lines[line].second) continue;
      auto& into = readings[lines[line].first - start];
      for (auto& reading : units.front().readings) into.push_back(std::move(reading));
    }
    // Every form of the batch gets an entry, even one with no readings, so it is not asked again.
    for (std::size_t i = start; i < end; i++) analyses_[forms[i]] = chooseVerb(forms[i], readings[i - start]);
  }
  return std::nullopt;
}

updater::Outcome<PortugueseMorphology::Analyses> PortugueseMorphology::analyse(const std::vector<std::string>& words) {
  using Result = updater::Outcome<Analyses>;
  if (words.size() > kMostWordsAsked) {
    return Result::failure("morphology: at most " + std::to_string(kMostWordsAsked) + " words at a time");
  }
  std::lock_guard lock(busy_);
  std::vector<std::pair<std::string, std::optional<std::string>>> asked;
  std::set<std::string> seen;
  std::set<std::string> forms;
  for (const auto& word : words) {
    // A repeated word is answered once, at its first position.
    if (!seen.insert(word).second) continue;
    auto form = lookupForm(word);
    if (form) forms.insert(*form);
    asked.emplace_back(word, std::move(form));
  }
  // Clearing before the misses are looked up keeps the cache within its limit once this call's
  // forms are added, because at most 50,000 forms are ever added at once; the cost is that
  // everything is asked again.
  if (analyses_.size() + forms.size() > kKeptAnalyses) analyses_.clear();
  std::vector<std::string> missing;
  for (const auto& form : forms) {
    if (!analyses_.contains(form)) missing.push_back(form);
  }
  if (auto failure = analyseUncached(missing)) return Result::failure(*failure);
  Analyses analyses;
  for (auto& [word, form] : asked) {
    const auto kept = form ? analyses_.find(*form) : analyses_.end();
    // A word with no lookup form gets a default WordAnalysis.
    analyses.emplace_back(std::move(word), kept != analyses_.end() ? kept->second : WordAnalysis{});
  }
  return Result::success(std::move(analyses));
}

updater::Outcome<std::optional<ConjugatedVerb>> PortugueseMorphology::conjugate(std::string_view infinitive) {
  using Result = updater::Outcome<std::optional<ConjugatedVerb>>;
  const auto form = lookupForm(infinitive);
  if (!form) return Result::success(std::nullopt);
  std::lock_guard lock(busy_);
  // A cached nothing counts as an answer too, so a word that is not a verb is not asked twice.
  if (const auto kept = tables_.find(*form); kept != tables_.end()) return Result::success(kept->second);
  // An unseen word is analysed first, since its verb classes come from its readings.
  if (!analyses_.contains(*form)) {
    if (analyses_.size() >= kKeptAnalyses) analyses_.clear();
    if (auto failure = analyseUncached({*form})) return Result::failure(*failure);
  }
  // The classes the analyser gives this very word as an infinitive: ter is an auxiliary and a full verb.
  std::vector<std::string> kinds;
  for (const auto& reading : analyses_[*form].verbReadings) {
    if (reading.infinitive == *form && !reading.tags.empty() && reading.tags.front() == "inf" &&
        std::find(kinds.begin(), kinds.end(), reading.kind) == kinds.end()) {
      kinds.push_back(reading.kind);
    }
  }
  // Classes are tried in verb_tags.h's rank order, with unknown ones last. When two tables have
  // the same form count, the earlier class wins, because only a strictly larger table replaces
  // `best`.
  std::sort(kinds.begin(), kinds.end(), [](const std::string& a, const std::string& b) {
    return verbKindRank(a).value_or(kVerbKinds.size()) < verbKindRank(b).value_or(kVerbKinds.size());
  });
  std::optional<ConjugatedVerb> best;
  for (const auto& kind : kinds) {
    auto answer = generator_.ask(conjugationRequest(*form, kind));
    if (!answer.ok()) return Result::failure(answer.error());
    auto table = conjugationFrom(answer.value());
    // A table with no forms never becomes best, so best stays empty when every table is empty.
    if (formCount(table) > (best ? formCount(best->tenses) : 0)) best = ConjugatedVerb{*form, std::move(table)};
  }
  if (tables_.size() >= kKeptTables) tables_.clear();
  // The result is stored even when empty, so an infinitive without a table is cached as nothing. A
  // generator failure returns before this line and caches nothing.
  tables_[*form] = best;
  return Result::success(std::move(best));
}

}  // namespace lexivo::morphology
