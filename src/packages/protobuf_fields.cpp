/*
 * Walks the top-level fields of one protobuf message. next reads a key varint, then the value by
 * wire type, and moves the remaining span past it. Any malformed field makes the reader fail and
 * empty itself, so every later call to next answers nothing.
 */
#include "packages/protobuf_fields.h"

namespace lexivo::packages {

std::optional<std::uint64_t> ProtoReader::varint() {
  std::uint64_t value = 0;
  // Each byte gives seven bits, low bits first: 0x96 0x01 gives 0x16 | 1 << 7 = 150.
  for (int shift = 0; shift < 64; shift += 7) {
    if (rest_.empty()) return std::nullopt;
    const std::uint8_t byte = rest_.front();
    rest_ = rest_.subspan(1);
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return value;
  }
  return std::nullopt;  // more than ten bytes: no valid varint
}

std::optional<ProtoField> ProtoReader::fail() {
  failed_ = true;
  rest_ = {};
  return std::nullopt;
}

std::optional<ProtoField> ProtoReader::next() {
  if (rest_.empty() || failed_) return std::nullopt;
  const auto key = varint();
  // Field number 0 and numbers above 2^29 − 1 are invalid.
  if (!key || (*key >> 3) == 0 || (*key >> 3) > 0x1fffffff) return fail();
  ProtoField field;
  field.number = static_cast<std::uint32_t>(*key >> 3);
  field.wireType = static_cast<std::uint32_t>(*key & 7);
  switch (field.wireType) {
    case 0: {
      const auto value = varint();
      if (!value) return fail();
      field.varint = *value;
      return field;
    }
    case 1:
    case 5: {
      const std::size_t width = field.wireType == 1 ? 8 : 4;
      if (rest_.size() < width) return fail();
      rest_ = rest_.subspan(width);
      return field;
    }
    case 2: {
      const auto length = varint();
      if (!length || *length > rest_.size()) return fail();
      // The bytes are a view into the message, which must outlive the field.
      field.bytes = rest_.first(static_cast<std::size_t>(*length));
      rest_ = rest_.subspan(static_cast<std::size_t>(*length));
      return field;
    }
    default:  // groups are long deprecated and nothing a package holds
      return fail();
  }
}

std::optional<std::uint64_t> protoVarint(std::span<const std::uint8_t> message, std::uint32_t number) {
  ProtoReader reader(message);
  std::optional<std::uint64_t> found;
  while (const auto field = reader.next()) {
    if (field->number == number && field->wireType == 0) found = field->varint;
  }
  // A malformed message answers nothing, even when the field was found before the bad part.
  if (reader.failed()) return std::nullopt;
  return found;
}

}  // namespace lexivo::packages
