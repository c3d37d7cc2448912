/*
 * Checks each reader of a Microsoft sign-in answer, from device code to profile, after
 * parse_answer_document has parsed the body. Every refusal text names the record, the missing or
 * duplicated key (with its position) or the type and range that was expected. Unknown keys are
 * ignored, and values that pass are kept exactly as sent, up to the largest u64.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "auth/json_response.h"
#include "auth/microsoft_records.h"

namespace qv::auth {
namespace {

// "ok" or the error's display text of reading `body` with `read`.
template <class Record>
std::string outcome(RecordReader<Record> read, std::string_view body) {
  // A failed parse returns its text at once, so syntax errors and record errors compare as the
  // same kind of string.
  auto document = parse_answer_document(body);
  if (!document) return document.error().display();
  auto record = read(*document);
  return record ? "ok" : record.error().display();
}

TEST(AnswerRecords, RefusalsNameTheRecordTheKeyOrTheType) {
  struct Case {
    std::function<std::string(std::string_view)> read;
    std::string body;
    std::string expected;
  };
  // Each lambda fixes the record type of the outcome template, so cases for different records fit
  // the one std::function field.
  const auto device = [](std::string_view body) { return outcome(read_device_code_response, body); };
  const auto token = [](std::string_view body) { return outcome(read_ms_token_response, body); };
  const auto xbl = [](std::string_view body) { return outcome(read_xbl_response, body); };
  const auto xsts = [](std::string_view body) { return outcome(read_xsts_response, body); };
  const auto minecraft = [](std::string_view body) { return outcome(read_minecraft_token_response, body); };
  const auto profile = [](std::string_view body) { return outcome(read_mc_profile_response, body); };
  const std::string codes = R"("device_code":"d","user_code":"u","verification_uri":"https://microsoft.com/link")";
  // Device codes need expires_in and interval as non-negative integers and ignore extra keys. The
  // token answer has only optional fields: nulls and even a string expires_in pass, but a
  // non-string error does not. The Minecraft expires_in is i64, so 2^63 is out of range. Missing
  // skins or variant pass, but null ones are refused.
  const Case cases[] = {
      {device, "{" + codes + R"(,"expires_in":0,"interval":0,"extra":[1]})", "ok"},
      {device, "{" + codes + R"(,"expires_in":900})", "JSON error: missing field `interval`"},
      {device, "{" + codes + R"(,"interval":5})", "JSON error: missing field `expires_in`"},
      {device, "{" + codes + R"(,"expires_in":-1,"interval":5})", "JSON error: invalid value: integer `-1`, expected u64"},
      {device, "{" + codes + R"(,"expires_in":9.5,"interval":5})",
       "JSON error: invalid type: floating point `9.5`, expected u64"},
      {device, "{" + codes + R"(,"expires_in":"900","interval":5})", "JSON error: invalid type: string, expected u64"},
      {device, "{" + codes + R"(,"expires_in":1,"interval":5,"interval":5})",
       "JSON error: duplicate field `interval` at line 1 column 112"},
      {device, "[]", "JSON error: invalid type: sequence, expected struct DeviceCodeResponse"},
      {token, R"({"access_token":null,"refresh_token":null,"error":null,"expires_in":"x"})", "ok"},
      {token, "{}", "ok"},
      {token, R"({"error":5})", "JSON error: invalid type: integer `5`, expected a string"},
      {token, R"({"access_token":"a","access_token":"b"})", "JSON error: duplicate field `access_token` at line 1 column 21"},
      {token, "<html>", "JSON error: expected value at line 1 column 1"},
      {token, "", "JSON error: EOF while parsing a value at line 1 column 0"},
      {token, "\"token\"", "JSON error: invalid type: string, expected struct MsTokenResponse"},
      {xbl, R"({"Token":"t","DisplayClaims":null})", "ok"},
      {xbl, R"({"Token":"t"})", "JSON error: missing field `DisplayClaims`"},
      {xbl, "null", "JSON error: invalid type: null, expected struct XblResponse"},
      {xsts, R"({"Token":null,"XErr":null})", "ok"},
      {xsts, R"({"XErr":-5})", "JSON error: invalid value: integer `-5`, expected u64"},
      {xsts, R"({"XErr":2148916233.0})", "JSON error: invalid type: floating point `2148916233.0`, expected u64"},
      {xsts, "true", "JSON error: invalid type: boolean `true`, expected struct XstsResponse"},
      {minecraft, R"({"access_token":"a","username":"u","expires_in":null})", "ok"},
      {minecraft, R"({"access_token":"a","expires_in":3600})", "JSON error: missing field `username`"},
      {minecraft, R"({"access_token":"a","username":"u","expires_in":9223372036854775808})",
       "JSON error: invalid value: integer `9223372036854775808`, expected i64"},
      {minecraft, "5", "JSON error: invalid type: integer `5`, expected struct MinecraftTokenResponse"},
      {profile, R"({"id":"i","name":"n"})", "ok"},
      {profile, R"({"id":"i","name":"n","skins":[{"url":"u","alias":1},{"url":"v","variant":"SLIM"}]})", "ok"},
      {profile, R"({"id":"i","name":"n","skins":null})", "JSON error: invalid type: null, expected a sequence"},
      {profile, R"({"id":"i","name":"n","skins":[{"url":"u","variant":null}]})",
       "JSON error: invalid type: null, expected a string"},
      {profile, R"({"id":"i","name":"n","skins":[{"url":"u"},{"variant":"slim"}]})", "JSON error: missing field `url`"},
      {profile, R"({"id":"i","name":"n","skins":["u"]})", "JSON error: invalid type: string, expected struct McProfileSkin"},
      {profile, R"({"id":"i"})", "JSON error: missing field `name`"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.body), c.expected) << c.body;
}

TEST(AnswerRecords, ValuesAreReadAsSent) {
  auto device = read_device_code_response(*parse_answer_document(
      R"({"device_code":"D","user_code":"U","verification_uri":"HTTPS://Microsoft.COM/link","expires_in":18446744073709551615,"interval":0})"));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->verification_uri, "HTTPS://Microsoft.COM/link");
  // 18446744073709551615 is 2^64 - 1, the largest u64, kept without narrowing.
  EXPECT_EQ(device->expires_in, 18446744073709551615u);
  EXPECT_EQ(device->interval, 0u);

  auto profile = read_mc_profile_response(
      *parse_answer_document(R"({"id":"i","name":"n","skins":[{"url":"u"},{"url":"v","variant":"slim"}]})"));
  ASSERT_TRUE(profile);
  ASSERT_EQ(profile->skins.size(), 2u);
  EXPECT_EQ(profile->skins[0].url, "u");
  // A skin without a variant reads as the empty string, not as an error.
  EXPECT_EQ(profile->skins[0].variant, "");
  EXPECT_EQ(profile->skins[1].variant, "slim");

  auto xsts = read_xsts_response(*parse_answer_document(R"({"XErr":2148916233})"));
  ASSERT_TRUE(xsts);
  EXPECT_EQ(xsts->xerr, 2148916233u);
  // A missing Token leaves the optional empty while XErr is still read.
  EXPECT_FALSE(xsts->token);
}

}  // namespace
}  // namespace qv::auth
