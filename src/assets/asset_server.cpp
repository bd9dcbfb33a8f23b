#include "assets/asset_server.h"

#include "assets/brotli_decode.h"
#include "assets/content_type.h"
#include "assets/request_path.h"

namespace lexivo::assets {

namespace {

AssetResponse missing(const std::string& path) {
  AssetResponse response;
  response.status = 500;
  response.contentType = "text/plain";
  const std::string text = "asset not found: " + path;
  response.body.assign(text.begin(), text.end());
  return response;
}

}  // namespace

AssetResponse AssetServer::serve(std::string_view url) const {
  const std::string path = requestPath(url, origin_);
  if (path.starts_with(kMediaPrefix)) {
    // The lookup refuses any name that is not one of the media folder's own plain names.
    auto bytes = media_ ? media_(std::string_view(path).substr(kMediaPrefix.size())) : std::nullopt;
    if (!bytes) return missing(path);
    // A recording came from a package: whatever its bytes look like, it is served as the audio its
    // name says, and the web view must not guess otherwise.
    AssetResponse response;
    response.contentType = std::string(audioContentTypeFor(path));
    response.body = std::move(*bytes);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return response;
  }
  if (path.starts_with(kSpeechPrefix)) {
    auto bytes = speech_ ? speech_(std::string_view(path).substr(kSpeechPrefix.size())) : std::nullopt;
    if (!bytes) return missing(path);
    // Only ever WAV made here: said outright, and never sniffed into anything else.
    AssetResponse response;
    response.contentType = "audio/wav";
    response.headers = {{"X-Content-Type-Options", "nosniff"}};
    response.body = std::move(*bytes);
    return response;
  }
  const std::string key = "/" + path;
  // No fall-back beyond these three: a missing file must stay missing, as the page probes for files.
  std::string found = key;
  auto stored = table_.find(found);
  if (!stored) stored = table_.find(found = key + ".html");
  if (!stored) stored = table_.find(found = key + "/index.html");
  if (!stored) return missing(path);

  auto bytes = brotliDecode(stored->compressed, stored->size);
  if (!bytes) return missing(path);

  AssetResponse response;
  response.contentType = std::string(contentTypeFor(path, *bytes));
  response.securityPolicy = std::string(securityPolicyFor(found, policies_));
  response.body = std::move(*bytes);
  return response;
}

}  // namespace lexivo::assets
