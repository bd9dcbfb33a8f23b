// Reading shared flashcard packages: both generations, the text a card shows, and every kind of bad
// file refused with its own code before anything is used.
#include "packages/package_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "packages/field_text.h"
#include "support/update_fixtures.h"

using namespace lexivo::testing;
using namespace lexivo::packages;
using nlohmann::json;

namespace {

const fs::path kFixtures = LEXIVO_PACKAGE_FIXTURES;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

// Packages made by make_package.py from `descriptions` (see its docstring), in one run of Python.
std::vector<std::string> makePackages(const std::vector<json>& descriptions) {
  ScratchFolder scratch("package");
  writeFile(scratch / "descriptions.json", json(descriptions).dump());
  runOrFail("/usr/bin/python3 '" + (kFixtures / "make_package.py").string() + "' '" +
            (scratch / "descriptions.json").string() + "' '" + scratch.path().string() + "'");
  std::vector<std::string> packages;
  for (std::size_t i = 0; i < descriptions.size(); ++i)
    packages.push_back(readFile(scratch / (std::to_string(i) + ".apkg")));
  return packages;
}

PackageResult readBytes(const std::string& bytes, const PackageLimits& limits = {}) {
  return readPackageBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), limits);
}

const Package& expectPackage(const PackageResult& result) {
  if (const auto* error = std::get_if<PackageError>(&result)) {
    ADD_FAILURE() << "refused: " << error->code << " (" << error->detail << ")";
    static const Package none;
    return none;
  }
  return std::get<Package>(result);
}

// Note types as one JSON value, so that a whole package compares in one readable assertion.
json summary(const Package& package) {
  json types = json::array();
  for (const auto& type : package.noteTypes) {
    json notes = json::array();
    for (const auto& note : type.notes) notes.push_back({{"fields", note.fields}, {"sound", note.sound}});
    types.push_back(
        {{"id", type.id}, {"name", type.name}, {"cloze", type.cloze}, {"fields", type.fields}, {"notes", notes}});
  }
  return types;
}

json basicDescription(int version) {
  return {
      {"version", version},
      {"noteTypes",
       {{{"id", 1001}, {"name", "Básico"}, {"fields", {"Frente", "Verso"}}},
        {{"id", 1002}, {"name", "Omissão"}, {"cloze", true}, {"fields", {"Texto"}}},
        {{"id", 1003}, {"name", "Unused"}, {"fields", {"A"}}}}},
      {"notes",
       {{{"id", 7}, {"mid", 1001}, {"fields", {"casa", "das Haus [sound:missing.mp3][sound:casa.mp3]"}}},
        {{"id", 3}, {"mid", 1001}, {"fields", {"só um"}}},
        {{"id", 5}, {"mid", 1002}, {"fields", {"{{c1::Porto}}", "extra", "more"}}},
        {{"id", 9}, {"mid", 4242}, {"fields", {"no type"}}}}},
      {"media", {{{"name", "casa.mp3"}, {"text", "casa-audio"}}, {{"name", "unused.mp3"}, {"text", "never"}}}},
  };
}

}  // namespace

