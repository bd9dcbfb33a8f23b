#pragma once
// A note's field as a package stores it (HTML, entities, `[sound:…]` tags) made into the plain text
// a card shows, and the recordings it names.
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::packages {

struct FieldText {
  std::string text;                 // valid UTF-8, whitespace collapsed and trimmed
  std::vector<std::string> sounds;  // the names of its `[sound:…]` tags, in order
};

FieldText fieldText(std::string_view stored);

// `html` as plain text: tags dropped (script and style with their contents), block ends as spaces,
// entities decoded, whitespace collapsed and trimmed, ill-formed UTF-8 replaced.
std::string htmlToPlainText(std::string_view html);

}  // namespace lexivo::packages
