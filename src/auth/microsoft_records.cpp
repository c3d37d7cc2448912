/*
 * Turns parsed JSON answers from the Microsoft, Xbox Live and Minecraft services into typed
 * records. Each reader first requires an object, labeled with the record's type name, then passes
 * every field read into a FieldReads accumulator. Only finish decides whether the record or an
 * error comes out. Every field is read before finish runs, so no early field stops the later
 * reads. Required fields fail when absent or of the wrong kind, while optional ones may be
 * missing.
 */
#include "auth/microsoft_records.h"

#include "auth/answer_fields.h"

namespace qv::auth {
namespace {

Result<McProfileSkin> read_skin(const Json& value) {
  if (auto is_record = require_record(value, "struct McProfileSkin"); !is_record) return fail(is_record.error());
  McProfileSkin skin;
  std::optional<std::string> variant;
  FieldReads reads;
  reads.take(skin.url, required_string(value, "url"));
  reads.take(variant, string_if_present(value, "variant"));
  // An absent variant becomes the empty string, which microsoft_account_record later treats as
  // classic.
  skin.variant = variant.value_or("");
  return reads.finish(std::move(skin));
}

Result<std::vector<McProfileSkin>> read_skins(const Json& profile) {
  auto found = profile.find("skins");
  // An absent skins key gives an empty list rather than an error. A present skins value that is
  // not an array fails.
  if (found == profile.end()) return std::vector<McProfileSkin>();
  if (!found->is_array()) return fail(invalid_answer_type(*found, "a sequence"));
  std::vector<McProfileSkin> skins;
  for (const Json& entry : *found) {
    auto skin = read_skin(entry);
    // The first bad entry fails the whole profile, and the skins read before it are dropped with
    // it.
    if (!skin) return fail(std::move(skin.error()));
    skins.push_back(std::move(*skin));
  }
  return skins;
}

}  // namespace

Result<DeviceCodeResponse> read_device_code_response(const Json& document) {
  if (auto is_record = require_record(document, "struct DeviceCodeResponse"); !is_record) return fail(is_record.error());
  DeviceCodeResponse answer;
  FieldReads reads;
  reads.take(answer.device_code, required_string(document, "device_code"));
  reads.take(answer.user_code, required_string(document, "user_code"));
  reads.take(answer.verification_uri, required_string(document, "verification_uri"));
  // Both timing fields are read as unsigned 64-bit values, so a negative or missing number fails
  // the answer.
  reads.take(answer.expires_in, required_u64(document, "expires_in"));
  reads.take(answer.interval, required_u64(document, "interval"));
  return reads.finish(std::move(answer));
}

Result<MsTokenResponse> read_ms_token_response(const Json& document) {
  if (auto is_record = require_record(document, "struct MsTokenResponse"); !is_record) return fail(is_record.error());
  MsTokenResponse answer;
  FieldReads reads;
  // All four fields are optional, so an error answer carrying only error and error_description
  // still parses and the caller can judge it by content.
  reads.take(answer.access_token, optional_string(document, "access_token"));
  reads.take(answer.refresh_token, optional_string(document, "refresh_token"));
  reads.take(answer.error, optional_string(document, "error"));
  reads.take(answer.error_description, optional_string(document, "error_description"));
  return reads.finish(std::move(answer));
}

Result<XblResponse> read_xbl_response(const Json& document) {
  if (auto is_record = require_record(document, "struct XblResponse"); !is_record) return fail(is_record.error());
  XblResponse answer;
  FieldReads reads;
  reads.take(answer.token, required_string(document, "Token"));
  // DisplayClaims is kept as raw JSON; user_hash digs the hash out of it later.
  reads.take(answer.display_claims, required_value(document, "DisplayClaims"));
  return reads.finish(std::move(answer));
}

Result<XstsResponse> read_xsts_response(const Json& document) {
  if (auto is_record = require_record(document, "struct XstsResponse"); !is_record) return fail(is_record.error());
  XstsResponse answer;
  FieldReads reads;
  reads.take(answer.token, optional_string(document, "Token"));
  // Both fields are optional because a success carries Token and a refusal carries XErr.
  reads.take(answer.xerr, optional_u64(document, "XErr"));
  return reads.finish(std::move(answer));
}

Result<MinecraftTokenResponse> read_minecraft_token_response(const Json& document) {
  if (auto is_record = require_record(document, "struct MinecraftTokenResponse"); !is_record) {
    return fail(is_record.error());
  }
  MinecraftTokenResponse answer;
  std::string username;
  FieldReads reads;
  reads.take(answer.access_token, required_string(document, "access_token"));
  // username must be present for the answer to be accepted, but it is read into a local and then
  // dropped.
  reads.take(username, required_string(document, "username"));
  reads.take(answer.expires_in, optional_i64(document, "expires_in"));
  return reads.finish(std::move(answer));
}

Result<McProfileResponse> read_mc_profile_response(const Json& document) {
  if (auto is_record = require_record(document, "struct McProfileResponse"); !is_record) return fail(is_record.error());
  McProfileResponse answer;
  FieldReads reads;
  reads.take(answer.id, required_string(document, "id"));
  reads.take(answer.name, required_string(document, "name"));
  // read_skins returns a Result, so a bad skin list counts as a failed field like any other.
  reads.take(answer.skins, read_skins(document));
  return reads.finish(std::move(answer));
}

}  // namespace qv::auth
