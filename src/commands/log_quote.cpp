/*
 * Quotes text for a log line. It wraps the text in double quotes, escapes backslash, the double
 * quote and every control character, and copies every other byte unchanged, UTF-8 included.
 */
#include "commands/log_quote.h"

#include <cstdio>

namespace lexivo::commands {

std::string quoteForLog(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace lexivo::commands
