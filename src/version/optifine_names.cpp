/*
 * Reads installer file names and the site's HTML pages as plain text. The name parser accepts
 * "[preview_]OptiFine_{version}_{edition}.jar" and yields "{version}_{edition}". The link finder
 * scans the game version's section of the downloads page and keeps only names that parser accepts.
 * The token extractor takes the hexadecimal key that follows the chosen name on its link page.
 * Nothing is parsed as HTML: each step is a substring search on fixed markers.
 */
#include "version/optifine_names.h"

#include <fmt/format.h>

#include <optional>

#include "core/utf8.h"

namespace qv {
namespace {

constexpr std::size_t kMaxEditionBytes = 64;
constexpr std::size_t kTokenDigits = 32;
constexpr std::size_t kTokenScanLimit = 64;
constexpr std::string_view kPreviewPrefix = "preview_";
constexpr std::string_view kJarSuffix = ".jar";

// Allows letters, digits, dot and underscore only, so an accepted name holds no separator, space
// or query character.
bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

bool all_name_bytes(std::string_view text) {
  for (char c : text) {
    if (!is_name_byte(c)) return false;
  }
  return true;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The last component of a path, as a path library names it: trailing separators
// and "." parts are skipped; nothing for an empty path or one ending in "..".
std::optional<std::string_view> last_path_component(std::string_view path) {
  // Walks components from the end: "a/b/" gives "b" and "a/./" gives "a", while "a/..", "/" and ""
  // give nothing.
  while (!path.empty()) {
    const std::size_t slash = path.rfind('/');
    const std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    return part;
  }
  return std::nullopt;
}

}  // namespace

TextResult<std::string> parse_optifine_installer_name(std::string_view name, std::string_view minecraft_version) {
  const auto component = last_path_component(name);
  if (!component || !is_valid_utf8(*component)) return std::unexpected("Invalid installer filename");
  std::string_view file_name = *component;
  // The preview prefix is removed once, so "preview_OptiFine_1.20_X.jar" is judged as
  // "OptiFine_1.20_X.jar".
  if (file_name.size() >= kPreviewPrefix.size() && file_name.starts_with(kPreviewPrefix)) {
    file_name.remove_prefix(kPreviewPrefix.size());
  }

  const std::string prefix = fmt::format("OptiFine_{}_", minecraft_version);
  // The length test comes before the edition is cut out, so the subtraction there cannot go
  // negative. With version 1.20, "OptiFine_1.20_.jar" passes here but its empty edition is refused
  // next.
  if (!file_name.starts_with(prefix) || file_name.size() - prefix.size() < kJarSuffix.size() ||
      !file_name.ends_with(kJarSuffix)) {
    return std::unexpected("Choose the OptiFine installer for the selected Minecraft version");
  }
  const std::string_view edition =
      file_name.substr(prefix.size(), file_name.size() - prefix.size() - kJarSuffix.size());
  if (edition.empty() || edition.size() > kMaxEditionBytes || !all_name_bytes(edition)) {
    return std::unexpected("Invalid OptiFine version name");
  }
  // For version "1.20.1", "OptiFine_1.20.1_HD_U_I6.jar" gives "1.20.1_HD_U_I6".
  return fmt::format("{}_{}", minecraft_version, edition);
}

TextResult<std::string> find_optifine_installer_link(std::string_view page, std::string_view minecraft_version) {
  // The section runs from just after this exact heading to the next "<h2>" or the end of the page.
  const std::string heading = fmt::format("<h2>Minecraft {}</h2>", minecraft_version);
  const std::size_t heading_at = page.find(heading);
  if (heading_at == std::string_view::npos) {
    return std::unexpected(fmt::format("Для Minecraft {} пока нет OptiFine в официальном каталоге", minecraft_version));
  }
  std::string_view section = page.substr(heading_at + heading.size());
  section = section.substr(0, section.find("<h2>"));

  constexpr std::string_view kLink = "adloadx?f=";
  std::optional<std::string_view> first_preview;
  std::size_t link_at = section.find(kLink);
  // Each piece is the text between one link marker and the next, so a ".jar" found in a piece
  // belongs to that link. The candidate is the text up to and including the first ".jar".
  while (link_at != std::string_view::npos) {
    const std::size_t piece_start = link_at + kLink.size();
    const std::size_t next_link = section.find(kLink, piece_start);
    const std::string_view piece = section.substr(piece_start, next_link == std::string_view::npos
                                                                   ? std::string_view::npos
                                                                   : next_link - piece_start);
    link_at = next_link;

    const std::size_t jar_at = piece.find(kJarSuffix);
    if (jar_at == std::string_view::npos) continue;
    const std::string_view candidate = piece.substr(0, jar_at + kJarSuffix.size());
    // The byte check throws out candidates holding quotes or markup before the name parser runs.
    if (!all_name_bytes(candidate) || !parse_optifine_installer_name(candidate, minecraft_version)) continue;
    // A release is returned at once, while only the first preview seen is remembered. For links
    // preview_A.jar then B.jar, the result is B.jar.
    if (!candidate.starts_with(kPreviewPrefix)) return std::string(candidate);
    if (!first_preview) first_preview = candidate;
  }
  if (first_preview) return std::string(*first_preview);
  return std::unexpected(fmt::format("Для Minecraft {} нет доступного установщика OptiFine", minecraft_version));
}

TextResult<std::string> extract_optifine_download_token(std::string_view page, std::string_view installer_name) {
  // The same link, written plainly or with the ampersand as an HTML entity.
  for (std::string_view separator : {std::string_view("&x="), std::string_view("&amp;x=")}) {
    // The plain "&x=" form is tried before "&amp;x=". Scanning stops at 64 digits, so a run of 40
    // is not cut down to 32; that form is refused and the next one is tried.
    const std::string needle = fmt::format("downloadx?f={}{}", installer_name, separator);
    const std::size_t found = page.find(needle);
    if (found == std::string_view::npos) continue;
    const std::string_view token = leading_hex_digits(page.substr(found + needle.size()), kTokenScanLimit);
    if (token.size() == kTokenDigits) return std::string(token);
  }
  return std::unexpected("Официальный сайт OptiFine не выдал ссылку на JAR");
}

// Stops at the first non-hex byte, the end of the text or `limit`, whichever comes first. Both
// letter cases count.
std::string_view leading_hex_digits(std::string_view text, std::size_t limit) {
  std::size_t taken = 0;
  while (taken < text.size() && taken < limit && is_hex_digit(text[taken])) ++taken;
  return text.substr(0, taken);
}

}  // namespace qv
