#pragma once
// The bytes a package may still unpack to. Sizes declared in a zip or a zstd frame can lie, so the
// budget is charged with what was actually produced, as it is produced.
#include <cstdint>

namespace lexivo::packages {

class UnpackBudget {
 public:
  explicit UnpackBudget(std::uint64_t bytes) : remaining_(bytes) {}

  std::uint64_t remaining() const { return remaining_; }

  // False (and nothing charged) when `bytes` is more than what is left.
  bool take(std::uint64_t bytes) {
    if (bytes > remaining_) return false;
    remaining_ -= bytes;
    return true;
  }

 private:
  std::uint64_t remaining_;
};

}  // namespace lexivo::packages
