/*
 * Decodes typed arguments out of a page command's JSON object and builds the rejection text when
 * one is missing or of the wrong kind. Every accessor reports through a single stored error. Once
 * one fails, later calls return nothing without looking, so a caller can read all its arguments,
 * check error() once and get the first problem. describeJsonValue names the offending value in
 * those texts.
 */
#include "commands/command_args.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace lexivo::commands {

namespace {

// Integral doubles below 1e16 print as the integer plus ".0", so 2.0 reads "2.0"; everything else
// uses the JSON dump.
std::string formatFloat(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
    std::ostringstream out;
    out.precision(17);
    out << static_cast<long long>(value) << ".0";
    return out.str();
  }
  return nlohmann::json(value).dump();
}

}  // namespace

std::string describeJsonValue(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + formatFloat(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      // dump() quotes and escapes the string, so abc appears as "abc" in the message.
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

const nlohmann::json* CommandArgs::lookup(const char* key) {
  // An earlier failure short-circuits here, which keeps the first error text in place.
  if (error_) return nullptr;
  // A non-object argument value is reported as a missing key, naming the command.
  if (!args_.is_object() || !args_.contains(key)) {
    fail(key, "command " + std::string(command_) + " missing required key " + key);
    return nullptr;
  }
  return &args_.at(key);
}

void CommandArgs::fail(const char* key, const std::string& problem) {
  error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + problem;
}

std::optional<std::string> CommandArgs::string(const char* key) {
  const nlohmann::json* value = lookup(key);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    fail(key, "invalid type: " + describeJsonValue(*value) + ", expected a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<std::vector<std::string>> CommandArgs::stringList(const char* key) {
  const nlohmann::json* value = lookup(key);
  if (!value) return std::nullopt;
  if (!value->is_array()) {
    fail(key, "invalid type: " + describeJsonValue(*value) + ", expected a sequence");
    return std::nullopt;
  }
  std::vector<std::string> list;
  list.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) {
      fail(key, "invalid type: " + describeJsonValue(item) + ", expected a string");
      return std::nullopt;
    }
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::optional<std::uint32_t> CommandArgs::u32(const char* key) {
  const nlohmann::json* value = lookup(key);
  if (!value) return std::nullopt;
  const bool isInteger = value->is_number_integer();  // signed or unsigned, never a float
  if (isInteger) {
    // Unsigned values only need an upper bound; signed ones must also be non-negative. For
    // example, -1 fails as "invalid value: integer `-1`, expected u32", 4294967296 fails the same
    // way with its own number, and 1.5 fails as "invalid type".
    const bool inRange = value->is_number_unsigned()
                             ? value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                             : value->get<std::int64_t>() >= 0 &&
                                   value->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    // Inside the checked range the value is non-negative, so reading it as uint64 gives the same
    // number.
    if (inRange) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    fail(key, "invalid value: " + describeJsonValue(*value) + ", expected u32");
    return std::nullopt;
  }
  fail(key, "invalid type: " + describeJsonValue(*value) + ", expected u32");
  return std::nullopt;
}

bool CommandArgs::has(const char* key) const {
  return args_.is_object() && args_.contains(key);
}

std::optional<std::string> CommandArgs::optionalString(const char* key) {
  // Missing or null gives nothing without an error; a value that is present but not a string fails
  // through string().
  if (error_ || !has(key) || args_.at(key).is_null()) return std::nullopt;
  return string(key);
}

std::optional<bool> CommandArgs::optionalBool(const char* key, bool fallback) {
  if (error_) return std::nullopt;
  // A non-object argument value also falls back here instead of failing as it does in lookup.
  if (!args_.is_object() || !args_.contains(key) || args_.at(key).is_null()) return fallback;
  const nlohmann::json& value = args_.at(key);
  if (!value.is_boolean()) {
    fail(key, "invalid type: " + describeJsonValue(value) + ", expected a boolean");
    return std::nullopt;
  }
  return value.get<bool>();
}

std::optional<std::vector<std::pair<std::string, std::string>>> CommandArgs::optionalHeaders(const char* key) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (error_) return std::nullopt;
  // The vector is still empty here, so a missing or null key succeeds with no headers.
  if (!args_.is_object() || !args_.contains(key) || args_.at(key).is_null()) return headers;
  const nlohmann::json& value = args_.at(key);
  if (!value.is_object()) {
    fail(key, "invalid type: " + describeJsonValue(value) + ", expected a map");
    return std::nullopt;
  }
  for (const auto& [name, text] : value.items()) {
    if (!text.is_string()) {
      fail(key, "invalid type: " + describeJsonValue(text) + ", expected a string");
      return std::nullopt;
    }
    const std::string header = text.get<std::string>();
    // A line break or a colon in a name would smuggle in further headers.
    if (name.empty() || name.find_first_of(":\r\n ") != std::string::npos ||
        header.find_first_of("\r\n") != std::string::npos) {
      fail(key, "invalid header " + nlohmann::json(name).dump());
      return std::nullopt;
    }
    // Headers come out in the order items() gives, which for the default object type is sorted by
    // name.
    headers.emplace_back(name, header);
  }
  return headers;
}

}  // namespace lexivo::commands
