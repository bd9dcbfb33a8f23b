/*
 * Converts between JavaScriptCore values and JSON through recursive helpers that carry the current
 * depth and give up past their limit. toJsValueAt returns nullptr and fromJsValueAt returns a
 * discarded value, and a failure at any level aborts the whole conversion rather than leaving a
 * gap. Strings cross as bytes with a length in both directions.
 */
#include "shell/js_values.h"

#include <glib-object.h>

#include <cmath>
#include <cstdint>

#include "text/utf8.h"

namespace lexivo::shell {

namespace {

JSCValue* toJsValueAt(JSCContext* context, const nlohmann::json& value, int depth) {
  if (depth > kMaxOutboundDepth) return nullptr;
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return toJsString(context, value.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
      return jsc_value_new_boolean(context, value.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // Every JSON number becomes a double, so integers beyond 2^53 lose precision.
      return jsc_value_new_number(context, value.get<double>());
    case nlohmann::json::value_t::array: {
      g_autoptr(GPtrArray) items = g_ptr_array_new_with_free_func(g_object_unref);
      for (const auto& item : value) {
        JSCValue* converted = toJsValueAt(context, item, depth + 1);
        // One item that is too deep fails the whole array, and the array's free function releases
        // the items already converted.
        if (!converted) return nullptr;
        g_ptr_array_add(items, converted);
      }
      return jsc_value_new_array_from_garray(context, items);
    }
    case nlohmann::json::value_t::object: {
      g_autoptr(JSCValue) object = jsc_value_new_object(context, nullptr, nullptr);
      for (const auto& [key, item] : value.items()) {
        g_autoptr(JSCValue) property = toJsValueAt(context, item, depth + 1);
        if (!property) return nullptr;
        jsc_value_object_set_property(object, key.c_str(), property);
      }
      // Stolen so that the autoptr does not release the object being returned.
      return JSC_VALUE(g_steal_pointer(&object));
    }
    default:
      // JSON null, and any remaining type, becomes JS null.
      return jsc_value_new_null(context);
  }
}

nlohmann::json fromJsValueAt(JSCValue* value, int depth) {
  if (depth > kMaxInboundDepth) return nlohmann::json::value_t::discarded;
  if (jsc_value_is_string(value)) {
    // Read as bytes with their length, so a NUL inside the string is kept.
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data == nullptr ? "" : data, size);
  }
  if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
  if (jsc_value_is_number(value)) {
    const double number = jsc_value_to_double(value);
    // Whole numbers stay whole, as they would after a trip through JSON text.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
      if (number >= 0) return static_cast<std::uint64_t>(number);
      return static_cast<std::int64_t>(number);
    }
    // NaN and the infinities become null, as JSON text would carry them.
    return std::isfinite(number) ? nlohmann::json(number) : nlohmann::json(nullptr);
  }
  if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return nullptr;
  if (jsc_value_is_function(value)) return nlohmann::json::value_t::discarded;
  if (jsc_value_is_array(value)) {
    nlohmann::json array = nlohmann::json::array();
    g_autoptr(JSCValue) length = jsc_value_object_get_property(value, "length");
    // The count is the length property, read as a 32-bit integer.
    const auto count = static_cast<guint>(jsc_value_to_int32(length));
    for (guint i = 0; i < count; ++i) {
      g_autoptr(JSCValue) item = jsc_value_object_get_property_at_index(value, i);
      nlohmann::json converted = fromJsValueAt(item, depth + 1);
      // A discarded item discards the whole array, and with it every level above.
      if (converted.is_discarded()) return converted;
      array.push_back(std::move(converted));
    }
    return array;
  }
  if (jsc_value_is_object(value)) {
    nlohmann::json object = nlohmann::json::object();
    g_auto(GStrv) names = jsc_value_object_enumerate_properties(value);
    for (char** name = names; name != nullptr && *name != nullptr; ++name) {
      g_autoptr(JSCValue) item = jsc_value_object_get_property(value, *name);
      // Undefined properties are left out, as JSON text leaves them out.
      if (jsc_value_is_undefined(item)) continue;
      nlohmann::json converted = fromJsValueAt(item, depth + 1);
      if (converted.is_discarded()) return converted;
      object[*name] = std::move(converted);
    }
    return object;
  }
  return nlohmann::json::value_t::discarded;
}

}  // namespace

JSCValue* toJsValue(JSCContext* context, const nlohmann::json& value) {
  return toJsValueAt(context, value, 0);
}

JSCValue* toJsString(JSCContext* context, const std::string& text) {
  // Valid text is handed over as it is; only invalid text is copied to repair it.
  if (text::isValidUtf8(text)) {
    g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
    return jsc_value_new_string_from_bytes(context, bytes);
  }
  const std::string valid = text::toValidUtf8(text);
  g_autoptr(GBytes) bytes = g_bytes_new(valid.data(), valid.size());
  return jsc_value_new_string_from_bytes(context, bytes);
}

nlohmann::json fromJsValue(JSCValue* value) {
  return fromJsValueAt(value, 0);
}

}  // namespace lexivo::shell
