#pragma once
// The transducers' data keeps a few verb forms in the spelling before the 1990 agreement: the
// generator writes vêem, lêem, dêem, crêem and pára, and the analyser knows only those (it rejects
// veem), while it knows perdoo but not perdôo. Forms shown to the learner follow the 1990 spelling
// (as the shipped conjugation table does); words are looked up in both.
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::morphology {

// `form` in the 1990 spelling: -êem → -eem, ôo → oo, pára → para. Attached pronouns stay as they are.
std::string to1990Spelling(std::string_view form);

// `word` and its spellings on either side of 1990 that differ from it, to look up together.
std::vector<std::string> spellingVariants(std::string_view word);

}  // namespace lexivo::morphology