TEST(PackageReader, ReadsTheHandMadeOlderPackage) {
  const auto result = readPackage(kFixtures / "older-generation.apkg");
  const Package& package = expectPackage(result);
  EXPECT_EQ(package.version, 1);
  EXPECT_EQ(summary(package), json::parse(R"([
    {"id": "1700000000001", "name": "Básico", "cloze": false, "fields": ["Frente", "Verso"], "notes": [
      {"fields": ["obrigado", "danke"], "sound": "obrigado.wav"},
      {"fields": ["pão o pão", "Brot & Butter"], "sound": ""},
      {"fields": ["coração", "heart Herz"], "sound": ""}]},
    {"id": "1700000000002", "name": "Omissão", "cloze": true, "fields": ["Texto", "Extra"], "notes": [
      {"fields": ["{{c1::Lisboa}} é a capital", ""], "sound": ""}]}
  ])"));
  ASSERT_EQ(package.media.size(), 1u);
  const auto& wav = package.media.at("obrigado.wav");
  ASSERT_EQ(wav.size(), 1244u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
}

TEST(PackageReader, ReadsTheHandMadeNewerPackageAndNotItsPlaceholder) {
  const auto result = readPackage(kFixtures / "newer-generation.apkg");
  const Package& package = expectPackage(result);
  EXPECT_EQ(package.version, 3);
  EXPECT_EQ(summary(package), json::parse(R"([
    {"id": "1700000000003", "name": "Vocabulário", "cloze": false, "fields": ["Português", "Deutsch"], "notes": [
      {"fields": ["bom dia", "guten Morgen"], "sound": "bom-dia.wav"},
      {"fields": ["a maçã <f>", "der Apfel"], "sound": ""}]},
    {"id": "1700000000004", "name": "Lacunas", "cloze": true, "fields": ["Texto"], "notes": [
      {"fields": ["O {{c1::Tejo}} passa em Lisboa."], "sound": ""}]}
  ])"));
  ASSERT_EQ(package.media.size(), 1u);
  const auto older = readPackage(kFixtures / "older-generation.apkg");
  ASSERT_TRUE(std::holds_alternative<Package>(older));
  EXPECT_EQ(package.media.at("bom-dia.wav"), std::get<Package>(older).media.at("obrigado.wav"))
      << "the same recording, stored zstd-compressed here and plain there";
}

TEST(PackageReader, ReadsMadePackagesOfEveryGeneration) {
  const json expected = json::parse(R"([
    {"id": "1001", "name": "Básico", "cloze": false, "fields": ["Frente", "Verso"], "notes": [
      {"fields": ["só um", ""], "sound": ""},
      {"fields": ["casa", "das Haus"], "sound": "casa.mp3"}]},
    {"id": "1002", "name": "Omissão", "cloze": true, "fields": ["Texto"], "notes": [
      {"fields": ["{{c1::Porto}}"], "sound": ""}]}
  ])");
  const auto packages = makePackages({basicDescription(1), basicDescription(2), basicDescription(3)});
  for (const int version : {1, 2, 3}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const auto result = readBytes(packages[static_cast<std::size_t>(version - 1)]);
    const Package& package = expectPackage(result);
    EXPECT_EQ(package.version, version);
    EXPECT_EQ(summary(package), expected) << "a placeholder collection must not be read instead";
    ASSERT_EQ(package.media.size(), 1u) << "only the recordings notes name";
    EXPECT_EQ(package.media.at("casa.mp3"), bytesOf("casa-audio"));
  }
}

TEST(PackageReader, RefusesBadPackagesWithTheirCode) {
  struct Case {
    const char* what;
    json hostile;
    int version;
    std::string code;
    std::string detail = "";  // checked when set
  };
  const Case cases[] = {
      {"a symbolic link", {{"symlink", "link"}}, 2, "unsafe"},
      {"a path leaving the folder", {{"extraEntry", "../evil"}}, 2, "unsafe"},
      {"an absolute path", {{"extraEntry", "/etc/evil"}}, 3, "unsafe"},
      {"a backslash path", {{"extraEntry", "..\\evil"}}, 1, "unsafe"},
      {"a folder", {{"extraEntry", "sub/"}}, 1, "unsafe"},
      {"the same entry twice", {{"duplicate", "media"}}, 3, "unsafe"},
      {"encrypted entries", {{"encrypted", true}}, 2, "encrypted"},
      {"a truncated zip", {{"truncate", 300}}, 2, "not_a_package"},
      {"an unknown version", {{"meta", "0804"}}, 3, "version", "4"},
      {"a big version", {{"meta", "08ffffffff0f"}}, 3, "version", "4294967295"},
      {"no collection entry", {{"drop", "collection.anki21b"}}, 3, "not_a_collection"},
      {"no SQLite file", {{"collection", "not a database at all"}}, 1, "not_a_collection"},
      {"a collection that is no zstd data", {{"collection", "plain"}}, 3, "damaged"},
      {"a bomb for a collection",
       {{"drop", "collection.anki2"}, {"zeros", {{"name", "collection.anki2"}, {"bytes", 2 << 20}}}},
       1,
       "too_large",
       "maxUnpackedBytes"},
      {"a bomb that declares one byte",
       {{"drop", "media"}, {"zeros", {{"name", "media"}, {"bytes", 2 << 20}}}, {"lieAboutSize", "media"}},
       1,
       "too_large",
       "maxUnpackedBytes"},
  };
  std::vector<json> descriptions;
  for (const auto& c : cases) {
    descriptions.push_back(basicDescription(c.version));
    descriptions.back()["hostile"] = c.hostile;
  }
  const auto packages = makePackages(descriptions);
  PackageLimits limits;
  limits.maxUnpackedBytes = 1 << 20;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto result = readBytes(packages[i], limits);
    const auto* error = std::get_if<PackageError>(&result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, c.code) << error->detail;
    if (!c.detail.empty()) {
      EXPECT_EQ(error->detail, c.detail);
    }
  }
}

