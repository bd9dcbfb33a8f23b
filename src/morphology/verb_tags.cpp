/*
 * Maps analyser tags to the page's keys by linear search through the tables of verb_tags.h.
 * verbKindRank gives a class's position in precedence order. tenseKeyOf and personKeyOf read a
 * reading's tags in whatever order they come.
 */
#include "morphology/verb_tags.h"

#include <algorithm>

namespace lexivo::morphology {

std::optional<std::size_t> verbKindRank(std::string_view kind) {
  const auto found = std::find(kVerbKinds.begin(), kVerbKinds.end(), kind);
  if (found == kVerbKinds.end()) return std::nullopt;
  return static_cast<std::size_t>(found - kVerbKinds.begin());
}

std::optional<std::string_view> tenseKeyOf(const std::vector<std::string>& tags) {
  // The first tag that names any tense or form wins; for each tag the table tenses are checked
  // before the other forms.
  for (const auto& tag : tags) {
    for (const auto& tense : kTableTenses) {
      if (tag == tense.tag) return tense.key;
    }
    for (const auto& form : kOtherForms) {
      if (tag == form.tag) return form.key;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> personKeyOf(const std::vector<std::string>& tags) {
  const auto has = [&](std::string_view tag) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); };
  for (const auto& person : kTablePersons) {
    // Person and number may stand anywhere in the tags; p2 pl matches none of the five table
    // persons and so falls to vós below.
    if (has(person.person) && has(person.number)) return person.key;
  }
  if (has(kVos.person) && has(kVos.number)) return kVos.key;
  return std::nullopt;
}

}  // namespace lexivo::morphology
