#pragma once
// Which words the transducers may see. lt-proc reads its input as a stream in which ^ $ / < > [ ] \ @
// have meanings of their own, and one of them in the wrong place makes it reject the whole input and
// stop: only words made of letters and single hyphens (amo-te, guarda-chuva) are ever passed.
#include <optional>
#include <string>
#include <string_view>

namespace lexivo::morphology {

// Longer than any Portuguese word, with its pronouns attached.
inline constexpr std::size_t kLongestWord = 64;

// The form a word is looked up by (lower case, composed accents: "Falámos" and "fala\u0301mos" both give
// "falámos"), or nothing when it is not a word: empty, too long, not UTF-8, or holding anything but
// letters and hyphens between letters.
std::optional<std::string> lookupForm(std::string_view word);

}  // namespace lexivo::morphology
