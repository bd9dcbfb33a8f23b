/*
 * Implements the update-service test fixtures declared in the header. Scratch folders are made
 * with mkdtemp and removed with their folders made writable first. The shell helpers run minisign
 * and openssl command lines and throw on any non-zero exit, and readFile and base64 turn the keys
 * and signatures those commands leave into the text the program is configured with. makeTarGz
 * builds a gzip tar archive in memory with libarchive, including entry kinds and header sizes that
 * a real file tree would not produce. The HTTPS server makes a CA and a server certificate, forks
 * openssl s_server, and reads its port from the child's output.
 */
#include "support/update_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace lexivo::testing {

ScratchFolder::ScratchFolder(const std::string& name) {
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, which is why the pattern
  // is a mutable string and becomes path_ only after it succeeds; the name "sync", for example,
  // gives a folder lexivo-sync- followed by six characters.
  std::string pattern = (fs::temp_directory_path() / ("lexivo-" + name + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // Every filesystem call below takes this error_code, so a folder that is already gone or partly
  // unreadable does not make the destructor throw.
  std::error_code ignored;
  // Folders a test made read-only must be writable again to be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Symlinks are skipped, so permissions change only on folders inside the scratch folder and
    // never on what a link points to.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, ignored);
  }
  fs::remove_all(path_, ignored);
}

void runOrFail(const std::string& command) {
  // The command's output goes to /dev/null to keep the test log quiet; any non-zero status throws,
  // including the shell's own failure to find the program.
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  if (status != 0) throw std::runtime_error("command failed (is it installed? run tools/install-deps): " + command);
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  // The whole file goes through its stream buffer; a file that cannot be opened gives an empty
  // string, not an exception.
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& file, const std::string& bytes) {
  // trunc drops earlier content, so writing a shorter version of a file leaves nothing of the
  // longer one behind.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string base64(const std::string& bytes) {
  // libsodium's encoded length counts a terminating NUL. For example, 3 bytes need 4 characters
  // plus the NUL, so the buffer holds 5.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string unbase64(const std::string& text) {
  // Decoded data is never longer than its text, so text.size() bytes are enough; length receives
  // the real count. With no characters to ignore and no end pointer, the whole text must be
  // Base64, so a stray newline or space makes it throw.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not Base64: " + text);
  }
  out.resize(length);
  return out;
}

MinisignKey makeMinisignKey(const fs::path& folder, const std::string& name) {
  // publicKey stays empty until minisign has written the files named here.
  MinisignKey key{folder / (name + ".pub"), folder / (name + ".key"), {}};
  // -W makes a key without a password, so no prompt waits for input, and -f overwrites an earlier
  // key of the same name.
  runOrFail("minisign -G -W -f -p '" + key.publicFile.string() + "' -s '" + key.secretFile.string() + "'");
  key.publicKey = base64(readFile(key.publicFile));
  return key;
}

std::string signFile(const MinisignKey& key, const fs::path& file, bool legacy, const std::string& comment) {
  // The signature goes next to the signed file with .minisig added, so signing the same file again
  // replaces it.
  const fs::path signature = file.string() + ".minisig";
  // -l asks for the legacy signature format instead of the default one, and -t sets the trusted
  // comment that the signature also covers.
  runOrFail(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + key.secretFile.string() + "' -m '" +
            file.string() + "' -x '" + signature.string() + "' -t '" + comment + "'");
  return base64(readFile(signature));
}

std::string makeTarGz(const std::vector<ArchiveEntry>& entries) {
  // pax_restricted writes plain ustar headers and adds pax extensions only where a value does not
  // fit them.
  std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_add_filter_gzip(writer.get());
  // The whole compressed archive is written into this 8 MiB buffer, and used receives how many of
  // its bytes were filled.
  std::vector<char> buffer(8 << 20);
  std::size_t used = 0;
  archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used);
  for (const auto& item : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    archive_entry_set_perm(entry.get(), item.mode);
    switch (item.kind) {
      case ArchiveEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // A declaredSize of 0 or more lets the header claim a size that differs from the content
        // actually written; for example, 1000 declared with 10 bytes of content.
        archive_entry_set_size(entry.get(), item.declaredSize >= 0 ? item.declaredSize : item.content.size());
        break;
      case ArchiveEntry::Kind::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ArchiveEntry::Kind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), item.content.c_str());
        break;
      case ArchiveEntry::Kind::Hardlink:
        // A hard link is a regular-file header whose link target is content.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), item.content.c_str());
        break;
      case ArchiveEntry::Kind::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
    }
    archive_write_header(writer.get(), entry.get());
    // Data follows only plain files that have content; for the other kinds, content is a link
    // target or unused, and an empty file needs no data.
    if (item.kind == ArchiveEntry::Kind::File && !item.content.empty()) {
      archive_write_data(writer.get(), item.content.data(), item.content.size());
    }
  }
  archive_write_close(writer.get());
  // Closing flushes the gzip stream into the buffer, so used is final only after this call.
  return std::string(buffer.data(), used);
}

