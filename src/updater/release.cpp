#include "updater/release.h"

#include <regex>

namespace lexivo::updater {

namespace {

using nlohmann::json;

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

std::optional<std::string> normalizeRfc3339(std::string_view text) {
  static const std::regex kPattern(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-](\d{2}):(\d{2}))$)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, kPattern)) return std::nullopt;
  auto number = [&](int group) { return std::stoi(m[group].str()); };
  const bool inRange = number(2) >= 1 && number(2) <= 12 && number(3) >= 1 && number(3) <= 31 && number(4) <= 23 &&
                       number(5) <= 59 && number(6) <= 60 && (!m[9].matched || (number(9) <= 23 && number(10) <= 59));
  if (!inRange) return std::nullopt;
  std::string out(text);
  out[10] = 'T';
  if (out.back() == 'z') out.back() = 'Z';
  return out;
}

Outcome<ReleaseDescription> parseReleaseDescription(std::string_view body) {
  json raw = json::parse(body, nullptr, false);
  if (raw.is_discarded()) return Outcome<ReleaseDescription>::failure("the update server's answer is not valid JSON");
  if (!raw.is_object()) return Outcome<ReleaseDescription>::failure("the update server's answer is not a JSON object");

  bool valid = true;
  auto versionText = optionalString(raw, "version", valid);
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
  if (raw.contains("platforms") && !raw["platforms"].is_null() && !raw["platforms"].is_object()) valid = false;
  if (!valid)
    return Outcome<ReleaseDescription>::failure("the update server's release JSON has a field of the wrong type");
  return Outcome<ReleaseDescription>::success(std::move(release));
}

Outcome<DownloadSource> chooseDownload(const json& raw, const std::vector<std::string>& platformKeys) {
  const json* source = &raw;
  if (raw.contains("platforms") && raw["platforms"].is_object()) {
    const json& platforms = raw["platforms"];
    source = nullptr;
    for (const auto& key : platformKeys) {
      if (platforms.contains(key) && platforms[key].is_object()) {
        source = &platforms[key];
        break;
      }
    }
    if (!source) {
      std::string tried;
      for (const auto& key : platformKeys) tried += (tried.empty() ? "" : ", ") + json(key).dump();
      return Outcome<DownloadSource>::failure("None of the fallback platforms `[" + tried +
                                              "]` were found in the response `platforms` object");
    }
  }
  bool valid = true;
  auto url = optionalString(*source, "url", valid);
  if (!url || url->empty()) return Outcome<DownloadSource>::failure(notSetText("url"));
  auto signature = optionalString(*source, "signature", valid);
  if (!signature || signature->empty()) return Outcome<DownloadSource>::failure(notSetText("signature"));
  return Outcome<DownloadSource>::success({*url, *signature});
}

}  // namespace lexivo::updater
