#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace lexivo::commands {

// The per-user data folder: $XDG_DATA_HOME/<identifier>, else $HOME/.local/share/<identifier>, else
// the home folder of the user database. Nothing when no home can be found.
std::optional<std::filesystem::path> dataDirectory(std::string_view identifier);

// The per-user cache folder, for what can be made again (spoken texts): $XDG_CACHE_HOME/<identifier>,
// else $HOME/.cache/<identifier>, else under the home folder of the user database.
std::optional<std::filesystem::path> cacheDirectory(std::string_view identifier);

}  // namespace lexivo::commands
