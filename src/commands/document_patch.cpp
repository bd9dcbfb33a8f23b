#include "commands/document_patch.h"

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

void applyChanges(Document& document, const nlohmann::json& changes) {
  for (const auto& change : changes) {
    const auto& path = change["path"];
    const std::string last = path.back().get<std::string>();
    if (change.contains("remove")) {
      // Nothing is made on the way to a value that is not there.
      Document* at = &document;
      for (std::size_t i = 0; at && i + 1 < path.size(); ++i) {
        auto found = at->is_object() ? at->find(path[i].get<std::string>()) : at->end();
        at = found != at->end() ? &*found : nullptr;
      }
      if (at && at->is_object()) at->erase(last);
      continue;
    }
    Document* at = &document;
    if (!at->is_object()) *at = Document::object();
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      Document& next = (*at)[path[i].get<std::string>()];
      if (!next.is_object()) next = Document::object();
      at = &next;
    }
    (*at)[last] = toDocument(change["value"]);
  }
}

}  // namespace lexivo::commands
