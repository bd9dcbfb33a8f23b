#pragma once
#include <string>

namespace lexivo::commands {

// The system's text for an error number, as the page sees it: "No such file or directory (os error 2)".
std::string osErrorText(int errorNumber);

}  // namespace lexivo::commands
