#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "net/url.h"
#include "storage/skins/skin_rules.h"

namespace qv {

// What a Microsoft profile publishes of its skin.
struct ProfileSkin {
  net::Url url;  // checked as a skin URL
  SkinModel model = SkinModel::Classic;
};

// The session server's profile path for a profile id: 32 lower-case hex digits.
std::string profile_path(const AccountId& id);

// The skin of a session-server profile document: the base64 "textures"
// property, its SKIN URL (checked) and model ("slim" only when it says so).
std::expected<ProfileSkin, std::string> profile_skin(std::string_view document);

}  // namespace qv
