#include "packages/media_list.h"

#include <istream>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "packages/protobuf_fields.h"
#include "packages/zip_entries.h"

namespace lexivo::packages {

namespace {

// No honest name or list entry comes near this; it bounds what one JSON token or protobuf entry may
// hold in memory before it is looked at.
constexpr std::size_t kLongestEntry = 64 * 1024;

// Keeps `name` for zip entry `entry` when both can be used, charging what the map holds.
std::optional<PackageError> keep(MediaEntries& entries, const std::set<std::string>& zipNames, std::string entry,
                                 std::string name, UnpackBudget& budget) {
  if (!zipNames.contains(entry) || !isSafeEntryName(name) || entries.contains(name)) return std::nullopt;
  if (!budget.take(keptStringBytes(entry.size()) + keptStringBytes(name.size()) + 48)) {
    return PackageError{"too_large", "maxUnpackedBytes"};
  }
  entries.emplace(std::move(name), std::move(entry));
  return std::nullopt;
}

// A JSON text streamed from a ByteSource, handed out in small slices so that the parser's events can
// be checked to come often enough: a token can never grow past kLongestEntry.
class JsonStream : public std::streambuf {
 public:
  explicit JsonStream(ByteSource& source) : source_(source) {}

  void eventSeen() { lastEvent_ = handedOut_ - static_cast<std::uint64_t>(egptr() - gptr()); }
  const std::optional<PackageError>& failure() const { return failure_; }

 protected:
  int_type underflow() override {
    constexpr std::size_t kSlice = 4096;
    if (handedOut_ - lastEvent_ > kLongestEntry) {
      failure_ = PackageError{"damaged", "media list: an entry longer than 64 KiB"};
      return traits_type::eof();
    }
    if (rest_.empty()) {
      auto chunk = source_.next();
      if (auto* error = std::get_if<PackageError>(&chunk)) {
        failure_ = *error;
        return traits_type::eof();
      }
      rest_ = std::get<std::span<const std::uint8_t>>(chunk);
      if (rest_.empty()) return traits_type::eof();
    }
    const auto slice = rest_.first(std::min(rest_.size(), kSlice));
    rest_ = rest_.subspan(slice.size());
    handedOut_ += slice.size();
    // The stream only ever reads from this buffer; its interface is not const-correct.
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(slice.data()));
    setg(begin, begin, begin + slice.size());
    return traits_type::to_int_type(*begin);
  }

 private:
  ByteSource& source_;
  std::span<const std::uint8_t> rest_;
  std::uint64_t handedOut_ = 0;
  std::uint64_t lastEvent_ = 0;
  std::optional<PackageError> failure_;
};

// The JSON object's members, one level deep, keeping string members until the entry limit.
class JsonMediaHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  JsonMediaHandler(JsonStream& stream, const std::set<std::string>& zipNames, std::size_t maxEntries,
                   UnpackBudget& budget)
      : stream_(stream), zipNames_(zipNames), maxEntries_(maxEntries), budget_(budget) {}

  MediaEntries entries;
  std::optional<PackageError> failure;
  bool full = false;  // stopped at the entry limit

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    stream_.eventSeen();
    if (depth_ != 1) return fail("media list is no JSON object");
    failure = keep(entries, zipNames_, std::move(key_), std::move(value), budget_);
    return !failure && counted();
  }
  bool start_object(std::size_t) override {
    stream_.eventSeen();
    if (depth_ != 0) return fail("media list holds nested values");
    depth_ = 1;
    return true;
  }
  bool end_object() override {
    stream_.eventSeen();
    depth_ = 2;  // nothing may follow the object
    return true;
  }
  bool start_array(std::size_t) override { return fail(depth_ == 0 ? "media list is no JSON object" : "nested"); }
  bool end_array() override { return fail("media list holds nested values"); }
  bool key(string_t& value) override {
    stream_.eventSeen();
    key_ = std::move(value);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    if (!failure) failure = stream_.failure().value_or(PackageError{"damaged", "media list is no JSON object"});
    return false;
  }

 private:
  bool scalar() {
    stream_.eventSeen();
    if (depth_ != 1) return fail("media list is no JSON object");
    return counted();
  }
  bool counted() {
    if (++count_ < maxEntries_) return true;
    full = true;
    return false;
  }
  bool fail(const char* detail) {
    failure = PackageError{"damaged", detail};
    return false;
  }

  JsonStream& stream_;
  const std::set<std::string>& zipNames_;
  std::size_t maxEntries_;
  UnpackBudget& budget_;
  int depth_ = 0;
  std::size_t count_ = 0;
  std::string key_;
};

// Top-level protobuf fields taken from a stream: whole fields of up to kLongestEntry, longer ones of
// other numbers stepped over unread.
class ProtobufStream {
 public:
  explicit ProtobufStream(ByteSource& source) : source_(source) {}

