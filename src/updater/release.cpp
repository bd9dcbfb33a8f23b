/*
 * Turns an update server's JSON answer into a ReleaseDescription and picks this platform's
 * download from the raw JSON. parseReleaseDescription refuses deeply nested text before parsing,
 * parses without exceptions, reads the version (falling back to `name`) as a semantic version, and
 * normalises `pub_date`. Fields of the wrong type only clear a shared `valid` flag, so the version
 * and date errors are reported first and a type error once at the end. chooseDownload runs later
 * on the kept `raw` value and needs a non-empty `url` and `signature`.
 */
#include "updater/release.h"

#include "updater/json_nesting.h"

namespace lexivo::updater {

namespace {

using nlohmann::json;

// A release description nests three levels (platforms, a platform, its fields); the rest is room
// for fields a newer server may add.
constexpr std::size_t kMaxReleaseNesting = 32;

// A missing or null field gives nothing and leaves `valid` as it was; a field of another type also
// gives nothing but clears `valid`.
std::optional<std::string> optionalString(const json& object, const char* key, bool& valid) {
  if (!object.contains(key) || object[key].is_null()) return std::nullopt;
  if (!object[key].is_string()) {
    valid = false;
    return std::nullopt;
  }
  return object[key].get<std::string>();
}

std::string notSetText(const char* field) {
  return std::string("the `") + field + "` field was not set on the updater response";
}

}  // namespace

// A hand-written scanner: the text comes from the network, and a backtracking regular expression
// recursed once per character of a long fraction until the worker's stack ran out.
std::optional<std::string> normalizeRfc3339(std::string_view text) {
  std::size_t at = 0;
  // Reads exactly `count` decimal digits and advances `at` only on success. A short or non-digit
  // run leaves `at` unchanged and yields nothing.
  auto digits = [&](std::size_t count) -> std::optional<int> {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    at += count;
    return value;
  };
  // Consumes one character when it is any of `allowed`, so "Tt " accepts an upper or lower-case T
  // or a space.
  auto expect = [&](std::string_view allowed) {
    if (at >= text.size() || allowed.find(text[at]) == std::string_view::npos) return false;
    ++at;
    return true;
  };

  const auto year = digits(4);
  if (!year || !expect("-")) return std::nullopt;
  const auto month = digits(2);
  if (!month || !expect("-")) return std::nullopt;
  const auto day = digits(2);
  if (!day || !expect("Tt ")) return std::nullopt;
  const auto hour = digits(2);
  if (!hour || !expect(":")) return std::nullopt;
  const auto minute = digits(2);
  if (!minute || !expect(":")) return std::nullopt;
  const auto second = digits(2);
  if (!second) return std::nullopt;
  // A fraction of any length is accepted in one linear pass but must have at least one digit, so
  // "05." is refused.
  if (at < text.size() && text[at] == '.') {
    const std::size_t fractionStart = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == fractionStart) return std::nullopt;
  }
  bool offsetInRange = true;
  if (!expect("Zz")) {
    if (!expect("+-")) return std::nullopt;
    const auto offsetHours = digits(2);
    if (!offsetHours || !expect(":")) return std::nullopt;
    const auto offsetMinutes = digits(2);
    if (!offsetMinutes) return std::nullopt;
    offsetInRange = *offsetHours <= 23 && *offsetMinutes <= 59;
  }
  if (at != text.size()) return std::nullopt;
  const bool inRange = *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31 && *hour <= 23 && *minute <= 59 &&
                       *second <= 60 && offsetInRange;
  if (!inRange) return std::nullopt;
  std::string out(text);
  // Index 10 is always the date-time separator, after the fixed YYYY-MM-DD, so a space or 't'
  // becomes 'T'. Only a final 'z' can be lower case, since an offset ends in a digit.
  out[10] = 'T';
  if (out.back() == 'z') out.back() = 'Z';
  return out;
}

Outcome<ReleaseDescription> parseReleaseDescription(std::string_view body) {
  // Checked on the raw text before json::parse, so an over-deep answer never becomes a recursively
  // destroyed or copied value.
  if (nestsDeeperThan(body, kMaxReleaseNesting)) {
    return Outcome<ReleaseDescription>::failure("the update server's answer nests deeper than " +
                                                std::to_string(kMaxReleaseNesting) + " levels");
  }
  // With exceptions off, invalid input comes back as a discarded value instead of throwing out of
  // the worker.
  json raw = json::parse(body, nullptr, false);
  if (raw.is_discarded()) return Outcome<ReleaseDescription>::failure("the update server's answer is not valid JSON");
  if (!raw.is_object()) return Outcome<ReleaseDescription>::failure("the update server's answer is not a JSON object");

  bool valid = true;
  auto versionText = optionalString(raw, "version", valid);
  // A `version` that is missing or null falls back to `name`.
  if (!versionText) versionText = optionalString(raw, "name", valid);
  if (!versionText) return Outcome<ReleaseDescription>::failure(notSetText("version"));
  auto version = parseSemVer(*versionText);
  if (!version) {
    return Outcome<ReleaseDescription>::failure("the update server offers version \"" + *versionText +
                                                "\", which is not a semantic version");
  }

  ReleaseDescription release{*version, optionalString(raw, "notes", valid), std::nullopt, raw};
  if (auto date = optionalString(raw, "pub_date", valid)) {
    release.pubDate = normalizeRfc3339(*date);
    if (!release.pubDate) {
      return Outcome<ReleaseDescription>::failure("the `pub_date` \"" + *date + "\" is not an RFC 3339 time");
    }
  }
  // A `platforms` field that is present and not null must be an object. chooseDownload relies on
  // this to tell the per-platform form from the top-level one.
  if (raw.contains("platforms") && !raw["platforms"].is_null() && !raw["platforms"].is_object()) valid = false;
  if (!valid)
    return Outcome<ReleaseDescription>::failure("the update server's release JSON has a field of the wrong type");
  return Outcome<ReleaseDescription>::success(std::move(release));
}

// Works on `raw` as kept by parseReleaseDescription and looks only at `url` and `signature`.
Outcome<DownloadSource> chooseDownload(const json& raw, const std::vector<std::string>& platformKeys) {
  const json* source = &raw;
  if (raw.contains("platforms") && raw["platforms"].is_object()) {
    const json& platforms = raw["platforms"];
    source = nullptr;
    for (const auto& key : platformKeys) {
      // A key present with a non-object value is skipped like a missing one.
      if (platforms.contains(key) && platforms[key].is_object()) {
        source = &platforms[key];
        break;
      }
    }
    if (!source) {
      std::string tried;
      // Each key is quoted as a JSON string, giving for example "linux-x86_64-bin",
      // "linux-x86_64".
      for (const auto& key : platformKeys) tried += (tried.empty() ? "" : ", ") + json(key).dump();
      return Outcome<DownloadSource>::failure("None of the fallback platforms `[" + tried +
                                              "]` were found in the response `platforms` object");
    }
  }
  bool valid = true;
  auto url = optionalString(*source, "url", valid);
  // A value of the wrong type, a missing value and an empty string all read as not set, since the
  // `valid` flag is not consulted here.
  if (!url || url->empty()) return Outcome<DownloadSource>::failure(notSetText("url"));
  auto signature = optionalString(*source, "signature", valid);
  if (!signature || signature->empty()) return Outcome<DownloadSource>::failure(notSetText("signature"));
  return Outcome<DownloadSource>::success({*url, *signature});
}

}  // namespace lexivo::updater