TEST(PackageReader, RefusesWhatIsNoZipOrNoCollection) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string code;
  };
  const Case cases[] = {
      {"nothing", "", "not_a_package"},
      {"text", "just some text, no zip", "not_a_package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = bytesOf(c.bytes);
    const auto result = readPackageBytes(bytes);
    ASSERT_TRUE(std::holds_alternative<PackageError>(result));
    EXPECT_EQ(std::get<PackageError>(result).code, c.code);
  }
  const auto missing = readPackage(kFixtures / "no-such-file.apkg");
  ASSERT_TRUE(std::holds_alternative<PackageError>(missing));
  EXPECT_EQ(std::get<PackageError>(missing).code, "not_a_package");
}

TEST(PackageReader, KeepsToEveryLimit) {
  struct Case {
    const char* limit;
    void (*set)(PackageLimits&);
  };
  const Case cases[] = {
      {"maxPackageBytes", [](PackageLimits& l) { l.maxPackageBytes = 1000; }},
      {"maxEntries", [](PackageLimits& l) { l.maxEntries = 4; }},
      {"maxUnpackedBytes", [](PackageLimits& l) { l.maxUnpackedBytes = 20000; }},
      {"maxNotes", [](PackageLimits& l) { l.maxNotes = 3; }},
      {"maxFieldBytes", [](PackageLimits& l) { l.maxFieldBytes = 43; }},
  };
  json description = basicDescription(3);
  description["notes"][0]["fields"][1] = std::string(44, 'x');
  const std::string bytes = makePackages({description})[0];
  const std::span data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(std::holds_alternative<Package>(readPackageBytes(data))) << "within the default limits";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    PackageLimits limits;
    c.set(limits);
    const auto result = readPackageBytes(data, limits);
    ASSERT_TRUE(std::holds_alternative<PackageError>(result));
    EXPECT_EQ(std::get<PackageError>(result).code, "too_large");
    EXPECT_EQ(std::get<PackageError>(result).detail, c.limit);
  }
}

TEST(PackageFieldText, MakesStoredFieldsPlainText) {
  struct Case {
    std::string stored;
    std::string text;
    std::vector<std::string> sounds = {};
  };
  const Case cases[] = {
      {"<b>p&atilde;o</b><br>o p&#227;o&#x21;", "pão o pão!"},
      {"<div>um</div><div>dois</div><p>tr&ecirc;s</p><ul><li>a</li><li>b</li></ul>", "um dois três a b"},
      {"ca<i>s</i>a", "casa"},
      {"<script>alert('x')</script>vis<STYLE>p{}</STYLE>to", "visto"},
      {"a <!-- hidden --> b", "a b"},
      {"&amp;&lt;&gt;&quot;&apos;&#39;", "&<>\"''"},
      {"&Aacute;&Ccedil;&Otilde;&szlig;&yuml;&iexcl;", "ÁÇÕßÿ¡"},
      {"x&nbsp;y", "x\u00a0y"},
      {"&#0;&#xD800;&#x110000;&#99999999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&bogus; &amp &#; &#xZZ; AT&T", "&bogus; &amp &#; &#xZZ; AT&T"},
      {"  lots \t of\n\n  space  ", "lots of space"},
      {"2 < 3 and 4 > 1", "2 < 3 and 4 > 1"},
      {"bad \xff byte \xc3", "bad \uFFFD byte \uFFFD"},
      {"unfinished <b", "unfinished"},
      {"ol\xc3\xa1 [sound:ola.mp3] e [sound:adeus.mp3]", "olá e", {"ola.mp3", "adeus.mp3"}},
      {"[sound:] [sound:open", "[sound:open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const FieldText result = fieldText(c.stored);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.sounds, c.sounds);
  }
}
