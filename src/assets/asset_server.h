#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/file_table.h"
#include "assets/security_policy.h"

namespace lexivo::assets {

struct AssetResponse {
  int status = 200;
  std::string contentType;
  std::string securityPolicy;  // the Content-Security-Policy header; empty: none
  std::vector<std::uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the content type and the policy
};

// The bytes of a recording the learner imported, by its name in the data folder's media folder.
using MediaLookup = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name)>;

// The bytes of a spoken text in the speech cache, by its cache name.
using SpeechLookup = MediaLookup;

// Answers page-scheme requests from the file table, those under `media/` from the learner's
// imported recordings and those under `speech/` from the spoken texts. Documents and worker scripts
// carry their policy. Stateless: safe to call from any thread.
class AssetServer {
 public:
  AssetServer(const FileTable& table, std::string origin, MediaLookup media = {}, SecurityPolicies policies = {},
              SpeechLookup speech = {})
      : table_(table),
        origin_(std::move(origin)),
        media_(std::move(media)),
        policies_(policies),
        speech_(std::move(speech)) {}

  AssetResponse serve(std::string_view url) const;
  const std::string& origin() const { return origin_; }

 private:
  const FileTable& table_;
  std::string origin_;
  MediaLookup media_;
  SecurityPolicies policies_;
  SpeechLookup speech_;
};

// The fixed prefix of the imported recordings' addresses.
inline constexpr std::string_view kMediaPrefix = "media/";
// The fixed prefix of spoken texts' addresses; what follows it is a speech cache name.
inline constexpr std::string_view kSpeechPrefix = "speech/";

}  // namespace lexivo::assets
