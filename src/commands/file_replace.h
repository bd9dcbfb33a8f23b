#pragma once
// Replacing a data file so that readers, a crash or a power cut see either the whole old text or the
// whole new one: a temporary file beside it, fsync, rename over it, fsync of its folder. A data file
// that is a symbolic link (into a synced folder, say) is written through the link, where it points,
// so the link and its target never drift apart.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace lexivo::commands {

// The file `path` names once every symbolic link on its last component is followed (it need not
// exist). Nothing, with `error` set, for a loop of links or a link that cannot be read.
std::optional<std::filesystem::path> followLinks(const std::filesystem::path& path, int& error);

// Replaces the file at `path` (links followed) with `contents`. Its permission bits stay as they
// were; a new file gets 0666 less the umask. Nothing on success, else the errno of the failure.
// A file whose own bits forbid writing is refused, as writing it in place would be. `written`, when
// given, receives the new file's status (its version).
std::optional<int> replaceFile(const std::filesystem::path& path, std::string_view contents,
                               struct stat* written = nullptr);

// Removes the temporary files that killed writers left in `folder`: only those whose writer (the
// process id in the name) is gone, since another running instance may be writing right now.
void removeStaleTemporaryFiles(const std::filesystem::path& folder);

}  // namespace lexivo::commands
