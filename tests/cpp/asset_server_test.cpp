// Request resolution, content types and the missing-file answer of the page scheme, against a small
// table built the way the packer builds the real one.
#include "assets/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using lexivo::assets::AssetEntry;
using lexivo::assets::AssetServer;
using lexivo::assets::FileTable;

namespace {

const std::string kOrigin = "lexivo://localhost";
// Built with an explicit length, so the zero bytes inside the header are kept instead of ending
// the string.
const std::string kMp3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + "frames";

// Builds a table the way the test file's comment says the packer does. Each file is
// Brotli-compressed at quality 11 with window 22 and appended to one blob. Its entry records the
// blob offset, the compressed size and the original size.
class TestTable {
 public:
  explicit TestTable(const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) {  // std::map iterates byte-wise sorted, like the packer
      // The buffer holds the encoder's worst case plus slack. size is both capacity in and bytes
      // written out, and only those bytes are appended.
      std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
      size_t size = out.size();
      BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const uint8_t*>(content.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
      paths_.push_back(path);
      entries_.push_back({{}, blob_.size(), static_cast<uint32_t>(size), static_cast<uint32_t>(content.size())});
      blob_.insert(blob_.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
    }
    // Each entry's path is assigned after the loop, once paths_ holds every name.
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].path = paths_[i];
  }
  // blob() exposes the stored bytes, so a test can damage them before building the FileTable.
  FileTable table() const { return FileTable(entries_, blob_); }
  std::vector<uint8_t>& blob() { return blob_; }

 private:
  std::vector<std::string> paths_;
  std::vector<AssetEntry> entries_;
  std::vector<uint8_t> blob_;
};

std::string bodyOf(const lexivo::assets::AssetResponse& r) {
  return std::string(r.body.begin(), r.body.end());
}

}  // namespace

// Covers several resolutions: the root and "/index" to index.html, and ".html" added to paths
// without an extension. A trailing slash maps to that folder's index.html, and the query and
// fragment are dropped in either order. A percent-encoded UTF-8 name is decoded to the stored
// name. Two fallbacks close the list: an unknown extension is served as text/html, and a URL of
// another origin gets the root document.
TEST(AssetServer, ResolvesRequestsToFiles) {
  TestTable files({{"/index.html", "<!DOCTYPE html>home"},
                   {"/js/fs.js", "// fs"},
                   {"/data/audio/olá_d88974e041.mp3", kMp3},
                   {"/data/flashcards/index.json", "{}"},
                   {"/about.html", "about"},
                   {"/guide/index.html", "guide"},
                   {"/data/raw.xyz", "plain words"}});
  const FileTable table = files.table();
  const AssetServer server(table, kOrigin);

  struct Case {
    std::string url, body, type;
  };
  const std::vector<Case> cases = {
      {"lexivo://localhost", "<!DOCTYPE html>home", "text/html"},
      {"lexivo://localhost/", "<!DOCTYPE html>home", "text/html"},
      {"lexivo://localhost/index", "<!DOCTYPE html>home", "text/html"},
      {"lexivo://localhost/js/fs.js?v=2#top", "// fs", "text/javascript"},
      {"lexivo://localhost/js/fs.js#a?b", "// fs", "text/javascript"},
      {"lexivo://localhost/data/audio/ol%C3%A1_d88974e041.mp3", kMp3, "audio/mpeg"},
      {"lexivo://localhost/about", "about", "text/html"},
      {"lexivo://localhost/guide/", "guide", "text/html"},
      {"lexivo://localhost/data/flashcards/index.json", "{}", "application/json"},
      {"lexivo://localhost/data/raw.xyz", "plain words", "text/html"},     // unknown extension
      {"other://localhost/js/fs.js", "<!DOCTYPE html>home", "text/html"},  // not our origin: the root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto response = server.serve(c.url);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(bodyOf(response), c.body);
    EXPECT_EQ(response.contentType, c.type);
  }
}

