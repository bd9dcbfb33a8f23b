#pragma once
// The release description an update server answers with, and the choice of the download for this
// platform from it.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/outcome.h"
#include "updater/semver.h"

namespace lexivo::updater {

struct ReleaseDescription {
  SemVer version;                      // from `version`, or `name` when that is missing
  std::optional<std::string> notes;    // `notes`
  std::optional<std::string> pubDate;  // `pub_date`, checked and written as RFC 3339
  nlohmann::json raw;                  // the whole description as received
};

struct DownloadSource {
  std::string url;
  std::string signature;  // Base64 of the archive's minisign signature file
};

// An answer that is not a release description fails with the reason; the caller moves on to the
// next endpoint.
Outcome<ReleaseDescription> parseReleaseDescription(std::string_view body);

// The `url` and `signature` under the first of `platformKeys` present in `platforms`, or the
// top-level ones when there is no `platforms` object.
Outcome<DownloadSource> chooseDownload(const nlohmann::json& raw, const std::vector<std::string>& platformKeys);

// `text` in RFC 3339 form with upper-case separators, or nothing when it is not an RFC 3339 time.
std::optional<std::string> normalizeRfc3339(std::string_view text);

}  // namespace lexivo::updater
