/*
 * Lists the game versions a server platform's catalogue offers, newest first. server_versions
 * fetches a catalogue only for platforms that pass is_catalogue_platform. catalogue_versions then
 * takes the version texts from the JSON shape of that platform, drops each one that makes no valid
 * server identifier with the platform, sorts what remains with compare_server_versions and removes
 * neighbouring repeats.
 */
#include "server/server_versions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fmt/format.h>

#include "mods/server_id.h"
#include "server/server_hosts.h"

namespace qv {
namespace {

// A piece that is empty, holds a non-digit or overflows 32 bits counts as 0, so "1.x" ranks like
// "1.0".
std::uint32_t piece_number(std::string_view piece) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

void add_texts(const Json& array, std::vector<std::string>& out) {
  for (const Json& element : array)
    if (element.is_string()) out.push_back(element.get<std::string>());
}

std::string catalogue_url(std::string_view platform) {
  if (platform == "paper") return fmt::format("https://{}/v3/projects/paper", paper_catalogue_host);
  return fmt::format("https://{}/v2/purpur/", purpur_api_host);
}

}  // namespace

int compare_server_versions(std::string_view a, std::string_view b) {
  for (;;) {
    const std::size_t a_end = a.find('.');
    const std::size_t b_end = b.find('.');
    const std::uint32_t a_piece = piece_number(a.substr(0, a_end));
    const std::uint32_t b_piece = piece_number(b.substr(0, b_end));
    // The larger piece comes first: for "1.21" against "1.20.4", the first pieces are both 1, then
    // 21 beats 20, giving -1.
    if (a_piece != b_piece) return a_piece > b_piece ? -1 : 1;
    if (a_end == std::string_view::npos || b_end == std::string_view::npos) {
      // Once either side runs out of dots, the two are equal only if both end here; otherwise the
      // side with pieces left comes first, so "1.20.1" precedes "1.20".
      if (a_end == b_end) return 0;
      return a_end != std::string_view::npos ? -1 : 1;
    }
    a.remove_prefix(a_end + 1);
    b.remove_prefix(b_end + 1);
  }
}

std::vector<std::string> catalogue_versions(std::string_view platform, const Json& catalogue) {
  std::vector<std::string> versions;
  const auto member = catalogue.is_object() ? catalogue.find("versions") : catalogue.end();
  if (member != catalogue.end()) {
    if (platform == "paper" && member->is_object()) {
      std::vector<std::pair<std::string_view, const Json*>> groups;
      for (auto group = member->begin(); group != member->end(); ++group) groups.emplace_back(group.key(), &*group);
      // Sorting the group keys fixes the order of groups by name, and the stable sort below keeps
      // versions that rank equal in that order.
      std::ranges::sort(groups, {}, &std::pair<std::string_view, const Json*>::first);
      for (const auto& [name, group] : groups)
        if (group->is_array()) add_texts(*group, versions);
    } else if (platform == "purpur" && member->is_array()) {
      add_texts(*member, versions);
    }
  }
  std::erase_if(versions, [&](const std::string& version) {
    return !parse_server_id(fmt::format("{}-{}", platform, version));
  });
  std::ranges::stable_sort(versions, [](const std::string& a, const std::string& b) {
    return compare_server_versions(a, b) < 0;
  });
  // std::unique compares the texts themselves, so versions that only rank equal but are spelled
  // differently both stay; only identical neighbours go.
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  return versions;
}

std::expected<std::vector<std::string>, std::string> server_versions(std::string_view platform,
                                                                     const ServerClientSettings& settings) {
  if (!is_catalogue_platform(platform)) return std::vector<std::string>{};
  const net::HttpClient client = server_http_client(settings);
  auto catalogue = read_server_catalog(client, *net::Url::parse(catalogue_url(platform)), settings);
  if (!catalogue) return std::unexpected(catalogue.error());
  return catalogue_versions(platform, *catalogue);
}

}  // namespace qv
