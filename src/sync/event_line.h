#pragma once
// One sync event as a line of its device's file: a JSON object with sorted keys
//   {"body":{…},"clock":[ms,counter],"dev":"<device id>","key":"<what it changes>","seq":N,"type":"…","sum":"…"}
// where `sum` is the BLAKE2b-128 (hex) of the line's text without it (the same object, closed after
// `type`). A line is read only when it is whole and its sum holds; lines of other devices are hostile
// input and are bounded before anything else is done with them.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "sync/hybrid_clock.h"

namespace lexivo::sync {

inline constexpr std::size_t kLongestLine = 1u << 20;  // bytes, without the line break
inline constexpr std::size_t kDeepestNesting = 32;
inline constexpr std::size_t kLongestTitle = 200;  // characters of a member named "title" or "name"
inline constexpr std::size_t kLongestField = 500;  // characters of any other text
inline constexpr std::size_t kLongestKey = 1200;   // characters of the key: a few texts as a JSON list

struct SyncEvent {
  std::string dev;
  std::int64_t seq = 0;
  ClockTime clock;
  std::string type;
  std::string key;
  nlohmann::json body = nlohmann::json::object();

  std::string id() const { return dev + "-" + std::to_string(seq); }
};

// A device id: 16 lower-case hex digits.
bool isDeviceId(std::string_view text);

// The line for `event`, without its line break.
std::string encodeEventLine(const SyncEvent& event);

// The event a line holds (its line break already taken off), or the reason it is refused: "too long",
// "checksum", "nested too deeply", "not an event", "text too long".
std::optional<std::string> decodeEventLine(std::string_view line, SyncEvent& event);

// The checksum part of a line that decodeEventLine accepted (the last 32 hex digits).
std::string_view lineChecksum(std::string_view line);

}  // namespace lexivo::sync
