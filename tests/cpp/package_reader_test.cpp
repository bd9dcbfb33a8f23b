// Reading shared flashcard packages: both generations, the text a card shows, and every kind of bad
// file refused with its own code before anything is used.
#include "packages/package_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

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
  // All descriptions go into one JSON file, so the script runs once. It writes i.apkg for the i-th
  // description, and those files are read back in order.
  ScratchFolder scratch("package");
  writeFile(scratch / "descriptions.json", json(descriptions).dump());
  runOrFail("/usr/bin/python3 '" + (kFixtures / "make_package.py").string() + "' '" +
            (scratch / "descriptions.json").string() + "' '" + scratch.path().string() + "'");
  std::vector<std::string> packages;
  for (std::size_t i = 0; i < descriptions.size(); ++i)
    packages.push_back(readFile(scratch / (std::to_string(i) + ".apkg")));
  return packages;
}

// Views the string's bytes as a span, with the default limits unless the case passes its own.
PackageResult readBytes(const std::string& bytes, const PackageLimits& limits = {}) {
  return readPackageBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), limits);
}

// On a refusal, this records a failure with the code and detail and returns a static empty
// Package. Later expectations then fail instead of the test reading an absent variant alternative.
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
  // Each type's id, name, cloze flag, field names and notes (their fields and chosen sound), in
  // the order the reader gives them.
  json types = json::array();
  for (const auto& type : package.noteTypes) {
    json notes = json::array();
    for (const auto& note : type.notes) notes.push_back({{"fields", note.fields}, {"sound", note.sound}});
    types.push_back(
        {{"id", type.id}, {"name", type.name}, {"cloze", type.cloze}, {"fields", type.fields}, {"notes", notes}});
  }
  return types;
}

// One description for every version: three types, four notes and two recordings. Note 3 has too
// few fields, note 5 too many, and note 9 names no type. Type 1003 has no notes. Note 7 names a
// missing recording before casa.mp3, and no note names unused.mp3.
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
  // Ids come out as decimal strings. Each note carries its fields as plain text and its sound, or
  // an empty string when it has none.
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
  // 1244 is the size of the one recording, and the leading RIFF shows that WAV data came through.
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
  // Both fixtures hold the same recording, so the newer package's decompressed bytes must equal
  // the older one's plain bytes.
  const auto older = readPackage(kFixtures / "older-generation.apkg");
  ASSERT_TRUE(std::holds_alternative<Package>(older));
  EXPECT_EQ(package.media.at("bom-dia.wav"), std::get<Package>(older).media.at("obrigado.wav"))
      << "the same recording, stored zstd-compressed here and plain there";
}

TEST(PackageReader, ReadsMadePackagesOfEveryGeneration) {
  // Derived from basicDescription. Note 3 comes before note 7, though it is described after it.
  // Note 3 is padded with an empty second field, and note 5 is cut to the cloze type's one field.
  // Note 9 and type 1003 are absent. Note 7's sound is casa.mp3, the one of its two sounds the
  // package holds.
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
    // The packages are in version order, so version v is at index v - 1.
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
  // Each case adds one hostile option for make_package.py to a basic package of the given version,
  // with the code the reader must answer.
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
       {{"drop", "collection.anki2"},
        {"zeros", {{"name", "collection.anki2"}, {"bytes", 2 << 20}}},
        {"lieAboutSize", "collection.anki2"}},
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
  // That is 1,048,576 bytes, half the 2 << 20 = 2,097,152 zero bytes both bombs unpack, so both
  // must stop here. The second declares one byte, so the check must count the bytes actually
  // unpacked.
  limits.maxUnpackedBytes = 1 << 20;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto result = readBytes(packages[i], limits);
    const auto* error = std::get_if<PackageError>(&result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, c.code) << error->detail;
    // The detail is compared only when the case sets one. Otherwise it is only printed with a
    // failure.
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
  // A path to no file is refused with the same code as bytes that are no zip.
  const auto missing = readPackage(kFixtures / "no-such-file.apkg");
  ASSERT_TRUE(std::holds_alternative<PackageError>(missing));
  EXPECT_EQ(std::get<PackageError>(missing).code, "not_a_package");
}

