/*
 * Replaces the installed executable by copying the new file to a temporary file beside it and
 * renaming that over the target. The copy's BLAKE2b-512 hash is checked while copying when an
 * expected hash is given. installExecutable first tries replaceExecutable directly. Only on EACCES
 * or EPERM does it hash the new file and start this program's helper mode through the privileged
 * runner, passing the hash so runInstallHelper refuses a file that changed since. runWithPkexec is
 * the default runner.
 */
#include "updater/executable_install.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <system_error>

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace lexivo::updater {

namespace {

namespace fs = std::filesystem;

// closeNow lets the staged file be closed before the rename, with its result checked.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int closeNow() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

std::string osText(int error) {
  return std::system_category().message(error);
}

// permissionDenied is set only for EACCES and EPERM, the cases where installExecutable tries the
// privileged route.
ReplaceError failure(int error, const std::string& what) {
  return {error == EACCES || error == EPERM, what + ": " + osText(error)};
}

std::string toHex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

// Continues after partial writes and retries EINTR. On failure, errno is left for the caller.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies `from` into `to` and returns the hash of the bytes written, or the errno.
std::optional<std::string> copyAndHash(int from, int to, int& error) {
  // sodium_init is safe to repeat and returns 1 when already done, which passes this check.
  if (sodium_init() < 0) {
    error = EIO;
    return std::nullopt;
  }
  crypto_generichash_state state;
  // Unkeyed, with a 64-byte output, giving 128 hex digits at the end.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::array<char, 64 * 1024> buffer;
  while (true) {
    const ssize_t read = ::read(from, buffer.data(), buffer.size());
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      error = errno;
      return std::nullopt;
    }
    if (read == 0) break;
    // The hashed bytes are exactly the bytes written to `to`, so the hash describes the staged
    // copy itself.
    crypto_generichash_update(&state, reinterpret_cast<unsigned char*>(buffer.data()), static_cast<std::size_t>(read));
    if (!writeAll(to, buffer.data(), static_cast<std::size_t>(read))) {
      error = errno;
      return std::nullopt;
    }
  }
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
  crypto_generichash_final(&state, hash.data(), hash.size());
  return toHex(hash.data(), hash.size());
}

}  // namespace

std::optional<std::string> fileHash(const fs::path& file) {
  Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // The same copy routine is reused with /dev/null as the sink, and its error code is dropped.
  Fd sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  int error = 0;
  if (in.get() < 0 || sink.get() < 0) return std::nullopt;
  return copyAndHash(in.get(), sink.get(), error);
}

std::optional<ReplaceError> replaceExecutable(const fs::path& newFile, const fs::path& target,
                                              const std::optional<std::string>& expectedHash) {
  struct stat old;
  // lstat does not follow a link, so a symbolic link at the target is refused below rather than
  // written through.
  if (::lstat(target.c_str(), &old) != 0) return failure(errno, "cannot inspect " + target.string());
  if (!S_ISREG(old.st_mode)) return ReplaceError{false, target.string() + " is not a regular file"};
  // O_NOFOLLOW makes the open fail when newFile is itself a symbolic link.
  Fd in(::open(newFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.get() < 0) return failure(errno, "cannot read " + newFile.string());

  // The copy is made beside the target so the final rename stays within one file system.
  const std::string stagedName = std::string(".") + target.filename().c_str() + ".update-XXXXXX";
  std::string pattern = (target.parent_path() / stagedName).string();
  // mkostemp rewrites the XXXXXX in `pattern` in place. For example, /opt/app/lexivo gets a name
  // like /opt/app/.lexivo.update-Ab12Cd.
  Fd staged(::mkostemp(pattern.data(), O_CLOEXEC));
  if (staged.get() < 0) return failure(errno, "cannot write in " + target.parent_path().string());
  const fs::path stagedPath = pattern;
  // Removes the staged file on each failure after it exists; the Fd destructor still closes it.
  auto discard = [&](ReplaceError error) {
    ::unlink(stagedPath.c_str());
    return error;
  };

  int error = 0;
  const auto hash = copyAndHash(in.get(), staged.get(), error);
  if (!hash) return discard(failure(error, "cannot copy the new program"));
  // This is a plain string comparison, so the expected hash must be lower-case hex to match.
  if (expectedHash && *hash != *expectedHash) {
    return discard(ReplaceError{false, "the new program changed after its signature was checked"});
  }
  // The owner is copied only when running as root; otherwise the new file belongs to the running
  // user.
  if (::geteuid() == 0 && ::fchown(staged.get(), old.st_uid, old.st_gid) != 0) {
    return discard(failure(errno, "cannot give the new program its owner"));
  }
  // The old permission bits are kept and owner execute is added, so 0644 becomes 0744. fsync runs
  // before the rename so the file's contents are on disk when it takes the target's name.
  if (::fchmod(staged.get(), (old.st_mode & 0777) | S_IXUSR) != 0 || ::fsync(staged.get()) != 0 ||
      staged.closeNow() != 0) {
    return discard(failure(errno, "cannot write the new program"));
  }
  if (::rename(stagedPath.c_str(), target.c_str()) != 0) {
    return discard(failure(errno, "cannot move the new program to " + target.string()));
  }
  // Make the rename itself durable; the replacement has happened whether or not this succeeds.
  Fd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is ignored, since the rename has already happened.
  if (folder.get() >= 0) ::fsync(folder.get());
  return std::nullopt;
}

Failure installExecutable(const fs::path& newFile, const InstallOptions& options) {
  // The direct path passes no expected hash.
  const auto replaced = replaceExecutable(newFile, options.target, std::nullopt);
  if (!replaced) return std::nullopt;
  // Failures other than a refusal return the detailed text; a refusal goes on to the privileged
  // route.
  if (!replaced->permissionDenied) return std::string(kMoveFailedMessage) + ": " + replaced->text;

  // The helper checks that what it installs is still the file whose signature was verified.
  const auto hash = fileHash(newFile);
  if (!hash || !options.runPrivileged) return std::string(kMoveFailedMessage);
  // This gives the helper program, the switch, the new file, the target and the hash;
  // runWithPkexec puts "pkexec" in front.
  const std::vector<std::string> argv = {options.helperProgram.string(), std::string(kInstallHelperSwitch),
                                         newFile.string(), options.target.string(), *hash};
  const auto status = options.runPrivileged(argv);
  // A runner that could not start or a nonzero exit gives the plain message; the helper writes its
  // own details to its standard error.
  if (!status || *status != 0) return std::string(kMoveFailedMessage);
  return std::nullopt;
}

int runInstallHelper(const std::vector<std::string>& arguments) {
  // Expects exactly the new file, the target and the hash. It exits with 2 on wrong usage, 1 on a
  // failed replacement and 0 on success.
  if (arguments.size() != 3) {
    std::cerr << "usage: " << kInstallHelperSwitch << " NEW-FILE TARGET BLAKE2B-HEX\n";
    return 2;
  }
  // The hash is required in this mode, so the helper installs only the file that was hashed before
  // the prompt.
  if (const auto error = replaceExecutable(arguments[0], arguments[1], arguments[2])) {
    std::cerr << "update: " << error->text << "\n";
    return 1;
  }
  return 0;
}

std::optional<int> runWithPkexec(const std::vector<std::string>& argv) {
  std::vector<std::string> words = {"pkexec"};
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> pointers;
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard input is /dev/null; its other streams are inherited.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp looks up "pkexec" in PATH.
  const int error = ::posix_spawnp(&pid, "pkexec", &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::nullopt;
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // A child killed by a signal gives nothing, the same as one that never started.
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

}  // namespace lexivo::updater
