#pragma once
#include <string>
#include <string_view>

namespace lexivo::commands {

// A path as it appears in the diagnostic lines: in double quotes, with backslash, double quote and
// control characters escaped, so a strange file name can never forge or break a log line.
std::string quoteForLog(std::string_view text);

}  // namespace lexivo::commands
