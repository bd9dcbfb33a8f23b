/*
 * Parses and orders semantic versions. parseSemVer peels the text from the right: build metadata
 * after the first '+', then pre-release identifiers after the first '-', then exactly three
 * numeric core parts with no leading zeros. compareSemVer orders the core numbers, then the
 * pre-release lists through compareIdentifiers; build metadata is kept only for text().
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace lexivo::updater {

namespace {

bool isNumeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIdentifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> numberPart(std::string_view s) {
  // from_chars also refuses a value above the 64-bit range, so an overlong digit string fails
  // instead of wrapping.
  if (!isNumeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept, for example "1..2" gives "1", "", "2". This lets the callers refuse them
// as empty identifiers or numbers.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Numeric identifiers come before alphanumeric ones, and two non-numeric ones compare as ASCII
// text, so "Z" sorts below "a".
std::strong_ordering compareIdentifiers(const std::string& a, const std::string& b) {
  const bool aNumeric = isNumeric(a);
  const bool bNumeric = isNumeric(b);
  if (aNumeric && bNumeric) {
    // Longer digit strings are larger numbers (no leading zeros), so no overflow is possible.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (aNumeric != bNumeric) return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // The first pre-release identifier follows '-' and later ones follow '.', so ["rc","1"] prints
  // as "-rc.1".
  for (std::size_t i = 0; i < preRelease.size(); ++i) out += (i == 0 ? "-" : ".") + preRelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<SemVer> parseSemVer(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  SemVer version;

  // Splits at the first '+'. For "v1.2.3-rc.1+build.5", the 'v' is already gone, the build is
  // "build.5", and the '-' search then sees only "1.2.3-rc.1".
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (auto part : split(build, '.')) {
      if (!isIdentifier(part)) return std::nullopt;
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers with a leading zero are refused, as in "1.0.0-01", while
      // alphanumeric ones such as "0a" pass.
      if (!isIdentifier(part) || (isNumeric(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
      version.preRelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = numberPart(core[0]);
  const auto minor = numberPart(core[1]);
  const auto patch = numberPart(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compareSemVer(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Bools compare with false below true, so when only one side has pre-release identifiers, that
  // side ranks lower; with neither, the result is equal.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    return a.preRelease.empty() <=> b.preRelease.empty();  // a release ranks above its pre-releases
  }
  const std::size_t common = std::min(a.preRelease.size(), b.preRelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compareIdentifiers(a.preRelease[i], b.preRelease[i]); c != 0) return c;
  }
  // When every shared identifier is equal, the longer list ranks higher: "1.0.0-alpha" is below
  // "1.0.0-alpha.1".
  return a.preRelease.size() <=> b.preRelease.size();
}

}  // namespace lexivo::updater
