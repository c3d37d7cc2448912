/*
 * Exercises the strict JSON reader: the message and line/column position of each refusal, the
 * default and configurable nesting limits, number and escape handling on a valid document, the
 * duplicate-key and byte-order-mark options, and the wording describe_json_value uses for each
 * value type. Errors are compared through display(), so the expected strings fix the exact message
 * format.
 */
#include <gtest/gtest.h>

#include "core/json.h"

namespace qv {
namespace {

// Builds depth opening brackets followed by as many closing ones, e.g. nested(3) is "[[[]]]",
// three nested arrays.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The column is where reading stopped on the current line: "[1 x]" stops at column 4 on the x,
// while an empty input reports column 0 and three spaces report column 3.
TEST(JsonStrict, RefusalsNameTheFaultAndItsPosition) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1 x]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\"}", "expected `,` or `}` at line 1 column 9"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"a\\q\"", "invalid escape at line 1 column 4"},
      {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\n\n  [1,\n x]", "expected value at line 4 column 2"},
      {nested(128), "recursion limit exceeded at line 1 column 128"},
  };
  // Every case must fail, and both the message and its position must match exactly.
  for (const auto& c : cases) {
    auto parsed = parse_json_strict(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().display(), c.error) << c.text;
  }
}

TEST(JsonStrict, AcceptsDocumentsWithinLimits) {
  // The default limit admits 127 levels and refuses 128, as the last refusal case shows; max_depth
  // lowers it, so 11 levels fail under a limit of 10.
  EXPECT_TRUE(parse_json_strict(nested(127)));
  EXPECT_FALSE(parse_json_strict(nested(11), JsonLimits{.max_depth = 10}));
  // The unsigned 64-bit maximum stays an exact integer, 1.5e3 becomes a float printed as 1500.0, a
  // pair of surrogate escapes joins into one character, and key order b then a is kept.
  auto parsed = parse_json_strict(" {\"b\": [true, null, -5, 18446744073709551615, 1.5e3, \"\\u00e9\\ud83d\\ude00\"], \"a\": {}} ");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(to_compact_json(*parsed), "{\"b\":[true,null,-5,18446744073709551615,1500.0,\"é😀\"],\"a\":{}}");
}

TEST(JsonStrict, DuplicateKeysKeepLastOrFailWhenAsked) {
  // Without the option a repeated key overwrites the earlier value but keeps the first key's
  // place, so a stays ahead of b.
  auto kept = parse_json_strict("{\"a\": 1, \"b\": 2, \"a\": 3}");
  ASSERT_TRUE(kept);
  EXPECT_EQ(to_compact_json(*kept), "{\"a\":3,\"b\":2}");
  auto refused = parse_json_strict("{\"a\": 1,\n \"a\": 3}", JsonLimits{.reject_duplicate_keys = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "duplicate field `a` at line 2 column 2");
}

TEST(JsonStrict, ByteOrderMarkSkippedOnlyWhenAllowed) {
  EXPECT_TRUE(parse_json_strict("\xEF\xBB\xBF[]", JsonLimits{.skip_byte_order_mark = true}));
  // By default the mark is an ordinary unexpected byte, giving the same "expected value" refusal
  // listed above.
  EXPECT_FALSE(parse_json_strict("\xEF\xBB\xBF[]"));
}

TEST(JsonStrict, DescribesValuesAsTheReaderNamesThem) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {5u, "integer `5`"},
      {-1, "integer `-1`"},
      {4096.5, "floating point `4096.5`"},
      {4096.0, "floating point `4096.0`"},
      {"a\"b", "string \"a\\\"b\""},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
  };
  // Integers and floats are told apart by how the Json was built, a whole float keeps its .0, and
  // strings are shown quoted with their escapes.
  for (const auto& c : cases) EXPECT_EQ(describe_json_value(c.value), c.text);
}

}  // namespace
}  // namespace qv
