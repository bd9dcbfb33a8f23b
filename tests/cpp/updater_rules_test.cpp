// The update service's rules that need no network: version order, the endpoint template, the
// HTTPS-only endpoint check and the reading of a release description.
#include <gtest/gtest.h>

#include "updater/endpoint.h"
#include "updater/release.h"
#include "updater/semver.h"

using namespace lexivo::updater;
using nlohmann::json;

namespace {

// Reduces compareSemVer to its sign, so each case can state -1, 0 or 1 whatever size of difference
// the comparison returns.
int order(const char* a, const char* b) {
  auto x = parseSemVer(a);
  auto y = parseSemVer(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  // 99 matches no expected value, so a version that fails to parse also fails the caller's
  // EXPECT_EQ, and the empty optional is never dereferenced.
  if (!x || !y) return 99;
  auto c = compareSemVer(*x, *y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

TEST(SemVer, OrdersVersionsByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Prerelease identifiers are compared one by one: beta.2 against beta.11 compares 2 with 11 as
  // numbers, giving -1, while rc.1 against beta.11 is already decided by "rc" ranking above "beta"
  // as text, giving 1.
  const Case cases[] = {
      {"0.2.0", "0.1.0", 1},
      {"0.1.0", "0.1.0", 0},
      {"0.0.9", "0.1.0", -1},
      {"v1.2.3", "1.2.3", 0},  // a leading v is ignored, however many
      {"vv1.2.4", "1.2.3", 1},
      {"1.10.0", "1.9.0", 1},  // numbers, not text
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric identifiers rank below alphanumeric ones
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0+build.6", 0},  // build metadata does not count
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(SemVer, RefusesWhatIsNoSemanticVersion) {
  // Refused are wrong part counts, leading zeros in a number or prerelease identifier, an empty
  // prerelease or build after its sign, and a leading space, since only a v prefix is stripped.
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "a.b.c", "1.2.3+", " 1.2.3"}) {
    EXPECT_FALSE(parseSemVer(bad)) << '"' << bad << '"';
  }
  // text() gives the version without the v but keeps its prerelease and build parts.
  EXPECT_EQ(parseSemVer("v2.0.0-rc.1+exp")->text(), "2.0.0-rc.1+exp");
}

TEST(Endpoint, ReplacesPlaceholdersLiterallyAndPercentEncoded) {
  const Platform linux{"linux", "x86_64", "bin"};
  EXPECT_EQ(expandEndpoint("https://lexivo.app/api/updates/{{target}}-{{arch}}/{{current_version}}", "0.1.0", linux),
            "https://lexivo.app/api/updates/linux-x86_64/0.1.0");
  // Placeholders are found both as {{name}} and percent-encoded, and the inserted value is itself
  // encoded: "1.0.0+b 1" becomes "1.0.0%2Bb%201".
  EXPECT_EQ(
      expandEndpoint("https://h/%7B%7Btarget%7D%7D/{{bundle_type}}/%7B%7Bcurrent_version%7D%7D", "1.0.0+b 1", linux),
      "https://h/linux/bin/1.0.0%2Bb%201");
  // Letters, digits and - _ . ~ stay; / ? & are encoded, and é becomes its two UTF-8 bytes.
  EXPECT_EQ(percentEncode("a-z_0.9~/?&é"), "a-z_0.9~%2F%3F%26%C3%A9");
}

TEST(Endpoint, AcceptsOnlyHttps) {
  // nullopt means accepted, and the scheme is matched regardless of case.
  EXPECT_EQ(requireSecureEndpoint("https://lexivo.app/api"), std::nullopt);
  EXPECT_EQ(requireSecureEndpoint("HTTPS://lexivo.app/api"), std::nullopt);
  // "https:/x" is refused, so a scheme name without both slashes is not enough; every refusal
  // carries the same text.
  for (const char* insecure : {"http://lexivo.app/api", "ftp://lexivo.app/", "lexivo.app/api", "https:/x", ""}) {
    EXPECT_EQ(requireSecureEndpoint(insecure),
              std::optional<std::string>("The configured updater endpoint must use a secure protocol like `https`."))
        << insecure;
  }
}

TEST(ReleaseDescription, ReadsTheFieldsAndKeepsTheRawJson) {
  // Lower-case t and z in pub_date come back upper-case, the v leaves the version, and the unknown
  // "extra" field survives in raw.
  auto release = parseReleaseDescription(
      R"({"version":"v0.2.0","notes":"Neu","pub_date":"2025-03-01t10:00:00.5z","platforms":{},"extra":1})");
  ASSERT_TRUE(release.ok()) << release.error();
  EXPECT_EQ(release.value().version.text(), "0.2.0");
  EXPECT_EQ(release.value().notes, "Neu");
  EXPECT_EQ(release.value().pubDate, "2025-03-01T10:00:00.5Z");
  EXPECT_EQ(release.value().raw["extra"], 1);

  // "name" stands in when "version" is absent, and a null pub_date reads as no date.
  auto byName = parseReleaseDescription(R"({"name":"1.0.0","pub_date":null})");
  ASSERT_TRUE(byName.ok()) << byName.error();
  EXPECT_EQ(byName.value().version.text(), "1.0.0");
  EXPECT_EQ(byName.value().pubDate, std::nullopt);
}

TEST(ReleaseDescription, RefusesAnswersThatAreNoReleaseDescription) {
  // Refused are non-JSON, non-objects, a missing or non-semantic version, an unreadable or
  // impossible date, non-text notes and a platforms value that is no object.
  for (const char* body :
       {"", "<html>", "[]", R"({"notes":"x"})", R"({"version":"latest"})", R"({"version":2})",
        R"({"version":"1.0.0","pub_date":"yesterday"})", R"({"version":"1.0.0","pub_date":"2025-13-01T00:00:00Z"})",
        R"({"version":"1.0.0","notes":5})", R"({"version":"1.0.0","platforms":[]})"}) {
    EXPECT_FALSE(parseReleaseDescription(body).ok()) << body;
  }
}

TEST(ReleaseDescription, ReadsRfc3339TimesOfAnyLength) {
  EXPECT_EQ(normalizeRfc3339("2025-03-01 10:00:00+01:30"), "2025-03-01T10:00:00+01:30");
  // A 100000-digit fraction is kept whole, so its length is not capped.
  const std::string longFraction = "2025-03-01T10:00:00." + std::string(100000, '9') + "z";
  EXPECT_EQ(normalizeRfc3339(longFraction)->size(), longFraction.size());
  // Refused are a missing offset, an empty fraction, hour 24, offset hour 24, a one-digit month,
  // trailing space and a bare date.
  for (const char* bad : {"2025-03-01T10:00:00", "2025-03-01T10:00:00.Z", "2025-03-01T24:00:00Z",
                          "2025-03-01T10:00:00+24:00", "2025-3-01T10:00:00Z", "2025-03-01T10:00:00Z ", "2025-03-01"}) {
    EXPECT_EQ(normalizeRfc3339(bad), std::nullopt) << bad;
  }
}

TEST(ReleaseDescription, RefusesNestingDeeperThanADescriptionNeeds) {
  const auto nested = [](std::size_t depth) {
    // The object is level one and each '[' adds one, so nested(2) is
    // {"version":"1.0.0","x":["]]"]} with two levels; the brackets inside the string do not count.
    return R"({"version":"1.0.0","x":)" + std::string(depth - 1, '[') + R"("]]")" + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(parseReleaseDescription(nested(32)).ok());
  auto deep = parseReleaseDescription(nested(33));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "the update server's answer nests deeper than 32 levels");
}

TEST(ReleaseDescription, ChoosesTheDownloadForThisPlatform) {
  // The keys are tried in order, longest first, as the expected error text shows.
  const std::vector<std::string> keys = Platform{"linux", "x86_64", "bin"}.releaseKeys();
  const json both = {{"platforms",
                      {{"linux-x86_64-bin", {{"url", "https://a/bin"}, {"signature", "s1"}}},
                       {"linux-x86_64", {{"url", "https://a/plain"}, {"signature", "s2"}}}}}};
  // With both keys present, the first key wins.
  EXPECT_EQ(chooseDownload(both, keys).value().url, "https://a/bin");
  const json shortKeyOnly = {{"platforms", {{"linux-x86_64", {{"url", "https://a/plain"}, {"signature", "s2"}}}}}};
  EXPECT_EQ(chooseDownload(shortKeyOnly, keys).value().signature, "s2");
  // Without a platforms object, the url and signature at the top level are used.
  const json topLevel = {{"url", "https://a/top"}, {"signature", "s3"}};
  EXPECT_EQ(chooseDownload(topLevel, keys).value().url, "https://a/top");

  struct Case {
    json raw;
    std::string error;
  };
  const Case failures[] = {
      {{{"platforms", {{"darwin-aarch64", {{"url", "u"}, {"signature", "s"}}}}}},
       "None of the fallback platforms `[\"linux-x86_64-bin\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {{{"signature", "s"}}, "the `url` field was not set on the updater response"},
      {{{"url", "https://a/top"}}, "the `signature` field was not set on the updater response"},
      {{{"platforms", {{"linux-x86_64", {{"url", "https://a"}}}}}},
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : failures) {
    auto chosen = chooseDownload(c.raw, keys);
    ASSERT_FALSE(chosen.ok()) << c.raw;
    EXPECT_EQ(chosen.error(), c.error);
  }
}
