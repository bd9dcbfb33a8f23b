/*
 * Picks a media type for served bytes in two ways. sniffSignature compares the content's leading
 * bytes, and bytes at a few fixed offsets, against known signatures. contentTypeForExtension maps
 * the lower-cased text after the last dot. contentTypeFor joins the two and prefers the signature,
 * while audioContentTypeFor types recordings by their suffix alone. Every answer is a string_view
 * into a literal or a static table, so it outlives the call.
 */
#include "assets/content_type.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace lexivo::assets {

namespace {

// False when the span is too short to hold `magic` at `at`, so each test below is harmless on tiny
// or empty content; bytes compare as unsigned, so literals with high bytes match.
bool startsWith(std::span<const unsigned char> data, std::size_t at, std::string_view magic) {
  if (data.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// An MPEG audio frame header: 11 sync bits, a defined version and layer, a usable bit-rate index.
bool isMpegFrame(std::span<const unsigned char> d) {
  if (d.size() < 3 || d[0] != 0xFF || (d[1] & 0xE0) != 0xE0) return false;
  const bool versionOk = ((d[1] >> 3) & 0x3) != 0x1;
  const bool layerOk = ((d[1] >> 1) & 0x3) != 0x0;
  const bool bitrateOk = ((d[2] >> 4) & 0xF) != 0xF;
  return versionOk && layerOk && bitrateOk;
}

}  // namespace

std::string_view sniffSignature(std::span<const unsigned char> d) {
  using namespace std::string_view_literals;
  if (startsWith(d, 0, "ID3"sv) || isMpegFrame(d)) return "audio/mpeg";
  // The three RIFF containers share their first four bytes and differ only in the form type at
  // offset 8.
  if (startsWith(d, 0, "RIFF"sv) && startsWith(d, 8, "WAVE"sv)) return "audio/x-wav";
  if (startsWith(d, 0, "RIFF"sv) && startsWith(d, 8, "WEBP"sv)) return "image/webp";
  if (startsWith(d, 0, "RIFF"sv) && startsWith(d, 8, "AVI "sv)) return "video/x-msvideo";
  if (startsWith(d, 0, "wOFF"sv) || startsWith(d, 0, "wOF2"sv)) return "application/font-woff";
  if (startsWith(d, 0, "\x00\x01\x00\x00\x00"sv) || startsWith(d, 0, "OTTO"sv)) {
    return "application/font-sfnt";
  }
  if (startsWith(d, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (startsWith(d, 0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (startsWith(d, 0, "GIF87a"sv) || startsWith(d, 0, "GIF89a"sv)) return "image/gif";
  if (startsWith(d, 0, "BM"sv) && startsWith(d, 6, "\x00\x00\x00\x00"sv)) return "image/bmp";
  if (startsWith(d, 0, "\x00\x00\x01\x00"sv) && d.size() > 6) return "image/vnd.microsoft.icon";
  // Must stay ahead of the broader ftyp test below, which would otherwise claim every AVIF file as
  // video/mp4.
  if (startsWith(d, 4, "ftypavif"sv)) return "image/avif";
  if (startsWith(d, 4, "ftyp"sv)) return "video/mp4";
  if (startsWith(d, 0, "OggS"sv)) return "audio/ogg";
  if (startsWith(d, 0, "fLaC"sv)) return "audio/x-flac";
  if (startsWith(d, 0, "%PDF"sv)) return "application/pdf";
  if (startsWith(d, 0, "PK\x03\x04"sv)) return "application/zip";
  if (startsWith(d, 0, "\x1F\x8B"sv)) return "application/gzip";
  // Checked at offset 257, so content shorter than 262 bytes never matches this one.
  if (startsWith(d, 257, "ustar"sv)) return "application/x-tar";
  if (startsWith(d, 0, "BZh"sv)) return "application/x-bzip2";
  if (startsWith(d, 0,
                 "\xFD"
                 "7zXZ\x00"sv))
    return "application/x-xz";
  if (startsWith(d, 0, "7z\xBC\xAF\x27\x1C"sv)) return "application/x-7z-compressed";
  if (startsWith(d, 0, "\x28\xB5\x2F\xFD"sv)) return "application/zstd";
  if (startsWith(d, 0,
                 "\x00"
                 "asm"sv))
    return "application/wasm";
  // Empty means no signature matched; contentTypeFor then falls back to the extension.
  return {};
}

std::string_view contentTypeForExtension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTable{{
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"csv", "text/csv"},
      {"txt", "text/plain"},
      {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"bin", "application/octet-stream"},
  }};
  // Only the last dot counts: "a.min.JS" yields "JS", lowered to "js" and so text/javascript; a
  // path with no dot, or an unlisted extension such as "png", gets text/html.
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  std::string extension(path.substr(dot + 1));
  // Only ASCII A to Z are lowered; other bytes pass through unchanged.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  for (const auto& [ext, type] : kTable) {
    if (ext == extension) return type;
  }
  return "text/html";
}

std::string_view audioContentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kAudio{{
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},
      {".opus", "audio/ogg"},
      {".wav", "audio/wav"},
      {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},
      {".flac", "audio/flac"},
      {".webm", "audio/webm"},
  }};
  for (const auto& [extension, type] : kAudio) {
    // Matching is case-sensitive and on the whole suffix, so "clip.MP3" gets
    // application/octet-stream.
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::string_view contentTypeFor(std::string_view requestedPath, std::span<const unsigned char> content) {
  // A path ending in ".svg" is never sniffed, so its type comes from the extension table as
  // image/svg+xml.
  if (!requestedPath.ends_with(".svg")) {
    std::string_view sniffed = sniffSignature(content);
    if (!sniffed.empty()) return sniffed;
  }
  return contentTypeForExtension(requestedPath);
}

}  // namespace lexivo::assets
