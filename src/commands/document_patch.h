#pragma once
// A change of a JSON document expressed as the values it sets and removes, so that the page can
// send the host only what an answer changes instead of the whole progress document. Each change is
// {"path": [key, …], "value": …} to set the value at the path, or {"path": [key, …], "remove": true}
// to remove it; members on the way that are missing or are no object become empty objects first,
// as the page's own store does.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lexivo::commands {

// Object members keep their order, as in the page, so a document written by the host lists its
// entries in the order in which they were added, as the page would have written it.
using Document = nlohmann::ordered_json;

// Parses a document in time proportional to its size (an ordered object's own parser searches its
// members for every key it adds, which takes seconds for a progress document of 10,000 words). Nothing
// when `text` is no JSON. A key given twice appears twice, as nothing the program writes repeats one.
std::optional<Document> parseDocument(std::string_view text);

// The reason when `changes` is no list of changes as above; nothing happens to `document` then.
std::optional<std::string> checkChanges(const nlohmann::json& changes);

// Applies changes that checkChanges accepted, in order.
void applyChanges(Document& document, const nlohmann::json& changes);

}  // namespace lexivo::commands
