/*
 * check tries the configured endpoints in order until one yields a release description. When that
 * release is newer than the running version, check records it and its chosen download under a new
 * numeric handle. downloadAndInstall takes that handle and fetches the archive while emitting
 * progress events. It then hands the archive to install, which verifies the signature and the
 * signed trusted comment before it unpacks into a temporary folder and installs the program file.
 * pending_ and nextRid_ are shared between threads under mutex_, installing_ serialises
 * installations, and every HTTPS request watches cancelled_.
 */
#include "updater/update_service.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <span>

#include "updater/endpoint.h"
#include "updater/https_client.h"
#include "updater/minisign.h"
#include "updater/signed_release.h"
#include "updater/temp_folder.h"

namespace lexivo::updater {

namespace {

using nlohmann::json;

constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";

// Compares byte by byte without regard to ASCII case, so "accept" or "ACCEPT" also counts as an
// Accept header. Names of different length never match.
bool sameHeaderName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// An absent value becomes JSON null, not an empty string.
json optionalJson(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

}  // namespace

json UpdateInfo::toJson() const {
  return {{"rid", rid},
          {"currentVersion", currentVersion},
          {"version", version},
          {"date", optionalJson(date)},
          {"body", optionalJson(body)},
          {"rawJson", rawJson}};
}

json DownloadEvent::toJson() const {
  switch (kind) {
    case Kind::Started:
      return {{"event", "Started"},
              {"data", {{"contentLength", contentLength ? json(*contentLength) : json(nullptr)}}}};
    case Kind::Progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", chunkLength}}}};
    case Kind::Finished:
      break;
  }
  // Finished leaves the switch and gets this reply, which has no data field.
  return {{"event", "Finished"}};
}

// Every endpoint is checked before the version is parsed. The parsed version is kept as current_,
// and check compares each offered release against it.
Outcome<std::unique_ptr<UpdateService>> UpdateService::create(ServiceOptions options) {
  for (const auto& endpoint : options.settings.endpoints) {
    if (auto refused = requireSecureEndpoint(endpoint))
      return Outcome<std::unique_ptr<UpdateService>>::failure(*refused);
  }
  auto current = parseSemVer(options.settings.currentVersion);
  if (!current) {
    return Outcome<std::unique_ptr<UpdateService>>::failure(
        "the program's version \"" + options.settings.currentVersion + "\" is not a semantic version");
  }
  return Outcome<std::unique_ptr<UpdateService>>::success(
      std::unique_ptr<UpdateService>(new UpdateService(std::move(options), std::move(*current))));
}

Outcome<std::optional<UpdateInfo>> UpdateService::check(const CheckRequest& request) {
  using Result = Outcome<std::optional<UpdateInfo>>;
  HttpsOptions http{options_.settings.caFile, "lexivo-updater/" + options_.settings.currentVersion,
                    options_.limits.maxReleaseBytes};
  http.cancelled = &cancelled_;
  std::vector<std::pair<std::string, std::string>> headers = request.headers;
  const bool callerAccept =
      std::any_of(headers.begin(), headers.end(), [](const auto& h) { return sameHeaderName(h.first, "Accept"); });
  // The JSON Accept header is added only when the caller sent no Accept header of its own.
  if (!callerAccept) headers.emplace_back("Accept", "application/json");

  std::optional<ReleaseDescription> release;
  std::string lastFailure;  // of the endpoint tried last, when it failed outright
  for (const auto& endpoint : options_.settings.endpoints) {
    const std::string url = expandEndpoint(endpoint, options_.settings.currentVersion, options_.platform);
    auto response = httpsGet({url, headers}, http);
    // This is cleared for each endpoint. An endpoint that answers outside 2xx sets no reason, so
    // it wipes an earlier failure. For example, a connection error followed by a 404 ends in
    // kNoValidRelease.
    lastFailure.clear();
    if (!response.ok()) {
      lastFailure = response.error();
      continue;
    }
    // A 204 from any endpoint ends the search at once as "no update", and the remaining endpoints
    // are not tried.
    if (response.value().status == 204) return Result::success(std::nullopt);
    if (response.value().status < 200 || response.value().status > 299) continue;
    auto parsed = parseReleaseDescription(response.value().body);
    if (!parsed.ok()) {
      lastFailure = parsed.error();
      continue;
    }
    release = std::move(parsed.value());
    break;
  }
  if (!release) return Result::failure(lastFailure.empty() ? std::string(kNoValidRelease) : lastFailure);
  // An equal or older release is no update; for example, current 1.4.0 against offered 1.4.0 gives
  // nothing.
  if (compareSemVer(release->version, current_) <= 0) return Result::success(std::nullopt);

  // The download is picked from the raw release JSON by this platform's keys. If no download fits,
  // the whole check fails.
  auto source = chooseDownload(release->raw, options_.platform.releaseKeys());
  if (!source.ok()) return Result::failure(source.error());

  // The lock is taken only after all network work, so concurrent checks do not wait on each
  // other's requests. Each success gets the next handle and a Pending entry, which stays until an
  // install succeeds.
  std::lock_guard lock(mutex_);
  UpdateInfo info{
      nextRid_++,  options_.settings.currentVersion, release->version.text(), release->pubDate, release->notes,
      release->raw};
  pending_[info.rid] = Pending{info, source.value()};
  return Result::success(std::move(info));
}

std::optional<UpdateService::Pending> UpdateService::pending(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto found = pending_.find(rid);
  if (found == pending_.end()) return std::nullopt;
  // Returns a copy, so the caller can use it after the lock is released.
  return found->second;
}

Failure UpdateService::downloadAndInstall(std::uint32_t rid, const DownloadEventSink& onEvent) {
  const auto update = pending(rid);
  if (!update) return "there is no pending update with the handle " + std::to_string(rid);
  // A second installation waits here until the one under way has finished.
  std::lock_guard installing(installing_);

  HttpsOptions http{options_.settings.caFile, "lexivo-updater/" + options_.settings.currentVersion,
                    options_.limits.maxDownloadBytes};
  http.cancelled = &cancelled_;
  const auto emit = [&](DownloadEvent event) {
    if (onEvent) onEvent(event);
  };
  BodyObserver observer{
      [&](std::optional<std::uint64_t> length) {
        emit({DownloadEvent::Kind::Started, length, 0});
      },
      [&](std::size_t length) {
        emit({DownloadEvent::Kind::Progress, std::nullopt, length});
      },
  };
  // The whole archive arrives as the response body, with maxDownloadBytes passed as the request's
  // limit. The observer turns the announced length and each received chunk into Started and
  // Progress events.
  auto response = httpsGet({update->source.url, {{"Accept", "application/octet-stream"}}}, http, &observer);
  if (!response.ok()) return response.error();
  const long status = response.value().status;
  if (status < 200 || status > 299) return "Download request failed with status: " + std::to_string(status);
  // Finished is sent only after a 2xx reply and before verification, so it marks the end of the
  // transfer, not of the installation.
  emit({DownloadEvent::Kind::Finished, std::nullopt, 0});

  // A program on its way out does not start replacing itself.
  if (cancelled_) return std::string("the update service was stopped");
  // On failure the pending entry is kept, so the same handle can be tried again.
  if (auto failure = install(response.value().body, update->source.signature, update->info.version)) return failure;
  std::lock_guard lock(mutex_);
  pending_.erase(rid);
  return std::nullopt;
}

Failure UpdateService::install(const std::string& archive, const std::string& signature, const std::string& version) {
  // This view is used both for verifying and for unpacking, so the bytes unpacked are the bytes
  // the signature was checked over.
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(archive.data()), archive.size());
  // Nothing of the archive touches the disk before its signature holds, for the version offered.
  auto verified = verifyMinisign(options_.settings.publicKey, signature, bytes);
  if (!verified.ok()) return verified.error();
  const auto offered = parseSemVer(version);
  if (!offered) return "the offered version \"" + version + "\" is not a semantic version";
  // verified.value() is the signed trusted comment. For example, an archive signed as 1.3.0 but
  // offered as 1.4.0 is refused here.
  if (auto refused = checkSignedRelease(verified.value(), *offered, options_.platform)) return refused;

  std::string error;
  auto folder = TempFolder::create("lexivo-update-", error);
  if (!folder) return error;
  // The folder and everything unpacked into it are removed when folder leaves scope, after
  // installExecutable has returned.
  if (auto failure = unpackTarGz(bytes, folder->path(), options_.limits.unpack)) return failure;
  const auto program = folder->path() / options_.programName;
  struct stat info;
  // lstat does not follow links, so a symlink carrying the program's name fails the S_ISREG test
  // and is not installed.
  if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return "the update archive holds no program file `" + options_.programName + "`";
  }
  return installExecutable(program, options_.install);
}

}  // namespace lexivo::updater
