#pragma once
// Test fixtures of the update service: temporary folders, minisign keys and signatures made with
// the minisign command, gzip-compressed tar archives, and a loopback HTTPS server (openssl s_server)
// with a CA made when the test runs.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace lexivo::testing {

namespace fs = std::filesystem;

// A fresh folder under the temporary directory, removed at the end of the test.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs a command line through the shell (paths in it are our own); fails the test when it fails.
void runOrFail(const std::string& command);

std::string readFile(const fs::path& file);
void writeFile(const fs::path& file, const std::string& bytes);
std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);

struct MinisignKey {
  fs::path publicFile;
  fs::path secretFile;
  std::string publicKey;  // Base64 of the public-key file, as the program is configured with it
};
MinisignKey makeMinisignKey(const fs::path& folder, const std::string& name);
// Base64 of the signature file for `file`, as a release description carries it; `comment` is the
// signed trusted comment, by default the one the release script writes for 0.2.0 on x86_64.
std::string signFile(const MinisignKey& key, const fs::path& file, bool legacy = false,
                     const std::string& comment = "lexivo 0.2.0 linux-x86_64");

struct ArchiveEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo } kind = Kind::File;
  std::string path;
  std::string content;  // a file's bytes, or a link's target
  int mode = 0644;
  std::int64_t declaredSize = -1;  // a file's size in its header; -1: the content's size
};
std::string makeTarGz(const std::vector<ArchiveEntry>& entries);

// openssl s_server in its -HTTP mode: every request path names a file under `root()` that holds the
// whole answer, status line and headers included.
class LoopbackHttpsServer {
 public:
  // `hostNames`: the subject names of the server certificate (DNS:... or IP:...).
  explicit LoopbackHttpsServer(const fs::path& folder, const std::string& hostNames = "IP:127.0.0.1");
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  const fs::path& caFile() const { return caFile_; }
  std::string url(const std::string& path) const;
  // Answers GET `path` with `status` (e.g. "200 OK"), the body, and `extraHeaders` lines.
  void serve(const std::string& path, const std::string& status, const std::string& body,
             const std::string& extraHeaders = "");

 private:
  fs::path root_;
  fs::path caFile_;
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  int port_ = 0;
};

}  // namespace lexivo::testing
