#pragma once
// How deeply a JSON text nests, found without parsing it. Parsing is iterative, but copying,
// dumping and converting a parsed value recurse once per level: text from the network is refused
// before any of that when it nests deeper than a release description ever does.
#include <cstddef>
#include <string_view>

namespace lexivo::updater {

// True when `text` opens more than `maxDepth` arrays or objects inside one another. Brackets inside
// strings do not count; the text need not be valid JSON (the parser judges that afterwards).
bool nestsDeeperThan(std::string_view text, std::size_t maxDepth);

}  // namespace lexivo::updater
