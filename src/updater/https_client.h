#pragma once
// HTTPS GET with libcurl: HTTPS only (redirects too), server certificate and host name checked,
// answers limited in size. Blocking; meant for a worker thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updater/outcome.h"

namespace lexivo::updater {

struct HttpsOptions {
  std::string caFile;  // the only trusted CA when set (test builds); otherwise the system's store
  std::string userAgent;
  std::size_t maxBodyBytes = 1 << 20;
  long connectTimeoutSeconds = 30;
  long stallTimeoutSeconds = 60;                 // give up when nothing arrives for this long
  const std::atomic<bool>* cancelled = nullptr;  // when set and true, the transfer stops soon
};

struct HttpsRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpsResponse {
  long status = 0;
  std::string body;  // only kept for answers between 200 and 299
};

// Follows the body of a successful answer as it arrives.
struct BodyObserver {
  std::function<void(std::optional<std::uint64_t> contentLength)> started;  // once, before any piece
  std::function<void(std::size_t length)> piece;
};

// A network or TLS failure, a refused address or an oversized answer fails with its text; any
// HTTP status is a response.
Outcome<HttpsResponse> httpsGet(const HttpsRequest& request, const HttpsOptions& options,
                                const BodyObserver* observer = nullptr);

}  // namespace lexivo::updater