// A miss answers 500 text/plain and names the resolved path without its leading slash. A folder
// with no index.html is named with its trailing slash dropped, and a decomposed spelling of the
// name is not matched. An undecodable byte and a lone "%" come back as the expected bytes show,
// and the query is dropped.
TEST(AssetServer, MissingFilesNameTheResolvedPath) {
  TestTable files({{"/index.html", "home"}, {"/data/audio/olá_d88974e041.mp3", kMp3}});
  const FileTable table = files.table();
  const AssetServer server(table, kOrigin);

  struct Case {
    std::string url, path;
  };
  const std::vector<Case> cases = {
      {"lexivo://localhost/data/flashcards/", "data/flashcards"},  // a folder is not a file
      {"lexivo://localhost/data/audio/nothing_0123456789.mp3", "data/audio/nothing_0123456789.mp3"},
      // "á" as "a" + combining acute: same text to a reader, a different name to the table
      {"lexivo://localhost/data/audio/ola%CC%81_d88974e041.mp3", "data/audio/ola\xCC\x81_d88974e041.mp3"},
      {"lexivo://localhost/bad%FFbyte",
       "bad\xEF\xBF\xBD"
       "byte"},
      {"lexivo://localhost/100%-sure", "100%-sure"},
      {"lexivo://localhost/js/missing.js?x=1", "js/missing.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto response = server.serve(c.url);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.contentType, "text/plain");
    EXPECT_EQ(bodyOf(response), "asset not found: " + c.path);
  }
}

TEST(AssetServer, UndecodableFileCountsAsMissing) {
  TestTable files({{"/index.html", "home"}, {"/broken.js", "some script text that compresses"}});
  // std::map orders "/broken.js" before "/index.html", so the first six blob bytes belong to
  // broken.js. Only that file is damaged.
  std::fill(files.blob().begin(), files.blob().begin() + 6, 0xFF);  // damage the first stored file
  const FileTable table = files.table();
  const AssetServer server(table, kOrigin);
  auto response = server.serve("lexivo://localhost/index.html");
  EXPECT_EQ(response.status, 200);
  response = server.serve("lexivo://localhost/broken.js");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(bodyOf(response), "asset not found: broken.js");
}

// 200000 letters chosen by (i * 7919) % 26 make a large body, to check that it decodes completely.
// The .txt extension is expected as text/plain.
TEST(AssetServer, LargeFilesDecodeWhole) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  TestTable files({{"/big.txt", big}, {"/index.html", "home"}});
  const FileTable table = files.table();
  const AssetServer server(table, kOrigin);
  auto response = server.serve("lexivo://localhost/big.txt");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(bodyOf(response), big);
  EXPECT_EQ(response.contentType, "text/plain");
}

// The fourth AssetServer argument supplies the policies. The page policy is expected on HTML
// documents (the root, "/index" and "/guide/") and the worker policy on the .worker.js script.
// Other scripts, JSON and the missing-file answer get none.
TEST(AssetServer, DocumentsAndWorkersCarryTheirSecurityPolicy) {
  TestTable files({{"/index.html", "home"},
                   {"/guide/index.html", "guide"},
                   {"/js/fs.js", "// fs"},
                   {"/js/fit.worker.js", "// worker"},
                   {"/data/flashcards/index.json", "{}"}});
  const FileTable table = files.table();
  const lexivo::assets::SecurityPolicies policies{"page policy", "worker policy"};
  const AssetServer server(table, kOrigin, {}, policies);

  struct Case {
    std::string url, policy;
  };
  const std::vector<Case> cases = {
      {"lexivo://localhost/", "page policy"},       {"lexivo://localhost/index", "page policy"},
      {"lexivo://localhost/guide/", "page policy"}, {"lexivo://localhost/js/fit.worker.js", "worker policy"},
      {"lexivo://localhost/js/fs.js", ""},          {"lexivo://localhost/data/flashcards/index.json", ""},
      {"lexivo://localhost/js/missing.html", ""},  // the missing-file answer is no document
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(server.serve(c.url).securityPolicy, c.policy);
  }
}
