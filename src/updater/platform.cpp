/*
 * Builds the platform keys a release description is searched with, and names the platform from the
 * processor macros chosen at compile time.
 */
#include "updater/platform.h"

namespace lexivo::updater {

std::vector<std::string> Platform::releaseKeys() const {
  // For x86_64 this yields "linux-x86_64-bin", then the fallback "linux-x86_64".
  const std::string base = target + "-" + arch;
  return {base + "-" + bundleType, base};
}

// Builds for a processor outside the four listed stop at the #error line.
Platform currentPlatform() {
#if defined(__x86_64__)
  constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
  constexpr const char* kArch = "i686";
#elif defined(__arm__)
  constexpr const char* kArch = "armv7";
#else
#error "no update platform name for this processor"
#endif
  return {"linux", kArch, "bin"};
}

}  // namespace lexivo::updater
