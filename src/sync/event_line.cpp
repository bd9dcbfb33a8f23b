/*
 * Turns sync events into checksummed JSON lines and back. encodeEventLine dumps the event with
 * sorted keys and hashes that text with BLAKE2b into 16 bytes. It then splices the hex sum in as a
 * last member before the closing brace. decodeEventLine undoes the splice and recomputes the hash.
 * It then checks the nesting depth, parses, and checks every member's type, range and text length.
 * The cheap length and checksum checks run before the parser ever sees the text.
 */
#include "sync/event_line.h"

#include <sodium.h>

#include <array>

#include "updater/json_nesting.h"

namespace lexivo::sync {

using nlohmann::json;

namespace {

constexpr std::string_view kSumOpen = ",\"sum\":\"";
constexpr std::size_t kSumDigits = 32;
// `,"sum":"` + 32 hex digits + `"}`
constexpr std::size_t kSumTail = kSumOpen.size() + kSumDigits + 2;

std::string checksumOf(std::string_view text) {
  // Thread-safe static initialisation runs sodium_init once per process, before the first hash.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  // 16 bytes, written out as 32 hex digits, two per byte, high nibble first.
  std::array<unsigned char, kSumDigits / 2> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : hash) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

// Characters, not bytes: the texts are UTF-8 (the parser has checked that).
std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

// Strings are measured against the limit the caller passes down. Items of an array are held to
// kLongestField whatever limit the array itself was given.
bool textsWithinBounds(const json& value, std::size_t longest) {
  switch (value.type()) {
    case json::value_t::string:
      return characters(value.get_ref<const std::string&>()) <= longest;
    case json::value_t::array:
      for (const auto& item : value) {
        if (!textsWithinBounds(item, kLongestField)) return false;
      }
      return true;
    case json::value_t::object: {
      // A title is a member named so, or the value of a field change that names it: {"field": "title", "value": …}.
      const auto field = value.find("field");
      // {"field": "name", "value": …} counts the same as "title".
      const bool titleValue = field != value.end() && field->is_string() && (*field == "title" || *field == "name");
      for (const auto& [name, item] : value.items()) {
        if (characters(name) > kLongestField) return false;
        // In {"field": "title", "value": "…"}, the value is held to 200 characters while "field"
        // itself is held to 500.
        const bool title = name == "title" || name == "name" || (titleValue && name == "value");
        if (!textsWithinBounds(item, title ? kLongestTitle : kLongestField)) return false;
      }
      return true;
    }
    default:
      // Numbers, booleans and null carry no text to bound.
      return true;
  }
}

bool isWholeNumber(const json& value) {
  return value.is_number_integer() || value.is_number_unsigned();
}

}  // namespace

bool isDeviceId(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string encodeEventLine(const SyncEvent& event) {
  const json object = {{"body", event.body}, {"clock", {event.clock.ms, event.clock.counter}},
                       {"dev", event.dev},   {"key", event.key},
                       {"seq", event.seq},   {"type", event.type}};
  // Compact output. Invalid UTF-8 is replaced rather than throwing. Keys come out sorted, so
  // "type" is the last member before the sum.
  std::string text = object.dump(-1, ' ', false, json::error_handler_t::replace);
  const std::string sum = checksumOf(text);
  // Drops the closing brace so the sum member can follow "type".
  text.pop_back();
  text += kSumOpen;
  text += sum;
  text += "\"}";
  return text;
}

std::string_view lineChecksum(std::string_view line) {
  // Assumes the line ends with 32 digits and then `"}`, which decodeEventLine has already checked.
  return line.substr(line.size() - 2 - kSumDigits, kSumDigits);
}

std::optional<std::string> decodeEventLine(std::string_view line, SyncEvent& event) {
  // Size is checked before anything else reads the line.
  if (line.size() > kLongestLine) return "too long";
  // kSumTail is 8 + 32 + 2 = 42, so a line must be longer than 42 bytes and end in the exact
  // `,"sum":"…"}` shape.
  if (line.size() <= kSumTail || line.substr(line.size() - kSumTail, kSumOpen.size()) != kSumOpen ||
      line.substr(line.size() - 2) != "\"}")
    return "checksum";
  // Cutting the sum member and putting the brace back rebuilds exactly the text encodeEventLine
  // hashed.
  std::string text(line.substr(0, line.size() - kSumTail));
  text += '}';
  if (checksumOf(text) != lineChecksum(line)) return "checksum";
  // Checked on the raw text before parsing, so the parser never recurses on deeply nested input.
  if (updater::nestsDeeperThan(text, kDeepestNesting)) return "nested too deeply";
  // Parsing without exceptions: bad JSON comes back as a discarded value.
  json object = json::parse(text, nullptr, false);
  // Exactly six members: the sum has been removed, and any extra member is refused.
  if (object.is_discarded() || !object.is_object() || object.size() != 6) return "not an event";
  // Looked up, never copied: a body may be large.
  auto member = [&object](const char* name) -> const json* {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
  };
  const json *body = member("body"), *clock = member("clock"), *seq = member("seq"), *dev = member("dev"),
             *key = member("key"), *type = member("type");
  // isWholeNumber rejects floating-point numbers, so "seq": 1.0 is not an event.
  if (!body || !body->is_object() || !clock || !clock->is_array() || clock->size() != 2 ||
      !isWholeNumber((*clock)[0]) || !isWholeNumber((*clock)[1]) || !seq || !isWholeNumber(*seq) || !dev ||
      !dev->is_string() || !key || !key->is_string() || !type || !type->is_string())
    return "not an event";
  event.dev = dev->get<std::string>();
  event.seq = seq->get<std::int64_t>();
  event.clock = {(*clock)[0].get<std::int64_t>(), (*clock)[1].get<std::int64_t>()};
  event.type = type->get<std::string>();
  event.key = key->get<std::string>();
  // type is limited to 32 bytes. On this refusal and the next, the event already holds the fields
  // assigned above.
  if (!isDeviceId(event.dev) || event.seq <= 0 || event.clock.ms < 0 || event.clock.counter < 0 || event.type.empty() ||
      event.type.size() > 32 || event.key.empty())
    return "not an event";
  if (characters(event.key) > kLongestKey || !textsWithinBounds(*body, kLongestField)) return "text too long";
  // The body is moved out last, only once every check has passed.
  event.body = std::move(object["body"]);
  return std::nullopt;
}

}  // namespace lexivo::sync
