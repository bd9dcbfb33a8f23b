#pragma once
// Semantic versions (semver.org 2.0): parsing and precedence. Release servers often write a leading
// "v"; any number of those are dropped before parsing.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // ignored by precedence

  // The version as written, without leading "v" characters.
  std::string text() const;
};

std::optional<SemVer> parseSemVer(std::string_view text);

// Precedence: build metadata is ignored, a pre-release ranks below its release, numeric
// identifiers compare as numbers and below alphanumeric ones.
std::strong_ordering compareSemVer(const SemVer& a, const SemVer& b);

}  // namespace lexivo::updater
