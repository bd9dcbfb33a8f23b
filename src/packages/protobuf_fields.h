#pragma once
// Just enough of the protobuf wire format for a package's meta and media list: walks the top-level
// fields of one message, handing out varints and length-delimited bytes and stepping over the rest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lexivo::packages {

struct ProtoField {
  std::uint32_t number = 0;
  std::uint32_t wireType = 0;           // 0 varint, 1 fixed64, 2 length-delimited, 5 fixed32
  std::uint64_t varint = 0;             // wire type 0
  std::span<const std::uint8_t> bytes;  // wire type 2
};

class ProtoReader {
 public:
  explicit ProtoReader(std::span<const std::uint8_t> message) : rest_(message) {}

  // The next field, or nothing at the end of the message or when it is malformed (see `failed`).
  std::optional<ProtoField> next();
  bool failed() const { return failed_; }

 private:
  std::optional<std::uint64_t> varint();
  std::optional<ProtoField> fail();

  std::span<const std::uint8_t> rest_;
  bool failed_ = false;
};

// Field `number` of `message` as a varint (the last one wins, as protobuf merges), or nothing when
// absent or when the message is malformed.
std::optional<std::uint64_t> protoVarint(std::span<const std::uint8_t> message, std::uint32_t number);

}  // namespace lexivo::packages
