// Whatever an update server answers (the answer is outside data from the network) must be read as a
// release description or refused with a text: never a crash, never a stack run out by nesting or by
// a long field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/release.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto release = lexivo::updater::parseReleaseDescription(body);
  if (release.ok()) {
    // What the check hands on must survive being copied and written out again.
    nlohmann::json copy = release.value().raw;
    (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    (void)lexivo::updater::chooseDownload(copy, {"linux-x86_64-bin", "linux-x86_64"});
  } else if (release.error().empty()) {
    std::abort();
  }
  (void)lexivo::updater::normalizeRfc3339(body);
  return 0;
}
