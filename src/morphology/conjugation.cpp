/*
 * Turns a verb into a generator request of one line per cell, with tenses as the outer loop and
 * persons as the inner one, and reads the answer back by walking the same two loops, so the nth
 * answer line fills the nth cell; formCount sums the cells that got a form.
 */
#include "morphology/conjugation.h"

#include "morphology/spelling_1990.h"
#include "morphology/stream_format.h"
#include "morphology/verb_tags.h"
#include "morphology/word_text.h"

namespace lexivo::morphology {

std::string conjugationRequest(std::string_view infinitive, std::string_view kind) {
  std::string request;
  for (const auto& tense : kTableTenses) {
    for (const auto& person : kTablePersons) {
      if (!request.empty()) request.push_back('\n');
      request.append("^").append(infinitive).append("<").append(kind).append("><").append(tense.tag);
      request.append("><").append(person.person).append("><").append(person.number).append(">$");
    }
  }
  return request;
}

ConjugationTable conjugationFrom(std::string_view answer) {
  ConjugationTable table;
  const auto lines = answerLines(answer);
  std::size_t line = 0;
  for (const auto& tense : kTableTenses) {
    for (const auto& person : kTablePersons) {
      // An answer with fewer lines than cells ends the table here, and the cells not reached are
      // left out rather than failing the table.
      if (line >= lines.size()) return table;
      // "#falar" is a cell the generator lacks; anything but a plain word is not shown either.
      const auto form = lookupForm(lines[line++]);
      if (form) table[std::string(tense.key)][std::string(person.key)] = to1990Spelling(*form);
    }
  }
  return table;
}

std::size_t formCount(const ConjugationTable& table) {
  std::size_t count = 0;
  for (const auto& [tense, forms] : table) count += forms.size();
  return count;
}

}  // namespace lexivo::morphology