  // The next length-delimited field 1 as bytes (valid until the next call); nothing at the end.
  std::variant<std::optional<std::span<const std::uint8_t>>, PackageError> nextEntry() {
    start_ += handedOut_;
    handedOut_ = 0;
    while (true) {
      const std::size_t stepped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, pending_.size() - start_));
      start_ += stepped;
      skip_ -= stepped;
      if (skip_ == 0) {
        std::size_t headerLength = 0;
        const auto header = fieldHeader(headerLength);
        if (malformed_) return PackageError{"damaged", "media list"};
        if (header && (header->number != 1 || header->wireType != 2)) {
          start_ += headerLength;
          skip_ = header->length;
          continue;
        }
        if (header && header->length > kLongestEntry) {
          return PackageError{"damaged", "media list: an entry longer than 64 KiB"};
        }
        if (header && pending_.size() - start_ - headerLength >= header->length) {
          handedOut_ = headerLength + header->length;
          return std::optional(std::span<const std::uint8_t>(pending_).subspan(start_ + headerLength, header->length));
        }
      }
      auto chunk = source_.next();
      if (auto* error = std::get_if<PackageError>(&chunk)) return *error;
      const auto data = std::get<std::span<const std::uint8_t>>(chunk);
      if (data.empty()) {
        if (skip_ > 0 || start_ < pending_.size()) return PackageError{"damaged", "media list cut off"};
        return std::optional<std::span<const std::uint8_t>>();
      }
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
      pending_.insert(pending_.end(), data.begin(), data.end());
    }
  }

 private:
  struct Header {
    std::uint32_t number;
    std::uint32_t wireType;
    std::uint64_t length;  // the bytes after the header that belong to the field
  };

  // The header of the field at the start of the pending bytes, when all of it is there.
  std::optional<Header> fieldHeader(std::size_t& headerLength) {
    std::size_t at = start_;
    const auto key = varint(at);
    if (!key) return std::nullopt;
    if ((*key >> 3) == 0 || (*key >> 3) > 0x1fffffff) return fail();
    Header header{static_cast<std::uint32_t>(*key >> 3), static_cast<std::uint32_t>(*key & 7), 0};
    switch (header.wireType) {
      case 0: {
        if (!varint(at)) return std::nullopt;
        break;
      }
      case 1:
        header.length = 8;
        break;
      case 5:
        header.length = 4;
        break;
      case 2: {
        const auto length = varint(at);
        if (!length) return std::nullopt;
        header.length = *length;
        break;
      }
      default:
        return fail();
    }
    headerLength = at - start_;
    return header;
  }

  std::optional<std::uint64_t> varint(std::size_t& at) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at >= pending_.size()) return std::nullopt;
      const std::uint8_t byte = pending_[at++];
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return value;
    }
    malformed_ = true;
    return std::nullopt;
  }

  std::optional<Header> fail() {
    malformed_ = true;
    return std::nullopt;
  }

  ByteSource& source_;
  std::vector<std::uint8_t> pending_;  // read but not yet used, from start_ on
  std::size_t start_ = 0;
  std::size_t handedOut_ = 0;
  std::uint64_t skip_ = 0;  // bytes of a field of no interest still to come
  bool malformed_ = false;
};

}  // namespace

std::variant<MediaEntries, PackageError> readJsonMediaList(ByteSource& list, const std::set<std::string>& zipNames,
                                                           std::size_t maxEntries, UnpackBudget& budget) {
  JsonStream stream(list);
  std::istream in(&stream);
  JsonMediaHandler handler(stream, zipNames, maxEntries, budget);
  // The SAX reader keeps no document: only what the handler keeps stays in memory. Its nesting
  // is a stack of its own, not the call stack, and the handler refuses any nesting at all.
  if (nlohmann::json::sax_parse(in, &handler) || handler.full) return std::move(handler.entries);
  return handler.failure.value_or(PackageError{"damaged", "media list is no JSON object"});
}

std::variant<MediaEntries, PackageError> readProtobufMediaList(ByteSource& list, const std::set<std::string>& zipNames,
                                                               std::size_t maxEntries, UnpackBudget& budget) {
  MediaEntries entries;
  ProtobufStream stream(list);
  for (std::size_t index = 0; index < maxEntries; ++index) {
    auto next = stream.nextEntry();
    if (auto* error = std::get_if<PackageError>(&next)) return *error;
    const auto entry = std::get<std::optional<std::span<const std::uint8_t>>>(next);
    if (!entry) break;
    ProtoReader fields(*entry);
    std::string name;
    while (const auto field = fields.next()) {
      if (field->number == 1 && field->wireType == 2) name.assign(field->bytes.begin(), field->bytes.end());
    }
    if (fields.failed()) return PackageError{"damaged", "media list entry " + std::to_string(index)};
    if (auto error = keep(entries, zipNames, std::to_string(index), std::move(name), budget)) return *error;
  }
  return entries;
}

}  // namespace lexivo::packages
