// Any JSON a page could send as command arguments must decode to a value or to an error text,
// never crash; and a decoded value is what was sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;
  lexivo::commands::CommandArgs decoded("resize_window", args);
  auto width = decoded.u32("width");
  auto height = decoded.u32("height");
  if (!decoded.error() && (!width || !height)) std::abort();
  if (decoded.error() && decoded.error()->rfind("invalid args `", 0) != 0) std::abort();
  if (width && args["width"].get<std::uint64_t>() != *width) std::abort();

  lexivo::commands::CommandArgs text("data_file_write", args);
  auto contents = text.string("contents");
  auto keepAside = text.optionalBool("keepAside", false);
  if (contents && *contents != args["contents"].get<std::string>()) std::abort();
  if (keepAside && args.contains("keepAside") && args["keepAside"].is_boolean() &&
      *keepAside != args["keepAside"].get<bool>()) {
    std::abort();
  }
  return 0;
}
