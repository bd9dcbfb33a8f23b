#pragma once
// Which build of the program this is, as the update server and the release description name it.
#include <string>
#include <vector>

namespace lexivo::updater {

struct Platform {
  std::string target;      // operating system: "linux"
  std::string arch;        // processor: "x86_64", "aarch64"
  std::string bundleType;  // what a release archive holds: "bin", the bare executable

  // Keys looked up in a release description's `platforms`, most specific first.
  std::vector<std::string> releaseKeys() const;
};

// The platform this executable was built for.
Platform currentPlatform();

}  // namespace lexivo::updater
