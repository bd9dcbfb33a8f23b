#pragma once
// Values between the page's JavaScript and the host's JSON, in both directions, as JSON would carry
// them. Both directions refuse nesting deeper than any command needs: the conversions recurse once
// per level, and a value built from outside data (a file, an update server's answer) must not be
// able to run the main thread out of stack.
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <string>

namespace lexivo::shell {

// What the page may send: as deep as the bridge script itself lets arguments be.
inline constexpr int kMaxInboundDepth = 32;
// What the host answers: room for a release description (itself at most 32 deep) inside its result.
inline constexpr int kMaxOutboundDepth = 64;

// A new JS value (owned by the caller), or nullptr when `value` nests deeper than kMaxOutboundDepth.
JSCValue* toJsValue(JSCContext* context, const nlohmann::json& value);

// Text that is not valid UTF-8 arrives with U+FFFD in its place; a NUL inside survives.
JSCValue* toJsString(JSCContext* context, const std::string& text);

// Plain data only: functions, symbols and nesting deeper than kMaxInboundDepth (which also stops a
// cycle) give a discarded value.
nlohmann::json fromJsValue(JSCValue* value);

}  // namespace lexivo::shell
