#pragma once
// The update service: asks the update server for a newer version, and downloads, verifies, unpacks
// and installs it. Its calls block; the shell runs them on worker threads. The pending updates are
// shared between those threads and guarded here.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updater/archive_unpack.h"
#include "updater/executable_install.h"
#include "updater/outcome.h"
#include "updater/platform.h"
#include "updater/release.h"
#include "updater/semver.h"

namespace lexivo::updater {

struct UpdateSettings {
  std::vector<std::string> endpoints;  // URL templates, tried in order
  std::string publicKey;               // Base64 of the minisign public-key file
  std::string currentVersion;
  std::string caFile;  // test builds only: the CA of a loopback server; empty: the system's store
};

struct ServiceLimits {
  std::size_t maxReleaseBytes = 1 << 20;
  std::size_t maxDownloadBytes = 256u << 20;
  UnpackLimits unpack;
};

struct ServiceOptions {
  UpdateSettings settings;
  Platform platform = currentPlatform();
  InstallOptions install;
  ServiceLimits limits;
  std::string programName = "lexivo";  // the file in the release archive that replaces the target
};

struct CheckRequest {
  std::vector<std::pair<std::string, std::string>> headers;  // extra request headers
};

struct UpdateInfo {
  std::uint32_t rid = 0;
  std::string currentVersion;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json rawJson;

  nlohmann::json toJson() const;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind;
  std::optional<std::uint64_t> contentLength;  // Started
  std::size_t chunkLength = 0;                 // Progress

  nlohmann::json toJson() const;
};
using DownloadEventSink = std::function<void(const DownloadEvent&)>;

class UpdateService {
 public:
  // Refuses an endpoint that does not use HTTPS, and a current version that is no semantic version.
  static Outcome<std::unique_ptr<UpdateService>> create(ServiceOptions options);

  // The newer version the server offers, kept under a new handle; nothing when there is none.
  Outcome<std::optional<UpdateInfo>> check(const CheckRequest& request);

  // Downloads the pending update `rid`, reporting to `onEvent` in order, verifies its signature,
  // unpacks it and installs it. Nothing is unpacked before the signature holds.
  Failure downloadAndInstall(std::uint32_t rid, const DownloadEventSink& onEvent);

  // From any thread: transfers under way stop soon and fail, and none starts any more. For a
  // program that is shutting down, so that its workers end before it does.
  void cancel() { cancelled_ = true; }

 private:
  struct Pending {
    UpdateInfo info;
    DownloadSource source;
  };

  UpdateService(ServiceOptions options, SemVer current) : options_(std::move(options)), current_(std::move(current)) {}
  std::optional<Pending> pending(std::uint32_t rid);
  Failure install(const std::string& archive, const std::string& signature, const std::string& version);

  ServiceOptions options_;
  SemVer current_;
  std::mutex mutex_;  // guards pending_ and nextRid_
  std::map<std::uint32_t, Pending> pending_;
  std::uint32_t nextRid_ = 1;
  std::mutex installing_;  // one installation at a time
  std::atomic<bool> cancelled_ = false;
};

}  // namespace lexivo::updater
