/*
 * Reads the skin out of a session server profile document. The value of the "textures" property is
 * base64-decoded and parsed as JSON, and its textures.SKIN.url is checked as a skin URL. The model
 * is Slim only when SKIN's metadata.model is "slim". profile_path builds the request path for an
 * account.
 */
#include "storage/skins/microsoft_profile.h"

#include "core/base64.h"
#include "core/json.h"
#include "storage/skins/skin_urls.h"

namespace qv {
namespace {

// Null for a non-object, so lookups can be chained without type checks.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const Json* textures_property(const Json& profile) {
  const Json* properties = member(profile, "properties");
  if (!properties || !properties->is_array()) return nullptr;
  for (const Json& property : *properties) {
    const Json* name = member(property, "name");
    // The first property named "textures" decides, even when it has no value.
    if (name && *name == "textures") return member(property, "value");
  }
  return nullptr;
}

}  // namespace

std::string profile_path(const AccountId& id) { return "/session/minecraft/profile/" + uuid_hex_digits(id); }

std::expected<ProfileSkin, std::string> profile_skin(std::string_view document) {
  auto profile = parse_json_strict(document);
  if (!profile) return std::unexpected(profile.error().display());
  const Json* value = textures_property(*profile);
  if (!value || !value->is_string()) return std::unexpected(std::string("Microsoft profile has no skin texture"));
  // The document's own cap keeps the decoded metadata well under 1 MiB.
  auto metadata = base64_decode(value->get_ref<const std::string&>());
  if (!metadata) return std::unexpected("Invalid Microsoft skin metadata: " + metadata.error());
  auto textures = parse_json_strict(*metadata);
  if (!textures) return std::unexpected(textures.error().display());

  const Json* skin = member(*textures, "textures");
  skin = skin ? member(*skin, "SKIN") : nullptr;
  const Json* url = skin ? member(*skin, "url") : nullptr;
  if (!url || !url->is_string()) return std::unexpected(std::string("Microsoft profile has no skin URL"));
  auto checked = check_skin_url(url->get_ref<const std::string&>());
  if (!checked) return std::unexpected(checked.error());
  const Json* details = member(*skin, "metadata");
  const Json* model = details ? member(*details, "model") : nullptr;
  // Any other or missing model, such as "classic" or none, gives Classic.
  return ProfileSkin{std::move(*checked), model && *model == "slim" ? SkinModel::Slim : SkinModel::Classic};
}

}  // namespace qv
