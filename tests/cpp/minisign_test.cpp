// The signature check against signatures made with the minisign command itself.
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "support/update_fixtures.h"

using namespace lexivo::testing;
using lexivo::updater::verifyMinisign;

namespace {

// Each test gets a fresh archive to sign and two keys, so that a signature made with one key can
// be checked against the other.
class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(archive, "the release archive\n");
    key = makeMinisignKey(folder.path(), "release");
    otherKey = makeMinisignKey(folder.path(), "other");
  }

  // Checks the signature against the archive as it is on disk.
  std::optional<std::string> verify(const std::string& publicKey, const std::string& signature) {
    return verify(publicKey, signature, readFile(archive));
  }
  std::optional<std::string> verify(const std::string& publicKey, const std::string& signature,
                                    const std::string& data) {
    // The bytes are passed as unsigned chars. Success becomes nullopt and a failure becomes its
    // error text, so the tests can compare plain optional strings.
    auto verified = verifyMinisign(publicKey, signature,
                                   std::span(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    if (verified.ok()) return std::nullopt;
    return verified.error();
  }

  ScratchFolder folder{"minisign"};
  fs::path archive = folder / "lexivo.tar.gz";
  // Keys made in SetUp under the names release and other.
  MinisignKey key, otherKey;
};

// The signature file with one of its lines replaced.
std::string withLine(const std::string& signatureBase64, std::size_t index, const std::string& line) {
  // Decodes the signature file and splits it at each newline. A trailing newline adds no empty
  // line, so "a\nb\n" gives {"a","b"}.
  const auto bytes = unbase64(signatureBase64);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    lines.push_back(bytes.substr(start, end - start));
    // When find returns npos, substr takes the rest of the text and start jumps to the end, which
    // ends the loop.
    start = end == std::string::npos ? bytes.size() : end + 1;
  }
  // at() throws when the index is out of range. Every line gets its newline back, so the file
  // round-trips whenever it ended with one.
  lines.at(index) = line;
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return base64(text);
}

}  // namespace

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  EXPECT_EQ(verify(key.publicKey, signFile(key, archive)), std::nullopt);
  // The default signature is the prehashed kind; passing true makes the legacy kind, and both must
  // be accepted.
  EXPECT_EQ(verify(key.publicKey, signFile(key, archive, /*legacy=*/true)), std::nullopt);
  // The key line alone, without its comment line, is the same key.
  const std::string pub = readFile(key.publicFile);
  // Takes the second line of the public key file: the text between the first and second newline,
  // so "c\nK\n" gives "K".
  const std::string keyLine = pub.substr(pub.find('\n') + 1, pub.find('\n', pub.find('\n') + 1) - pub.find('\n') - 1);
  EXPECT_EQ(verify(keyLine, signFile(key, archive)), std::nullopt);
}

TEST_F(Minisign, GivesTheSignedTrustedComment) {
  const std::string data = readFile(archive);
  // The fourth argument becomes the trusted comment, and a successful verification returns it as
  // its value.
  auto verified = verifyMinisign(key.publicKey, signFile(key, archive, false, "lexivo 1.2.3 linux-aarch64"),
                                 std::span(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
  ASSERT_TRUE(verified.ok()) << verified.error();
  EXPECT_EQ(verified.value(), "lexivo 1.2.3 linux-aarch64");
}

TEST_F(Minisign, RefusesEveryMismatchAndWhatCannotBeDecoded) {
  const std::string good = signFile(key, archive);
  const std::string legacy = signFile(key, archive, true);
  struct Case {
    const char* what;
    std::optional<std::string> outcome;
    const char* error;
  };
  // Each verify runs while the array is built, and each case stores its outcome for the comparison
  // below.
  const Case cases[] = {
      {"tampered archive", verify(key.publicKey, good, readFile(archive) + "x"),
       "the update's signature does not match the downloaded file"},
      {"tampered archive, legacy signature", verify(key.publicKey, legacy, "The release archive\n"),
       "the update's signature does not match the downloaded file"},
      {"another key", verify(otherKey.publicKey, good), "the update was signed with another key"},
      {"empty key", verify("", good), "no public key is configured for updates"},
      {"key that is no Base64", verify("not*base64", good), "the configured update public key could not be decoded"},
      {"key file without a key", verify(base64("untrusted comment: x\nabc\n"), good),
       "the configured update public key could not be decoded"},
      {"malformed signature", verify(key.publicKey, base64("untrusted comment: x\nRWQ=\n")),
       "the update's signature could not be decoded"},
      {"signature that is no Base64", verify(key.publicKey, "%%%"), "the update's signature could not be decoded"},
      {"swapped trusted comment", verify(key.publicKey, withLine(good, 2, "trusted comment: lexivo 9.9.9")),
       "the update signature's trusted comment does not match its signature"},
  };
  // A verification that passes gives nullopt, which never equals the expected error, so a case
  // that is accepted fails just as a wrong message does.
  for (const auto& c : cases) EXPECT_EQ(c.outcome, std::optional<std::string>(c.error)) << c.what;
}
