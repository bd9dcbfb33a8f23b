// Any URL must resolve to a path without crashing, and that path must be valid UTF-8 that the
// missing-file answer can carry. ("//" resolves to the empty path, which is then simply missing.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/content_type.h"
#include "assets/request_path.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const std::string path = lexivo::assets::requestPath(url, "lexivo://localhost");
  if (!lexivo::text::isValidUtf8(path)) std::abort();
  (void)lexivo::assets::contentTypeFor(path, std::span<const unsigned char>(data, size));
  const std::string repaired = lexivo::text::toValidUtf8(url);
  if (!lexivo::text::isValidUtf8(repaired)) std::abort();
  return 0;
}
