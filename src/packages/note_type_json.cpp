/*
 * Builds note types from the models JSON by handling parse events one at a time rather than
 * building a document. ModelsHandler tracks the nesting depth and the last key. It fills a Model
 * while inside one note type object and a Field while inside one element of that type's flds
 * array, and it stores the model when its object closes. Anything at other depths is stepped over
 * by remembering the depth where skipping began. Every callback that refuses sets failure and
 * returns false, which ends the parse, and noteTypesFromJson answers with that failure.
 */
#include "packages/note_type_json.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lexivo::packages {

namespace {

// Deeper than any note type definition nests; a text nesting further is no collection's.
constexpr int kDeepest = 32;

// The whole text must be a decimal number that fits in 64 bits: "1342697561419" and "-5" parse,
// while "", " 12", "+12", "12a" or one past INT64_MAX give nothing.
std::optional<std::int64_t> decimalId(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// {"<id>": {"id": …, "name": …, "type": 1 for cloze, "flds": [{"name": …, "ord": …}, …], …}, …}
class ModelsHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  ModelsHandler(const PackageLimits& limits, UnpackBudget& budget) : limits_(limits), budget_(budget) {}

  NoteTypesById types;
  std::optional<PackageError> failure;

  bool null() override { return value(std::nullopt, nullptr); }
  bool boolean(bool) override { return value(std::nullopt, nullptr); }
  bool number_integer(number_integer_t number) override { return value(number, nullptr); }
  // Values above INT64_MAX count as no number, so an id, type or ord that large is ignored just as
  // a string would be.
  bool number_unsigned(number_unsigned_t number) override {
    return value(
        number <= static_cast<number_unsigned_t>(INT64_MAX) ? std::optional<std::int64_t>(number) : std::nullopt,
        nullptr);
  }
  bool number_float(number_float_t, const string_t&) override { return value(std::nullopt, nullptr); }
  bool binary(binary_t&) override { return value(std::nullopt, nullptr); }
  bool string(string_t& text) override { return value(std::nullopt, &text); }

  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }

  // An object at depth 4 can only be an element of flds, since start_array skips every other array
  // at depth 3.
  bool start_object(std::size_t) override {
    if (!deeper()) return false;
    if (skipping_) return true;
    switch (depth_) {
      case 1:
        return true;
      case 2:
        model_ = Model();
        // The member key is the id; an "id" member inside the object is used only when the key is
        // not a decimal number.
        model_.id = decimalId(key_);
        return true;
      case 4:
        field_ = Field{};
        fieldOpen_ = true;
        return true;
    }
    skipping_ = depth_;
    return true;
  }

  bool end_object() override {
    if (skipping_) return shallower();
    if (depth_ == 4 && fieldOpen_) {
      fieldOpen_ = false;
      if (model_.fields.size() >= limits_.maxFieldsPerNoteType) return tooLarge("maxFieldsPerNoteType");
      if (!budget_.take(keptStringBytes(field_.name.size()) + 16)) return tooLarge("maxUnpackedBytes");
      // A field without ord takes its position among the fields kept so far, so
      // [{"name":"Front"},{"name":"Back"}] gets ords 0 and 1.
      model_.fields.emplace_back(field_.ord.value_or(static_cast<std::int64_t>(model_.fields.size())),
                                 std::move(field_.name));
    }
    if (depth_ == 2 && !keepModel()) return false;
    return shallower();
  }

  bool start_array(std::size_t) override {
    if (!deeper()) return false;
    if (skipping_) return true;
    if (depth_ == 1) return notACollection();  // the root must be an object
    if (depth_ == 3 && key_ == "flds") return true;
    skipping_ = depth_;
    return true;
  }

  bool end_array() override { return shallower(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Any failure already set is kept; otherwise syntax errors, truncated text and text after the
    // root all count as not a collection.
    if (!failure) notACollection();
    return false;
  }

 private:
  struct Model {
    std::optional<std::int64_t> id;
    NoteType type;
    std::vector<std::pair<std::int64_t, std::string>> fields;
  };
  struct Field {
    std::string name;
    std::optional<std::int64_t> ord;
  };

  bool deeper() {
    // The depth is raised before the check, so the 33rd nested level is the first one refused.
    if (++depth_ > kDeepest) return notACollection();
    return true;
  }
  bool shallower() {
    // Only closing the container that started the skip ends it; containers closed inside it leave
    // the skip on.
    if (skipping_ == depth_) skipping_ = 0;
    --depth_;
    return true;
  }

  // A scalar member: kept where it belongs to a model or one of its fields.
  bool value(std::optional<std::int64_t> number, string_t* text) {
    // A bare number, string or null as the whole text is no object of note types.
    if (depth_ == 0) return notACollection();
    if (skipping_) return true;
    if (depth_ == 2) {
      if (key_ == "id" && number && !model_.id) model_.id = number;
      // Any integer other than 1, 0 among them, leaves cloze false, and a later type member
      // overrides an earlier one.
      if (key_ == "type" && number) model_.type.cloze = *number == 1;
      if (key_ == "name" && text) {
        // Each name member is charged as it is kept, so a repeated name is charged again even
        // though only the last one is kept.
        if (!budget_.take(keptStringBytes(text->size()))) return tooLarge("maxUnpackedBytes");
        model_.type.name = std::move(*text);
      }
    } else if (depth_ == 4 && fieldOpen_) {
      if (key_ == "ord" && number) field_.ord = number;
      if (key_ == "name" && text) field_.name = std::move(*text);
    }
    return true;
  }

  bool keepModel() {
    // Every closed note type counts toward maxNoteTypes, even one without an id, which is then
    // dropped.
    if (++modelCount_ > limits_.maxNoteTypes) return tooLarge("maxNoteTypes");
    if (!model_.id) return true;
    if (!budget_.take(kNoteTypeBytes)) return tooLarge("maxUnpackedBytes");
    // The sort is stable, so fields sharing an ord keep their order in the text: ords 1, 0, 1 for
    // A, B, C give B, A, C.
    std::stable_sort(model_.fields.begin(), model_.fields.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    NoteType& type = model_.type;
    type.id = std::to_string(*model_.id);
    for (auto& field : model_.fields) type.fields.push_back(std::move(field.second));
    // A later note type with the same id, such as keys "7" and "07", replaces the earlier one,
    // whose budget stays spent.
    types.insert_or_assign(*model_.id, std::move(type));
    return true;
  }

  bool tooLarge(const char* limit) {
    failure = PackageError{"too_large", limit};
    return false;
  }
  bool notACollection() {
    failure = PackageError{"not_a_collection", "col.models is no JSON object of note types"};
    return false;
  }

  const PackageLimits& limits_;
  UnpackBudget& budget_;
  int depth_ = 0;     // 1 inside the root object, 2 in a model, 3 in its field list, 4 in a field
  int skipping_ = 0;  // the depth of a value of no interest being stepped over, or 0
  std::string key_;
  Model model_;
  Field field_;
  bool fieldOpen_ = false;
  std::size_t modelCount_ = 0;
};

}  // namespace

std::variant<NoteTypesById, PackageError> noteTypesFromJson(std::string_view models, const PackageLimits& limits,
                                                            UnpackBudget& budget) {
  ModelsHandler handler(limits, budget);
  // Events, not a document: a document of this text could take twenty times its size, and nesting
  // is refused past a few levels.
  if (nlohmann::json::sax_parse(models.begin(), models.end(), &handler)) return std::move(handler.types);
  return handler.failure.value_or(PackageError{"not_a_collection", "col.models"});
}

}  // namespace lexivo::packages
