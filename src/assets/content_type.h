#pragma once
#include <span>
#include <string_view>

namespace lexivo::assets {

// The media type of a served file: its content's signature first (unless the path ends in ".svg"),
// else the extension of the requested path; unknown extensions are served as "text/html".
std::string_view contentTypeFor(std::string_view requestedPath, std::span<const unsigned char> content);

// The media type of a recognised binary signature, or empty.
std::string_view sniffSignature(std::span<const unsigned char> content);

std::string_view contentTypeForExtension(std::string_view path);

// The media type of a recording by its audio extension, never sniffed from what it holds: anything
// but audio is "application/octet-stream", which a page can neither run nor show.
std::string_view audioContentTypeFor(std::string_view path);

}  // namespace lexivo::assets
