#pragma once
// lt-proc's stream format, read back: an analysed word is ^surface/reading/reading$, a reading is a
// lemma followed by tags, <vblex><pri><p1><sg>, and pronouns attached to a verb follow a "+"
// (amo-te: amar<vblex><pri><p1><sg>+te<prn>...). An unknown word has the one reading *surface.
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::morphology {

struct Reading {
  std::string lemma;
  std::vector<std::string> tags;  // of the lemma itself, without the brackets
  bool joined = false;            // something follows after a "+"
};

struct LexicalUnit {
  std::string surface;
  bool known = false;
  std::vector<Reading> readings;
};

// The analysed words of one line of the analyser's answer, in order; the blanks between them go.
std::vector<LexicalUnit> parseAnalysis(std::string_view line);

// Splits an answer into its lines (the words of a request were sent one a line).
std::vector<std::string_view> answerLines(std::string_view answer);

}  // namespace lexivo::morphology
