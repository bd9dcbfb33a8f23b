#include "commands/document_patch.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace lexivo::commands {

namespace {

constexpr std::size_t kMaxPathLength = 8;

// Converts a value from the page (plain json) into the document's kind of json, keeping key order.
Document toDocument(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      Document object = Document::object();
      for (const auto& [key, item] : value.items()) object[key] = toDocument(item);
      return object;
    }
    case nlohmann::json::value_t::array: {
      Document array = Document::array();
      for (const auto& item : value) array.push_back(toDocument(item));
      return array;
    }
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    default:
      return nullptr;
  }
}

// Builds the tree by appending members, where assigning them would search the members already there.
class DocumentBuilder final : public nlohmann::json_sax<Document> {
 public:
  Document root;

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Document::object()); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Document::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Where the next value goes: the root, the end of an array, or a new member of an object.
  Document* place(Document&& value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Document& parent = *stack_.back();
    if (parent.is_array()) {
      parent.get_ref<Document::array_t&>().push_back(std::move(value));
      return &parent.get_ref<Document::array_t&>().back();
    }
    auto& members = parent.get_ref<Document::object_t&>();
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }
  bool add(Document&& value) {
    place(std::move(value));
    return true;
  }
  bool open(Document&& container) {
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Document*> stack_;
  std::string key_;
};

}  // namespace

std::optional<Document> parseDocument(std::string_view text) {
  DocumentBuilder builder;
  if (!Document::sax_parse(text, &builder)) return std::nullopt;
  return std::move(builder.root);
}

std::optional<std::string> checkChanges(const nlohmann::json& changes) {
  if (!changes.is_array()) return "the changes are no list";
  for (const auto& change : changes) {
    if (!change.is_object() || !change.contains("path") || !change["path"].is_array()) {
      return "a change has no path";
    }
    const auto& path = change["path"];
    if (path.empty() || path.size() > kMaxPathLength) return "a change's path is empty or too long";
    for (const auto& key : path) {
      if (!key.is_string()) return "a change's path holds something other than names";
    }
    const bool remove = change.contains("remove") && change["remove"] == true;
    if (remove == change.contains("value")) return "a change must either set a value or remove one";
  }
  return std::nullopt;
}

namespace {

// Where each member of the objects a patch changes stands, so that a patch of thousands of entries
// of one object (a sync merge's) finds each in constant time: an ordered object searches its members
// one by one. Kept per object by its path, made at that object's first change, and dropped when the
// object is replaced or loses a member (the members after it move up).
class MemberPositions {
 public:
  // The member `name` of `object` (at `path`), made (null) at the end when missing.
  Document& member(const std::string& path, Document& object, const std::string& name) {
    auto& members = object.get_ref<Document::object_t&>();
    auto& positions = positionsOf(path, members);
    const auto found = positions.find(name);
    if (found != positions.end()) return (members.begin() + static_cast<std::ptrdiff_t>(found->second))->second;
    members.emplace_back(name, nullptr);
    positions.emplace(name, members.size() - 1);
    return members.back().second;
  }

  // Takes the member `name` off `object` (at `path`), if it has one.
  void remove(const std::string& path, Document& object, const std::string& name) {
    auto& members = object.get_ref<Document::object_t&>();
    auto& positions = positionsOf(path, members);
    const auto found = positions.find(name);
    if (found == positions.end()) return;
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(found->second));
    byPath_.erase(path);
  }

  // The value at `path` is replaced or removed: what was known of it and of everything in it goes.
  void replaced(const std::string& path) {
    std::erase_if(byPath_, [&](const auto& item) { return item.first.starts_with(path); });
  }

 private:
  std::unordered_map<std::string, std::size_t>& positionsOf(const std::string& path, Document::object_t& members) {
    auto [known, made] = byPath_.try_emplace(path);
    if (made) {
      known->second.reserve(members.size());
      std::size_t position = 0;
      for (const auto& [name, value] : members) known->second.emplace(name, position++);
    }
    return known->second;
  }

  std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> byPath_;
};

// A path's first `length` names as one text that no other path shares.
std::string pathKey(const nlohmann::json& path, std::size_t length) {
  std::string key;
  for (std::size_t i = 0; i < length; ++i) {
    const auto& name = path[i].get_ref<const std::string&>();
    key += std::to_string(name.size());
    key += ':';
    key += name;
  }
  return key;
}

}  // namespace

void applyChanges(Document& document, const nlohmann::json& changes) {
  MemberPositions positions;
  for (const auto& change : changes) {
    const auto& path = change["path"];
    const std::string& last = path.back().get_ref<const std::string&>();
    const std::string parent = pathKey(path, path.size() - 1);
    positions.replaced(pathKey(path, path.size()));
    if (change.contains("remove")) {
      // Nothing is made on the way to a value that is not there.
      Document* at = &document;
      for (std::size_t i = 0; at && i + 1 < path.size(); ++i) {
        auto found = at->is_object() ? at->find(path[i].get<std::string>()) : at->end();
        at = found != at->end() ? &*found : nullptr;
      }
      if (at && at->is_object()) positions.remove(parent, *at, last);
      continue;
    }
    Document* at = &document;
    if (!at->is_object()) {
      positions.replaced("");
      *at = Document::object();
    }
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      Document& next = positions.member(pathKey(path, i), *at, path[i].get_ref<const std::string&>());
      if (!next.is_object()) {
        positions.replaced(pathKey(path, i + 1));
        next = Document::object();
      }
      at = &next;
    }
    positions.member(parent, *at, last) = toDocument(change["value"]);
  }
}

}  // namespace lexivo::commands
