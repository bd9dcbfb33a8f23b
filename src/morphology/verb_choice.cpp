/*
 * Sorts a word's analyser readings into verb readings, closed-class readings and all others, then
 * ranks the candidate infinitives, lists their forms and picks at most one infinitive. An
 * infinitive's rank is its best VerbRank over its readings: the verb class position from
 * verb_tags.h first, then formRank. Forms are gathered per infinitive in that order and without
 * repeats. The final choice applies rules 2 and 3 of the header.
 */
#include "morphology/verb_choice.h"

#include <algorithm>
#include <array>
#include <map>

#include "morphology/regular_forms.h"
#include "morphology/verb_tags.h"

namespace lexivo::morphology {

namespace {

// Word classes that never stand for a verb on their own.
constexpr std::array<std::string_view, 13> kClosedClasses = {
    "pr", "det", "detnt", "prn", "predet", "cnjcoo", "cnjsub", "cnjadv", "adv", "preadv", "rel", "ij", "num"};

// Empty tags rank 8, inf ranks 0, the six table tenses rank 1 to 6 in table order, and anything
// else ranks 7; for example pri gives 1 and ger gives 7.
std::size_t formRank(const std::vector<std::string>& tags) {
  if (tags.empty()) return 8;
  if (tags.front() == "inf") return 0;
  for (std::size_t i = 0; i < kTableTenses.size(); i++) {
    if (tags.front() == kTableTenses[i].tag) return i + 1;
  }
  return kTableTenses.size() + 1;
}

struct VerbRank {
  std::size_t kind;
  std::size_t form;
  // The defaulted comparison orders by kind first and only then by form.
  auto operator<=>(const VerbRank&) const = default;
};

std::string_view beforeHyphen(std::string_view word) {
  // With no hyphen, find gives npos and the whole word is returned.
  return word.substr(0, word.find('-'));
}

}  // namespace

WordAnalysis chooseVerb(std::string_view word, const std::vector<Reading>& readings) {
  WordAnalysis analysis;
  bool closedClass = false;
  bool noun = false;
  std::map<std::string, VerbRank> ranks;
  for (const auto& reading : readings) {
    if (reading.tags.empty()) continue;
    const std::string& wordClass = reading.tags.front();
    if (const auto kind = verbKindRank(wordClass)) {
      VerbReading verb{reading.lemma, wordClass, {reading.tags.begin() + 1, reading.tags.end()}};
      const VerbRank rank{*kind, formRank(verb.tags)};
      const auto known = ranks.find(verb.infinitive);
      // Keeps each infinitive's lowest rank across all of its readings.
      if (known == ranks.end() || rank < known->second) ranks[verb.infinitive] = rank;
      analysis.verbReadings.push_back(std::move(verb));
    } else if (std::find(kClosedClasses.begin(), kClosedClasses.end(), wordClass) != kClosedClasses.end()) {
      closedClass = true;
    } else {
      noun = true;
    }
  }
  // The map yields infinitives alphabetically, and the stable sort keeps that order among equal
  // ranks, which gives rule 1's final tie-break.
  for (const auto& [infinitive, rank] : ranks) analysis.infinitives.push_back(infinitive);
  std::stable_sort(analysis.infinitives.begin(), analysis.infinitives.end(),
                   [&](const std::string& a, const std::string& b) { return ranks[a] < ranks[b]; });

  for (const auto& infinitive : analysis.infinitives) {
    std::vector<std::pair<std::size_t, VerbForm>> forms;
    for (const auto& reading : analysis.verbReadings) {
      if (reading.infinitive != infinitive) continue;
      const auto tense = tenseKeyOf(reading.tags);
      // Readings whose tags name no known tense or form are left out of forms but remain in
      // verbReadings.
      if (!tense) continue;
      VerbForm form{infinitive, std::string(*tense), std::string(personKeyOf(reading.tags).value_or(""))};
      // A form repeated by several readings (for example one with and one without attached
      // pronouns) is listed once.
      if (std::none_of(forms.begin(), forms.end(), [&](const auto& f) { return f.second == form; })) {
        forms.emplace_back(formRank(reading.tags), std::move(form));
      }
    }
    // Within one infinitive, forms follow formRank, and readings of equal rank keep the analyser's
    // order.
    std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& form : forms) analysis.forms.push_back(std::move(form.second));
  }

  // With no verb, or with a closed-class reading, no infinitive is chosen, but the lists stay
  // filled.
  if (analysis.infinitives.empty() || closedClass) return analysis;
  const std::string& first = analysis.infinitives.front();
  if (noun) {
    // Rule 3: the verb only where its own pattern would not give the word.
    const bool stillVerb = std::any_of(analysis.verbReadings.begin(), analysis.verbReadings.end(), [&](const auto& r) {
      if (r.infinitive != first) return false;
      if (!r.tags.empty() && r.tags.front() == "inf") return true;
      // For example, casa read as casar with pri p3 sg gives cas+a = casa, which matches, so that
      // reading alone does not keep the verb.
      const auto regular = regularForm(r.infinitive, r.tags);
      // A reading the patterns do not cover counts as irregular, so it keeps the verb.
      return !regular || *regular != beforeHyphen(word);
    });
    if (!stillVerb) return analysis;
  }
  analysis.infinitive = first;
  return analysis;
}

}  // namespace lexivo::morphology
