/*
 * Checks a minisign signature against a downloaded file with libsodium's Ed25519 and returns the
 * signed trusted comment. Both the configured key and the signature file arrive as Base64 of the
 * minisign text files. decodeBase64 and lines unwrap that text, keyFromLine and decodeSignature
 * cut the fixed-size binary fields out of it, and verifyMinisign compares the key ids and then
 * checks two signatures: one over the file, or its hash for the prehashed form, and a global one
 * over the signature plus the trusted comment.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace lexivo::updater {

namespace {

// Binary layouts: a key line is 2 algorithm bytes, 8 key-id bytes and the 32-byte Ed25519 key, 42
// bytes in all; a signature line is 2 + 8 + 64 = 74 bytes.
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kKeyBytes = crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> keyId;
  std::array<unsigned char, kKeyBytes> key;
};

struct Signature {
  bool prehashed = false;
  std::array<unsigned char, kKeyIdBytes> keyId;
  std::array<unsigned char, kSignatureBytes> signature;
  std::string trustedComment;
  std::array<unsigned char, kSignatureBytes> globalSignature;
};

// Whitespace is skipped while decoding, and the output buffer of text.size() bytes is always large
// enough because Base64 decodes to fewer bytes than its text. The decode is refused unless `end`
// reaches the end of the input, so trailing characters that are not Base64 are not silently
// dropped.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text) {
  std::vector<unsigned char> out(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Splits on '\n' and drops one trailing '\r' per line. A final newline adds no empty line, because
// the loop stops once the text is used up.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::optional<PublicKey> keyFromLine(const std::vector<unsigned char>& bytes) {
  // Only the "Ed" algorithm tag is a key; anything of another length or tag yields nothing.
  if (bytes.size() != kAlgorithmBytes + kKeyIdBytes + kKeyBytes || bytes[0] != 'E' || bytes[1] != 'd') {
    return std::nullopt;
  }
  PublicKey key;
  std::memcpy(key.keyId.data(), bytes.data() + kAlgorithmBytes, kKeyIdBytes);
  std::memcpy(key.key.data(), bytes.data() + kAlgorithmBytes + kKeyIdBytes, kKeyBytes);
  return key;
}

std::optional<PublicKey> decodePublicKey(std::string_view base64) {
  auto decoded = decodeBase64(base64);
  if (!decoded) return std::nullopt;
  // First tries the input as a bare key line. Otherwise it treats the decoded bytes as a key file
  // and uses the first non-empty line that is not the untrusted comment, with no retry on later
  // lines.
  if (auto bare = keyFromLine(*decoded)) return bare;
  const std::string text(decoded->begin(), decoded->end());
  for (auto line : lines(text)) {
    if (line.empty() || line.starts_with(kUntrustedPrefix)) continue;
    auto bytes = decodeBase64(line);
    return bytes ? keyFromLine(*bytes) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<Signature> decodeSignature(std::string_view base64) {
  auto decoded = decodeBase64(base64);
  if (!decoded) return std::nullopt;
  const std::string text(decoded->begin(), decoded->end());
  const auto parts = lines(text);
  // Expected layout: untrusted comment, signature line, trusted comment, global signature line.
  // Lines past the fourth are ignored.
  if (parts.size() < 4 || !parts[0].starts_with(kUntrustedPrefix) || !parts[2].starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  auto main = decodeBase64(parts[1]);
  auto global = decodeBase64(parts[3]);
  if (!main || main->size() != kAlgorithmBytes + kKeyIdBytes + kSignatureBytes || !global ||
      global->size() != kSignatureBytes) {
    return std::nullopt;
  }
  Signature signature;
  const std::string algorithm(main->begin(), main->begin() + kAlgorithmBytes);
  // "ED" marks a signature over the BLAKE2b hash of the file, "Ed" a signature over the file
  // itself. Any other tag is refused.
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return std::nullopt;
  }
  std::memcpy(signature.keyId.data(), main->data() + kAlgorithmBytes, kKeyIdBytes);
  std::memcpy(signature.signature.data(), main->data() + kAlgorithmBytes + kKeyIdBytes, kSignatureBytes);
  signature.trustedComment = std::string(parts[2].substr(kTrustedPrefix.size()));
  std::memcpy(signature.globalSignature.data(), global->data(), kSignatureBytes);
  return signature;
}

}  // namespace

Outcome<std::string> verifyMinisign(std::string_view publicKey, std::string_view signatureText,
                                    std::span<const unsigned char> data) {
  using Result = Outcome<std::string>;
  // sodium_init returns 0 on its first success and 1 when already initialised, so only a negative
  // value fails and calling it on every check is harmless.
  if (sodium_init() < 0) return Result::failure("the signature library could not be initialised");
  // A key made only of whitespace counts as not configured and gets its own message, separate from
  // one that is present but cannot be decoded.
  if (publicKey.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return Result::failure("no public key is configured for updates");
  }
  const auto key = decodePublicKey(publicKey);
  if (!key) return Result::failure("the configured update public key could not be decoded");
  const auto signature = decodeSignature(signatureText);
  if (!signature) return Result::failure("the update's signature could not be decoded");
  if (signature->keyId != key->keyId) return Result::failure("the update was signed with another key");

  std::vector<unsigned char> hashed;
  std::span<const unsigned char> message = data;
  if (signature->prehashed) {
    hashed.resize(crypto_generichash_BYTES_MAX);
    // An unkeyed BLAKE2b hash of crypto_generichash_BYTES_MAX (64) bytes; the signature then
    // verifies over these 64 bytes instead of the file.
    crypto_generichash(hashed.data(), hashed.size(), data.data(), data.size(), nullptr, 0);
    message = hashed;
  }
  if (crypto_sign_verify_detached(signature->signature.data(), message.data(), message.size(), key->key.data()) != 0) {
    return Result::failure("the update's signature does not match the downloaded file");
  }

  // The global signature covers the 64 signature bytes followed by the trusted comment text.
  // Checking it ties the comment to this exact signature, so neither can be swapped.
  std::vector<unsigned char> global(signature->signature.begin(), signature->signature.end());
  global.insert(global.end(), signature->trustedComment.begin(), signature->trustedComment.end());
  if (crypto_sign_verify_detached(signature->globalSignature.data(), global.data(), global.size(), key->key.data()) !=
      0) {
    return Result::failure("the update signature's trusted comment does not match its signature");
  }
  return Result::success(signature->trustedComment);
}

}  // namespace lexivo::updater
