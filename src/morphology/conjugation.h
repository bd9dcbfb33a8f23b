#pragma once
// A verb's conjugation table, asked of the generator one cell a line (^falar<vblex><pri><p1><sg>$) and
// read back in the same order. The tenses and persons are those of verb_tags.h; the forms are in
// the 1990 spelling.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace lexivo::morphology {

// tense key → person key → form; a cell the generator has no form for is left out.
using ConjugationTable = std::map<std::string, std::map<std::string, std::string>>;

// The generator's request for the table of `infinitive` as a verb of class `kind`. Both must be
// words that may be passed (word_text.h), as `kind` is one of verb_tags.h's.
std::string conjugationRequest(std::string_view infinitive, std::string_view kind);

// The table in the generator's answer to that request.
ConjugationTable conjugationFrom(std::string_view answer);

std::size_t formCount(const ConjugationTable& table);

}  // namespace lexivo::morphology
