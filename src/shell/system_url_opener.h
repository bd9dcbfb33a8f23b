#pragma once
#include "commands/host_services.h"

namespace lexivo::shell {

// Opens addresses with the desktop's opener (xdg-open), started from an argument vector with its
// standard streams on /dev/null; the answer comes from the main loop once the opener has exited,
// so a slow opener never freezes the window.
class SystemUrlOpener final : public commands::UrlOpener {
 public:
  void open(const std::string& url, std::function<void(std::optional<std::string>)> done) override;
};

}  // namespace lexivo::shell
