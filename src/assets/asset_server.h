#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/file_table.h"

namespace lexivo::assets {

struct AssetResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::uint8_t> body;
};

// Answers page-scheme requests from the file table. Stateless: safe to call from any thread.
class AssetServer {
 public:
  AssetServer(const FileTable& table, std::string origin) : table_(table), origin_(std::move(origin)) {}

  AssetResponse serve(std::string_view url) const;
  const std::string& origin() const { return origin_; }

 private:
  const FileTable& table_;
  std::string origin_;
};

}  // namespace lexivo::assets
