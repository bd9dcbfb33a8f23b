#pragma once
// What a package's read may still spend: the bytes it may unpack to and keep, and the time it may
// take. Sizes declared in a zip or a zstd frame can lie, so the budget is charged with what was
// actually produced, as it is produced; every loop that does work looks at `interruption` as it goes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "packages/package_reader.h"

namespace lexivo::packages {

class UnpackBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit UnpackBudget(std::uint64_t bytes, Clock::time_point deadline = Clock::time_point::max(),
                        const std::atomic<bool>* cancelled = nullptr)
      : remaining_(bytes), deadline_(deadline), cancelled_(cancelled) {}

  std::uint64_t remaining() const { return remaining_; }

  // False (and nothing charged) when `bytes` is more than what is left.
  bool take(std::uint64_t bytes) {
    if (bytes > remaining_) return false;
    remaining_ -= bytes;
    return true;
  }

  // Why the read must stop now whatever bytes are left: it was cancelled, or its time is up.
  std::optional<PackageError> interruption() const {
    if (cancelled_ && cancelled_->load(std::memory_order_relaxed)) return PackageError{"cancelled", ""};
    if (Clock::now() >= deadline_) return PackageError{"too_large", "maxReadTime"};
    return std::nullopt;
  }

 private:
  std::uint64_t remaining_;
  Clock::time_point deadline_;
  const std::atomic<bool>* cancelled_;
};

// What the heap really holds for a string of `length` bytes kept in a container: the string itself,
// its buffer beyond the short-string room, and the allocator's rounding and header.
constexpr std::uint64_t keptStringBytes(std::uint64_t length) {
  constexpr std::uint64_t kShortString = 15;
  return 32 + (length > kShortString ? (length + 1 + 15) / 16 * 16 + 16 : 0);
}

}  // namespace lexivo::packages
