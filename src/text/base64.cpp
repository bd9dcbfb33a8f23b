/*
 * Encodes bytes as padded standard base64 with libsodium.
 */
#include "text/base64.h"

#include <sodium.h>

namespace lexivo::text {

std::string base64Of(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The buffer length counts a terminating zero. For 3 bytes it is 5, and the cut at the zero
  // leaves the 4 characters.
  text.resize(text.find('\0'));
  return text;
}

}  // namespace lexivo::text
