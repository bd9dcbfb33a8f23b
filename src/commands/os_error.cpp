#include "commands/os_error.h"

#include <cstring>

namespace lexivo::commands {

std::string osErrorText(int errorNumber) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(errorNumber) + ")";
}

}  // namespace lexivo::commands
