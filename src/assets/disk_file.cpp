/*
 * Reads a whole regular file into memory after checking its type and size through the non-throwing
 * filesystem calls; a failed check or a short read gives nothing rather than partial bytes.
 */
#include "assets/disk_file.h"

#include <fstream>

namespace lexivo::assets {

std::optional<std::vector<std::uint8_t>> readDiskFile(const std::filesystem::path& file, std::uintmax_t largest) {
  std::error_code code;
  if (!std::filesystem::is_regular_file(file, code)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, code);
  if (code || size > largest) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes(size);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

}  // namespace lexivo::assets