LoopbackHttpsServer::LoopbackHttpsServer(const fs::path& folder, const std::string& hostNames)
    : root_(folder / "www"), caFile_(folder / "ca.pem") {
  // www is the folder s_server answers from; caFile_ is the CA certificate that clients are told
  // to trust.
  fs::create_directories(root_);
  // dir opens a single quote that each use closes after the file name, so every path reaches the
  // shell quoted, for example 'F/ca.key'.
  std::string dir = "'";
  dir += folder.string() + "/";
  // A self-signed EC CA allowed to sign certificates, valid for two days, with an unencrypted key
  // (-nodes) so that openssl asks for no passphrase.
  runOrFail(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=LexivoTestCA"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign"
      " -keyout " +
      dir + "ca.key' -out " + dir + "ca.pem'");
  runOrFail(
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=lexivo-test-server"
      " -keyout " +
      dir + "server.key' -out " + dir + "server.csr'");
  // The extension file puts the host names into subjectAltName, which clients match against, and
  // limits the certificate to server use; the default gives subjectAltName=IP:127.0.0.1.
  writeFile(folder / "server.ext", "subjectAltName=" + hostNames + "\nextendedKeyUsage=serverAuth\n");
  // The CA signs the request; -CAcreateserial makes the serial-number file that the first signing
  // needs.
  runOrFail("openssl x509 -req -days 2 -in " + dir + "server.csr' -CA " + dir + "ca.pem' -CAkey " + dir +
            "ca.key' -CAcreateserial -extfile " + dir + "server.ext' -out " + dir + "server.pem'");

  int output[2];
  if (::pipe(output) != 0) throw std::runtime_error("pipe failed");
  // The child makes the pipe's write end its standard output, so the parent can read the line on
  // which s_server names its port.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    // Its complaints about the clients that the certificate tests turn away are expected.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDERR_FILENO);
    // The child exits with 127 when it cannot enter the root folder or exec openssl. The parent
    // then reads end of file, port_ stays 0, and the constructor throws.
    if (::chdir(root_.c_str()) != 0) ::_exit(127);
    const std::string cert = (folder / "server.pem").string();
    const std::string key = (folder / "server.key").string();
    ::execlp("openssl", "openssl", "s_server", "-HTTP", "-accept", "127.0.0.1:0", "-cert", cert.c_str(), "-key",
             key.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  // s_server names the port it got on its first line: "ACCEPT 127.0.0.1:<port>". The pipe stays
  // open, as s_server goes on writing a line per request to it.
  output_ = ::fdopen(output[0], "r");
  char line[256] = {};
  // Lines before the ACCEPT line are skipped. Accepting on port 0 lets the system pick a free
  // port, which is why the port must be read from the output.
  while (std::fgets(line, sizeof line, output_)) {
    if (std::sscanf(line, "ACCEPT 127.0.0.1:%d", &port_) == 1) break;
  }
  if (port_ == 0) throw std::runtime_error("openssl s_server did not start (run tools/install-deps)");
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  // SIGTERM stops s_server, and waitpid reaps it so that no finished child is left behind by the
  // fixture.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // The read end is closed only after the child has exited.
  if (output_) std::fclose(output_);
}

std::string LoopbackHttpsServer::url(const std::string& path) const {
  // port_ is the one s_server reported, so the URL works only while this server object lives.
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpsServer::serve(const std::string& path, const std::string& status, const std::string& body,
                                const std::string& extraHeaders) {
  // relative_path drops the leading slash, so "/latest.json" lands under root_ and not at the
  // filesystem root.
  const fs::path file = root_ / fs::path(path).relative_path();
  fs::create_directories(file.parent_path());
  // s_server's -HTTP mode sends the file as it stands, so the file carries the status line and
  // headers. Content-Length comes from the body (5 for "hello"), and Connection: close ends the
  // connection after each answer.
  writeFile(file, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
}

}  // namespace lexivo::testing
