/*
 * Builds the skin preview of one stored account. A custom skin file in the skins folder wins.
 * Otherwise, for an account that is not offline, the PNG's URL comes from the record's skin_url,
 * else from a session server profile lookup for Microsoft accounts, else from the Ely.by skin
 * system by username. The fetched PNG must pass the same PNG rules as a custom skin and is
 * returned as a data URL with its size and model.
 */
#include "storage/skins/account_skin.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "storage/skins/microsoft_profile.h"
#include "storage/skins/skin_account.h"
#include "storage/skins/skin_fetch.h"
#include "storage/skins/skin_hosts.h"
#include "storage/skins/skin_png.h"
#include "storage/skins/skin_rules.h"
#include "storage/skins/skin_urls.h"
#include "storage/skins/skins_dir.h"

namespace qv {
namespace {

constexpr std::uint64_t kMaxProfileBytes = 1024 * 1024;

// The answer points into record and is null when the key is absent or holds a non-string, so a
// wrongly typed value counts as missing.
const std::string* string_member(const Json& record, std::string_view key) {
  auto member = record.find(key);
  return member != record.end() && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

// A missing skin_model means Classic; a present but unknown word is an error, not a fallback.
std::expected<SkinModel, std::string> record_model(const Json& record) {
  const std::string* word = string_member(record, "skin_model");
  return word ? parse_skin_model(*word) : SkinModel::Classic;
}

Json preview(const AccountId& id, bool custom, std::string_view source, SkinModel model, std::string_view png,
             const SkinSize& size) {
  return Json{{"uuid", id.text()},
              {"has_custom_skin", custom},
              {"skin_source", source},
              {"skin_model", skin_model_word(model)},
              {"data_url", skin_data_url(png)},
              {"width", size.width},
              {"height", size.height}};
}

bool is_redirect(int status) { return status >= 300 && status <= 399; }

// A Location value the redirect can be read from: visible ASCII, spaces and tabs.
bool is_readable_location(std::string_view value) {
  // One control character such as CR or LF, or any byte outside printable ASCII, makes the whole
  // header unusable.
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); });
}

// source is always one of the literals "microsoft" or "elyby", set in get_account_skin.
struct RemoteSkin {
  net::Url url;
  std::string_view source;
  SkinModel model;
};

// The skin the session server publishes for a Microsoft profile; nothing when
// the profile has none.
std::expected<std::optional<ProfileSkin>, std::string> look_up_profile(const net::HttpClient& client,
                                                                       const Json& record) {
  const std::string* uuid = string_member(record, "uuid");
  // A missing uuid is validated as the empty text, so it fails like a malformed one.
  auto id = validate_account_uuid(uuid ? *uuid : "");
  if (!id) return std::unexpected(std::string("Invalid Microsoft account UUID"));
  auto url = net::Url::parse(fmt::format("https://{}{}", kSessionServerHost, profile_path(*id)));
  if (!url) return std::unexpected(std::string("Invalid Microsoft account UUID"));
  auto answer =
      get_skin_resource(client, *url, kMaxProfileBytes, [](int status) { return status == 204 || status == 404; });
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 204 || answer->status == 404) return std::nullopt;
  auto skin = profile_skin(answer->body);
  if (!skin) return std::unexpected(skin.error());
  return std::move(*skin);
}

// The PNG of a remote skin; nothing for 404. Only an Ely.by skin may take one
// redirect, to the Ely.by storage.
std::expected<std::optional<std::string>, std::string> fetch_remote_png(const net::HttpClient& client,
                                                                        const RemoteSkin& skin) {
  const bool elyby = skin.source == "elyby";
  auto answer = get_skin_resource(client, skin.url, kMaxSkinBytes,
                                  [elyby](int status) { return status == 404 || (elyby && is_redirect(status)); });
  if (!answer) return std::unexpected(answer.error());
  if (is_redirect(answer->status)) {
    if (!answer->location || !is_readable_location(*answer->location))
      return std::unexpected(std::string("Ely.by skin redirect has no Location header"));
    auto next = resolve_elyby_skin_redirect(skin.url, *answer->location);
    if (!next) return std::unexpected(next.error());
    // The second request accepts only 404 besides success, so a chain of redirects stops after one
    // hop.
    answer = get_skin_resource(client, *next, kMaxSkinBytes, [](int status) { return status == 404; });
    if (!answer) return std::unexpected(answer.error());
  }
  if (answer->status == 404) return std::nullopt;
  return std::move(answer->body);
}

}  // namespace

std::expected<Json, std::string> get_account_skin(const AccountStore& store, std::string_view uuid) {
  auto id = validate_account_uuid(uuid);
  if (!id) return std::unexpected(id.error());
  // The skins folder is reached before the account is loaded, so a folder error comes first even
  // for an unknown account.
  auto skins = skins_dir(store.data_dir);
  if (!skins) return std::unexpected(skins.error());
  auto found = load_skin_account(store, *id);
  if (!found) return std::unexpected(found.error());
  if (!*found) return Json(nullptr);
  const Json& record = **found;

  // The file decides, whatever the record says.
  auto custom = read_file_limited(*skins, id->skin_file_name(), kMaxSkinBytes);
  if (!custom) return std::unexpected(custom.error());
  if (*custom) {
    auto size = validate_skin_png(**custom);
    if (!size) return std::unexpected(size.error());
    auto model = record_model(record);
    if (!model) return std::unexpected(model.error());
    return preview(*id, true, "custom", *model, **custom, *size);
  }

  const std::string* type_text = string_member(record, "type");
  const std::string_view type = type_text ? std::string_view(*type_text) : "offline";
  if (type == "offline") return Json(nullptr);
  const net::HttpClient client = skin_http_client();
  // The stored model is checked even when the profile lookup later supplies its own, so an invalid
  // stored word fails every remote path.
  auto model = record_model(record);
  if (!model) return std::unexpected(model.error());

  std::optional<RemoteSkin> remote;
  if (const std::string* skin_url = string_member(record, "skin_url")) {
    auto url = check_skin_url(*skin_url);
    if (!url) return std::unexpected(url.error());
    // A stored URL wins over any lookup, and any type other than "microsoft" that gets this far is
    // labelled "elyby".
    remote = RemoteSkin{std::move(*url), type == "microsoft" ? "microsoft" : "elyby", *model};
  } else if (type == "microsoft") {
    auto profile = look_up_profile(client, record);
    if (!profile) return std::unexpected(profile.error());
    if (!*profile) return Json(nullptr);
    remote = RemoteSkin{std::move((*profile)->url), "microsoft", (*profile)->model};
  } else {
    const std::string* name = string_member(record, "username");
    if (!name) return std::unexpected(std::string("Ely.by account has no username"));
    // For the username "Steve" this asks the skin system host for /skins/Steve.png.
    auto url = check_skin_url(fmt::format("https://{}/skins/{}.png", kSkinSystemHost, *name));
    if (!url) return std::unexpected(url.error());
    remote = RemoteSkin{std::move(*url), "elyby", *model};
  }

  auto png = fetch_remote_png(client, *remote);
  if (!png) return std::unexpected(png.error());
  // A 404 from the skin host gives null, the same answer as a profile without a skin.
  if (!*png) return Json(nullptr);
  auto size = validate_skin_png(**png);
  if (!size) return std::unexpected(size.error());
  return preview(*id, false, remote->source, remote->model, **png, *size);
}

}  // namespace qv
