#pragma once
// What a word is, as a verb: every verb it can be a form of, which form, and the one verb it is taken
// for when nothing but the word is known. The tie-break (also in the README):
//   1. Verbs in this order: the copula ser, the auxiliaries (ter, haver), the modal verbs (poder,
//      dever, querer), all others; then by the form the word is of that verb: the infinitive, the
//      present, preterite, imperfect, future, conditional, present subjunctive, any other form; then
//      alphabetically. So fui and foi are ser (as in the shipped table), pode is poder, not podar.
//   2. A word that can also be a preposition, article, pronoun, conjunction, adverb, numeral or
//      interjection is not taken for a verb (para, como, nada, entre, logo, obrigado).
//   3. A word that can also be a noun or adjective is taken for the verb only when it is the
//      infinitive or a form the regular pattern of its conjugation would not give: pus is pôr, são and
//      era are ser, jantar is jantar; casa, conta and gosto are taken for the nouns.
// The list of every verb stays, so the page can decide otherwise where a card's text shows the verb.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morphology/stream_format.h"

namespace lexivo::morphology {

struct VerbReading {
  std::string infinitive;
  std::string kind;               // the verb class: vblex, vbser, vbhaver, vbmod
  std::vector<std::string> tags;  // after the class: pri p1 sg
};

struct VerbForm {
  std::string infinitive;
  std::string tense;   // a tense key (verb_tags.h)
  std::string person;  // a person key; empty for the forms without a person (infinitive, gerund)
  bool operator==(const VerbForm&) const = default;
};

struct WordAnalysis {
  std::vector<std::string> infinitives;   // by the order of rule 1
  std::optional<std::string> infinitive;  // the verb the word is taken for on its own
  std::vector<VerbForm> forms;            // in the order of `infinitives`, each once
  std::vector<VerbReading> verbReadings;
};

// `word` (its lookup form) with the readings the analyser gave it.
WordAnalysis chooseVerb(std::string_view word, const std::vector<Reading>& readings);

}  // namespace lexivo::morphology
