#pragma once
// The minisign signature check of a downloaded archive (Ed25519; the prehashed "ED" form over the
// BLAKE2b-512 hash of the file and the legacy "Ed" form over the file itself). The trusted
// comment's global signature is checked too, so the comment cannot be swapped.
#include <span>
#include <string>
#include <string_view>

#include "updater/outcome.h"

namespace lexivo::updater {

// `publicKey`: Base64 of a minisign public-key file (its comment line and key line); the Base64 key
// line alone is accepted as well. `signature`: Base64 of a minisign signature file. The signed
// trusted comment on success (what the signer says the file is); the reason when the key or the
// signature cannot be decoded or does not match `data`.
Outcome<std::string> verifyMinisign(std::string_view publicKey, std::string_view signature,
                                    std::span<const unsigned char> data);

}  // namespace lexivo::updater