TEST(PackageReader, KeepsToEveryLimit) {
  struct Case {
    const char* limit;
    void (*set)(PackageLimits&);
  };
  // Each limit is set just below what the package needs: 3 note types against 2, Básico's 2 fields
  // against 1, four described notes against 3, and a 44-byte field against 43. A read time of 0 ms
  // is exceeded by any read.
  const Case cases[] = {
      {"maxPackageBytes", [](PackageLimits& l) { l.maxPackageBytes = 1000; }},
      {"maxEntries", [](PackageLimits& l) { l.maxEntries = 4; }},
      {"maxUnpackedBytes", [](PackageLimits& l) { l.maxUnpackedBytes = 20000; }},
      {"maxNotes", [](PackageLimits& l) { l.maxNotes = 3; }},
      {"maxFieldBytes", [](PackageLimits& l) { l.maxFieldBytes = 43; }},
      {"maxNoteTypes", [](PackageLimits& l) { l.maxNoteTypes = 2; }},
      {"maxFieldsPerNoteType", [](PackageLimits& l) { l.maxFieldsPerNoteType = 1; }},
      {"maxNoteTypeBytes", [](PackageLimits& l) { l.maxNoteTypeBytes = 5; }},
      {"maxReadTime", [](PackageLimits& l) { l.maxReadTime = std::chrono::milliseconds(0); }},
  };
  json description = basicDescription(3);
  // A field of 44 characters, one byte over the maxFieldBytes case's 43.
  description["notes"][0]["fields"][1] = std::string(44, 'x');
  const std::string bytes = makePackages({description})[0];
  const std::span data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // The same bytes pass under the defaults, so each refusal below comes from the one limit that
  // was changed.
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
  // Tags drop and block elements become spaces. Entities decode, script and style content and
  // comments vanish in any case, and whitespace collapses and is trimmed. Invalid code points and
  // bytes become U+FFFD, entities unknown or without a semicolon stay as written, lone < and >
  // outside a tag stay, and a tag left open at the end drops.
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
  // Each [sound:...] tag leaves the text and is listed in order in sounds. An empty one is
  // dropped, and an unclosed one stays as text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const FieldText result = fieldText(c.stored);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.sounds, c.sounds);
  }
}

TEST(PackageReader, LeavesOutARecordingLongerThanOneMayBeAndStopsWhenCancelled) {
  const auto packages = makePackages({basicDescription(1), basicDescription(3)});
  PackageLimits limits;
  // 5 bytes is under the 10 of casa-audio, so the recording is left out, and the note that named
  // it gets an empty sound rather than one the package no longer holds.
  limits.maxRecordingBytes = 5;
  for (const auto& bytes : packages) {
    const auto result = readBytes(bytes, limits);
    const Package& package = expectPackage(result);
    EXPECT_TRUE(package.media.empty());
    EXPECT_EQ(summary(package)[0]["notes"][1], json({{"fields", {"casa", "das Haus"}}, {"sound", ""}}));

    // The flag is set before the read starts, so in both generations the answer is cancelled
    // rather than a package.
    const std::atomic<bool> cancelled = true;
    const auto stopped =
        readPackageBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), {}, &cancelled);
    ASSERT_TRUE(std::holds_alternative<PackageError>(stopped));
    EXPECT_EQ(std::get<PackageError>(stopped).code, "cancelled");
  }
}

TEST(PackageReader, AnExceptionInTheReadIsAnAnswer) {
  // Throws the given value inside answerWithoutThrowing, to see what each kind of exception
  // becomes.
  const auto answer = [](auto thrown) { return answerWithoutThrowing([&]() -> PackageResult { throw thrown; }); };
  // Running out of memory becomes too_large, and any other exception, even an int, becomes
  // damaged. A normal result passes through.
  EXPECT_EQ(std::get<PackageError>(answer(std::bad_alloc())).code, "too_large");
  EXPECT_EQ(std::get<PackageError>(answer(std::runtime_error("odd"))).code, "damaged");
  EXPECT_EQ(std::get<PackageError>(answer(7)).code, "damaged");
  EXPECT_TRUE(std::holds_alternative<Package>(answerWithoutThrowing([] { return PackageResult(Package()); })));
}

