#pragma once
// A hybrid logical clock: wall-clock milliseconds with a counter, never going back. An event made
// after this device read another's always sorts after it, whatever either wall clock says, and the
// events of one moment on one device keep the order they were made in.
#include <compare>
#include <cstdint>

namespace lexivo::sync {

struct ClockTime {
  std::int64_t ms = 0;
  std::int64_t counter = 0;
  auto operator<=>(const ClockTime&) const = default;
};

// The time of a new event made here at wall-clock `nowMs`, after `last`.
inline ClockTime clockTick(ClockTime last, std::int64_t nowMs) {
  if (nowMs > last.ms) return {nowMs, 0};
  return {last.ms, last.counter + 1};
}

// How far a clock off by more than this is believed: another device's time beyond it is still
// ordered by, but never carries this device's clock along (one machine set to a far year would
// otherwise hold every device's clock there for good).
inline constexpr std::int64_t kClockTrustedAheadMs = 366LL * 86400000;

// This device's clock after reading an event of `seen` at wall-clock `nowMs`.
inline ClockTime clockSeen(ClockTime last, ClockTime seen, std::int64_t nowMs) {
  if (seen.ms > nowMs + kClockTrustedAheadMs) return last;
  return seen > last ? seen : last;
}

}  // namespace lexivo::sync
