// The media type rule: recognised file signatures first (but never for .svg), then the extension.
#include "assets/content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lexivo::assets::contentTypeFor;

namespace {

// Views the string's bytes as an unsigned byte span and copies the returned type into a
// std::string so the cases can compare text.
std::string typeOf(const std::string& path, const std::string& content) {
  return std::string(contentTypeFor(
      path, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(content.data()), content.size())));
}

// Pads the header with NUL bytes up to size, 300 by default; a header that is already longer keeps
// its full length.
std::string withHeader(std::string header, size_t size = 300) {
  header.resize(std::max(size, header.size()), '\0');
  return header;
}

}  // namespace

TEST(ContentType, SignaturesWinOverExtensions) {
  struct Case {
    std::string path, content, type;
  };
  // A 512-byte block with "ustar" written at offset 257, so this signature sits far past the start
  // of the content.
  std::string tar = withHeader("name", 512);
  tar.replace(257, 5, "ustar");
  const std::vector<Case> cases = {
      {"data/audio/x.mp3", withHeader("ID3\x04"), "audio/mpeg"},
      {"data/audio/y.mp3", withHeader("\xFF\xFB\x90\x64"), "audio/mpeg"},  // bare MPEG frame
      {"sounds/correct.wav", withHeader(std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16)), "audio/x-wav"},
      {"fonts/Inter18pt-Regular.woff", withHeader("wOFF"), "application/font-woff"},
      {"fonts/Inter18pt-Regular.woff2", withHeader("wOF2"), "application/font-woff"},
      {"fonts/Inter18pt-Regular.ttf", withHeader(std::string("\x00\x01\x00\x00\x00\x10", 6)), "application/font-sfnt"},
      {"fonts/x.otf", withHeader("OTTO"), "application/font-sfnt"},
      {"icons/a.png", withHeader("\x89PNG\r\n\x1a\n"), "image/png"},
      {"icons/a.jpg", withHeader("\xFF\xD8\xFF\xE0"), "image/jpeg"},
      {"icons/a.gif", withHeader("GIF89a"), "image/gif"},
      {"icons/a.webp", withHeader(std::string("RIFF\x00\x00\x00\x00WEBP", 12)), "image/webp"},
      {"icons/icon.ico", withHeader(std::string("\x00\x00\x01\x00\x01\x00", 6)), "image/vnd.microsoft.icon"},
      {"x.zip", withHeader("PK\x03\x04"), "application/zip"},
      {"x.tar.gz", withHeader("\x1F\x8B\x08"), "application/gzip"},
      {"x.tar", tar, "application/x-tar"},
      {"x.pdf", withHeader("%PDF-1.7"), "application/pdf"},
      {"misnamed.json", withHeader("ID3\x04"), "audio/mpeg"},         // content decides
      {"pic.svg", withHeader("\x89PNG\r\n\x1a\n"), "image/svg+xml"},  // never sniffed
  };
  // Each case names its path in the trace, so a failure shows which file type broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(typeOf(c.path, c.content), c.type);
  }
}

TEST(ContentType, TextFallsBackToTheExtensionTable) {
  struct Case {
    std::string path, type;
  };
  // A .scss file, a .map file, a name without an extension and a dot found only in a folder name
  // all fall back to text/html, so only the last path part's own extension counts.
  const std::vector<Case> cases = {
      {"js/a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"scss/main.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"index.html", "text/html"},
      {"d.json", "application/json"},
      {"d.jsonld", "application/ld+json"},
      {"t.csv", "text/csv"},
      {"t.txt", "text/plain"},
      {"i.svg", "image/svg+xml"},
      {"f.ico", "image/vnd.microsoft.icon"},
      {"v.mp4", "video/mp4"},
      {"d.rtf", "application/rtf"},
      {"b.bin", "application/octet-stream"},
      {"scss/_base.scss", "text/html"},
      {"main.css.map", "text/html"},
      {"index", "text/html"},
      {"dir.v2/file", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The same content holds no recognised signature, so only the extension decides each type.
    EXPECT_EQ(typeOf(c.path, "plain text, BM or true are no signatures"), c.type);
  }
}