// Each hostile package is read with the program's own limits in a process of its own (built without
// sanitizers), which reports its answer, its time and its peak memory; the table of them is printed.
TEST(PackageReader, HostilePackagesAreAnsweredWithinBoundedMemory) {
  struct Case {
    const char* what;
    int version;
    json hostile;
    std::string code;  // "package" where the package is read
    std::string detail = "";
  };
  // An answer of package means the probe read the file through. Both media list bombs are expected
  // to be read, while the 200 MB media name is damaged and the floods stop at their limits.
  const Case cases[] = {
      {"computed column: 20,000 notes of 60,000 characters",
       1,
       {{"computedFields", true}, {"extraNotes", {{"count", 20000}, {"mid", 1001}}}},
       "not_a_collection"},
      {"virtual table: notes in a full-text index", 3, {{"virtualNotes", true}}, "not_a_collection"},
      {"media list bomb, older kind: 3,000,000 entries", 1, {{"mediaListBomb", 3000000}}, "package"},
      {"media list bomb, older kind: a name of 200 MB", 1, {{"mediaNameBomb", 200000000}}, "damaged"},
      {"media list bomb, newer kind: 10,000,000 entries", 3, {{"mediaListBomb", 10000000}}, "package"},
      {"note type flood: 20,000 note types", 3, {{"noteTypeFlood", 20000}}, "too_large", "maxNoteTypes"},
      {"field flood: 5,000 fields, 20,000 notes",
       3,
       {{"fieldFlood", 5000}, {"extraNotes", {{"count", 20000}, {"mid", 1001}}}},
       "too_large",
       "maxFieldsPerNoteType"},
      {"deep JSON: note types nested 1,000,000 deep", 1, {{"deepModels", 1000000}}, "not_a_collection"},
      {"zip entry flood: 200,000 central directory records", 2, {{"entryFlood", 200000}}, "too_large", "maxEntries"},
      // Not a fault: the largest the budget lets one entry be, to show what that costs.
      {"collection bomb: 500 MB of zeros",
       1,
       {{"drop", "collection.anki2"}, {"zeros", {{"name", "collection.anki2"}, {"bytes", 500 << 20}}}},
       "not_a_collection"},
  };
  std::vector<json> descriptions;
  for (const auto& c : cases) {
    descriptions.push_back(basicDescription(c.version));
    descriptions.back()["hostile"] = c.hostile;
  }
  // The probe reads each package by path, so the files are written here and kept on disk instead
  // of going through makePackages, which returns bytes.
  ScratchFolder scratch("hostile");
  writeFile(scratch / "descriptions.json", json(descriptions).dump());
  runOrFail("/usr/bin/python3 '" + (kFixtures / "make_package.py").string() + "' '" +
            (scratch / "descriptions.json").string() + "' '" + scratch.path().string() + "'");
  // The bound on each probe's peak memory, in MiB.
  constexpr double kPeakMiB = 600;
  std::printf("hostile package | answer | peak MiB | seconds\n");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // A read that never ends is a failure too: the deadline is a minute.
    const std::string command = "timeout 90 '" + std::string(LEXIVO_PACKAGE_PROBE) + "' '" +
                                (scratch / (std::to_string(i) + ".apkg")).string() + "'";
    // The probe prints one JSON answer: its code, an optional detail, peakKiB and seconds.
    FILE* probe = popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    std::string output;
    char buffer[4096];
    while (const std::size_t read = fread(buffer, 1, sizeof buffer, probe)) output.append(buffer, read);
    const int status = pclose(probe);
    // A crash, a timeout and a refusal by the probe itself all give a non-zero status. The output
    // is shown to tell them apart.
    ASSERT_EQ(status, 0) << "the probe ended with status " << status << ": " << output;
    const json answer = json::parse(output);
    // Dividing by 1024 gives MiB: 614,400 KiB is 600 MiB, which already fails the bound.
    const double peakMiB = answer["peakKiB"].get<double>() / 1024;
    // value() with a default prints nothing for answers without a detail.
    std::printf("%s | %s %s | %.0f | %.2f\n", c.what, answer["code"].get<std::string>().c_str(),
                answer.value("detail", "").c_str(), peakMiB, answer["seconds"].get<double>());
    EXPECT_EQ(answer["code"], c.code) << answer.dump();
    if (!c.detail.empty()) {
      EXPECT_EQ(answer["detail"], c.detail);
    }
    EXPECT_LT(peakMiB, kPeakMiB);
  }
  // Flushes the printed table out of stdout's buffer at the end of the test.
  std::fflush(stdout);
}
