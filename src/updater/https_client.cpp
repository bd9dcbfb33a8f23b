/*
 * Performs one blocking HTTPS GET through libcurl and returns the status and, for 2xx answers
 * only, the body. httpsGet sets up a handle that allows HTTPS alone, including on redirects, and
 * checks the peer certificate and host name. It points both libcurl callbacks at one Transfer on
 * its own stack: onBody fills the body, enforces the size limit and tells the optional
 * BodyObserver, and onProgress polls the cancel flag. After the transfer, the flags that onBody
 * left behind decide which failure text is returned, if any.
 */
#include "updater/https_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "updater/endpoint.h"

namespace lexivo::updater {

namespace {

// One deleter type for both owned curl resources, picked by overload: easy handles go to
// curl_easy_cleanup and header lists to curl_slist_free_all.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State shared by the write and progress callbacks for one httpsGet call. The pointers borrow from
// httpsGet's arguments and locals, so they are valid only while curl_easy_perform runs. The flags
// tell httpsGet afterwards why the body callback stopped the transfer.
struct Transfer {
  CURL* handle = nullptr;
  const HttpsOptions* options = nullptr;
  const BodyObserver* observer = nullptr;
  std::string body;
  bool started = false;
  bool tooLarge = false;
  bool refusedStatus = false;
};

bool isSuccess(long status) {
  return status >= 200 && status <= 299;
}

// Reports the start at most once, guarded by `started`. The first body piece calls it, and
// httpsGet calls it again for an empty 2xx body, so the observer hears `started` exactly once in
// either case.
void announceStart(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  if (!transfer.observer || !transfer.observer->started) return;
  curl_off_t length = -1;
  // A length of -1 means the server sent no Content-Length, and it is passed on as nullopt.
  curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.observer->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  long status = 0;
  // The status is read per piece because, while redirects are followed, earlier pieces can belong
  // to a 3xx answer.
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300 && status <= 399) return length;  // the body of a redirect being followed
  if (!isSuccess(status)) {
    transfer.refusedStatus = true;
    return CURL_WRITEFUNC_ERROR;  // the body of a failed answer is of no use
  }
  // The limit covers the sum of all pieces. For example, with the default 1048576 bytes, 1048000
  // already held plus a 1000-byte piece makes 1049000, so the piece is refused and nothing past
  // the limit is kept.
  if (transfer.body.size() + length > transfer.options->maxBodyBytes) {
    transfer.tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Announced only here, after the status and size checks, so the observer never sees a start for
  // a refused or oversized answer.
  announceStart(transfer);
  transfer.body.append(data, length);
  if (transfer.observer && transfer.observer->piece) transfer.observer->piece(length);
  return length;
}

// Called by curl about once a second, and on every piece: a transfer of a program that is shutting
// down stops here instead of holding its worker until the server gives up.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes curl abort with CURLE_ABORTED_BY_CALLBACK, which httpsGet reports as
  // the service being stopped.
  const auto& transfer = *static_cast<Transfer*>(user);
  return transfer.options->cancelled && transfer.options->cancelled->load() ? 1 : 0;
}

void initialiseOnce() {
  static std::once_flag once;
  // curl_global_init must not run concurrently with other curl calls, and call_once makes the
  // first caller on any thread do it once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Outcome<HttpsResponse> httpsGet(const HttpsRequest& request, const HttpsOptions& options,
                                const BodyObserver* observer) {
  if (requireSecureEndpoint(request.url)) {
    return Outcome<HttpsResponse>::failure("refused to fetch " + request.url + ": only https addresses are used");
  }
  initialiseOnce();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return Outcome<HttpsResponse>::failure("the HTTP client could not be started");

  // The header list starts empty. Each append may return a new head, so ownership is handed from
  // the old pointer to the returned one without freeing the list.
  std::unique_ptr<curl_slist, CurlDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    curl_slist* appended = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (!appended) return Outcome<HttpsResponse>::failure("out of memory for the request headers");
    headers.release();
    headers.reset(appended);
  }

  Transfer transfer;
  transfer.handle = handle.get();
  transfer.options = &options;
  transfer.observer = observer;
  // curl writes its detailed error text here during the transfer. The buffer must outlive
  // curl_easy_perform, which it does as a local of this call.
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");  // no downgrade through a redirect
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!options.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-ups
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
  // Together with the next line, the transfer is aborted when fewer than 1 byte per second arrives
  // for stallTimeoutSeconds.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
  // This lets curl refuse early when a declared Content-Length is over the limit. onBody's own
  // count still covers answers without one.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  HttpsResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  // The size check comes first because onBody's refusal also surfaces as a write error, and it
  // must read as an oversized answer rather than a network failure.
  if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    return Outcome<HttpsResponse>::failure("the answer from " + request.url + " is larger than " +
                                           std::to_string(options.maxBodyBytes) + " bytes");
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return Outcome<HttpsResponse>::failure("the update service was stopped");
  // When onBody stopped the transfer over a non-2xx status, the write error is expected, and the
  // status is returned as an ordinary response with no body.
  if (code != CURLE_OK && !transfer.refusedStatus) {
    const std::string reason = errorText[0] ? errorText : curl_easy_strerror(code);
    return Outcome<HttpsResponse>::failure("error sending request for url (" + request.url + "): " + reason);
  }
  // Only a 2xx status keeps the collected body; any other status is returned with an empty body.
  if (isSuccess(response.status)) {
    announceStart(transfer);  // an empty body still starts and ends
    response.body = std::move(transfer.body);
  }
  return Outcome<HttpsResponse>::success(std::move(response));
}

}  // namespace lexivo::updater
