#pragma once
// Own decks' recordings in the sync folder (`lexivo/media/<name>`, the name made from the content as
// in the data folder's `media/`): a device puts its recordings there, and takes the others' it lacks,
// checking each against its name. A file there is hostile input like any other.
#include <filesystem>
#include <optional>
#include <string>

namespace lexivo::sync {

// Copies the data folder's recording `name` into the sync folder unless it is there.
std::optional<std::string> publishMedia(const std::filesystem::path& dataDir, const std::filesystem::path& root,
                                        const std::string& name);

// Takes the sync folder's recording `name` into the data folder unless it is there: refused ("damaged")
// when it is over 32 MiB, cannot be read whole, or its bytes do not give its name.
std::optional<std::string> takeMedia(const std::filesystem::path& root, const std::filesystem::path& dataDir,
                                     const std::string& name);

}  // namespace lexivo::sync
