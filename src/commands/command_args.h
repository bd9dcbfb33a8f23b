#pragma once
// Decoding of named command arguments, with the rejection texts the page sees:
//   invalid args `width` for command `resize_window`: invalid value: integer `-1`, expected u32
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lexivo::commands {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  std::optional<std::string> string(const char* key);
  std::optional<std::uint32_t> u32(const char* key);
  // Whether the key is there at all (null counts as there).
  bool has(const char* key) const;
  // A list of strings (a deck's words).
  std::optional<std::vector<std::string>> stringList(const char* key);
  // A string that may be left out or null: nothing then.
  std::optional<std::string> optionalString(const char* key);
  // A boolean that may be left out (or null): `fallback` then.
  std::optional<bool> optionalBool(const char* key, bool fallback);
  // An optional map of HTTP header names to values: empty when the key is missing or null.
  std::optional<std::vector<std::pair<std::string, std::string>>> optionalHeaders(const char* key);

  // The first decoding error, if any.
  const std::optional<std::string>& error() const { return error_; }

 private:
  const nlohmann::json* lookup(const char* key);
  void fail(const char* key, const std::string& problem);

  std::string_view command_;
  const nlohmann::json& args_;
  std::optional<std::string> error_;
};

// How a JSON value is named when it has the wrong type: "integer `-1`", "string \"abc\"", "map".
std::string describeJsonValue(const nlohmann::json& value);

}  // namespace lexivo::commands
