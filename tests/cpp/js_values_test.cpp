// The conversions between the page's values and the host's JSON, in a JavaScript context of their
// own (no window needed): deep values from outside are refused in both directions, not recursed on.
#include "shell/js_values.h"

#include <gtest/gtest.h>

#include <string>

using lexivo::shell::fromJsValue;
using lexivo::shell::kMaxInboundDepth;
using lexivo::shell::kMaxOutboundDepth;
using lexivo::shell::toJsValue;
using nlohmann::json;

namespace {

json nested(int depth) {
  json value = "core";
  for (int i = 0; i < depth; ++i) value = json::array({std::move(value)});
  return value;
}

class JsValues : public ::testing::Test {
 protected:
  void TearDown() override { g_object_unref(context); }
  JSCValue* evaluate(const std::string& code) { return jsc_context_evaluate(context, code.c_str(), -1); }
  JSCContext* context = jsc_context_new();
};

}  // namespace

TEST_F(JsValues, PlainDataGoesBothWaysAsJsonWouldCarryIt) {
  const json value = {{"text", "Olá\u0000!"}, {"whole", 3}, {"negative", -2}, {"half", 0.5}, {"list", {true, nullptr}}};
  g_autoptr(JSCValue) converted = toJsValue(context, value);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(fromJsValue(converted), value);
  g_autoptr(JSCValue) withFunction = evaluate("({ a: 1, f() {} })");
  EXPECT_TRUE(fromJsValue(withFunction).is_discarded());
}

TEST_F(JsValues, NestingDeeperThanTheLimitIsRefusedInBothDirections) {
  g_autoptr(JSCValue) atLimit = toJsValue(context, nested(kMaxOutboundDepth));
  ASSERT_NE(atLimit, nullptr);
  EXPECT_EQ(toJsValue(context, nested(kMaxOutboundDepth + 1)), nullptr);
  g_autoptr(JSCValue) inbound = toJsValue(context, nested(kMaxInboundDepth));
  EXPECT_EQ(fromJsValue(inbound), nested(kMaxInboundDepth));
  g_autoptr(JSCValue) tooDeep = toJsValue(context, nested(kMaxInboundDepth + 1));
  EXPECT_TRUE(fromJsValue(tooDeep).is_discarded());

  // Far deeper than any stack would survive one call per level.
  EXPECT_EQ(toJsValue(context, json::parse(std::string(200000, '[') + std::string(200000, ']'))), nullptr);
  g_autoptr(JSCValue) deep = evaluate("let v = 'core'; for (let i = 0; i < 200000; i++) v = [v]; v");
  EXPECT_TRUE(fromJsValue(deep).is_discarded());
  g_autoptr(JSCValue) cycle = evaluate("const o = {}; o.self = o; o");
  EXPECT_TRUE(fromJsValue(cycle).is_discarded());
}
