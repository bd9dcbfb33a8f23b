#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/file_table.h"
#include "assets/security_policy.h"

namespace lexivo::assets {

struct AssetResponse {
  int status = 200;
  std::string contentType;
  std::string securityPolicy;  // the Content-Security-Policy header; empty: none
  std::vector<std::uint8_t> body;
};

// The bytes of a recording the learner imported, by its name in the data folder's media folder.
using MediaLookup = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name)>;

// Answers page-scheme requests from the file table, and those under `media/` from the learner's
// imported recordings. Documents and worker scripts carry their policy. Stateless: safe to call from
// any thread.
class AssetServer {
 public:
  AssetServer(const FileTable& table, std::string origin, MediaLookup media = {}, SecurityPolicies policies = {})
      : table_(table), origin_(std::move(origin)), media_(std::move(media)), policies_(policies) {}

  AssetResponse serve(std::string_view url) const;
  const std::string& origin() const { return origin_; }

 private:
  const FileTable& table_;
  std::string origin_;
  MediaLookup media_;
  SecurityPolicies policies_;
};

// The fixed prefix of the imported recordings' addresses.
inline constexpr std::string_view kMediaPrefix = "media/";

}  // namespace lexivo::assets
