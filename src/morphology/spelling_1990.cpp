/*
 * Converts verb forms between the spellings before and after 1990 with three rewrites. These apply
 * only to the part before the first hyphen, so attached pronouns pass through unchanged.
 * to1990Spelling goes in one direction; spellingVariants collects the word, its 1990 form and its
 * older form, each once, with the word itself first.
 */
#include "morphology/spelling_1990.h"

#include <algorithm>

namespace lexivo::morphology {

namespace {

constexpr std::string_view kOldPlural = "êem";
constexpr std::string_view kNewPlural = "eem";
constexpr std::string_view kOldHiatus = "ôo";
constexpr std::string_view kNewHiatus = "oo";
constexpr std::string_view kOldPara = "pára";
constexpr std::string_view kNewPara = "para";

// The verb itself and what is attached to it after its first hyphen.
std::pair<std::string, std::string> verbAndRest(std::string_view form) {
  const auto hyphen = form.find('-');
  if (hyphen == std::string_view::npos) return {std::string(form), ""};
  return {std::string(form.substr(0, hyphen)), std::string(form.substr(hyphen))};
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes past the inserted text, so a replacement is never rescanned.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

void replaceEnding(std::string& text, std::string_view from, std::string_view to) {
  // Only a match at the very end is changed, so -êem inside a longer form stays.
  if (text.ends_with(from)) text.replace(text.size() - from.size(), from.size(), to);
}

}  // namespace

std::string to1990Spelling(std::string_view form) {
  auto [verb, rest] = verbAndRest(form);
  replaceEnding(verb, kOldPlural, kNewPlural);
  replaceAll(verb, kOldHiatus, kNewHiatus);
  // Only the whole verb pára is changed, never a word that merely contains it.
  if (verb == kOldPara) verb = kNewPara;
  return verb + rest;
}

std::vector<std::string> spellingVariants(std::string_view word) {
  std::vector<std::string> variants = {std::string(word), to1990Spelling(word)};
  auto [verb, rest] = verbAndRest(word);
  std::string older = verb;
  // Only the plural ending and pára are turned back; oo stays oo in the older form.
  replaceEnding(older, kNewPlural, kOldPlural);
  if (older == kNewPara) older = kOldPara;
  variants.push_back(older + rest);
  // Sorting from index 1 keeps the word itself at the front.
  std::sort(variants.begin() + 1, variants.end());
  variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
  // unique removes only adjacent copies, so a later copy of the front word is removed here; veem
  // gives [veem, veem, vêem], then [veem, vêem].
  variants.erase(std::remove(variants.begin() + 1, variants.end(), variants.front()), variants.end());
  return variants;
}

}  // namespace lexivo::morphology
