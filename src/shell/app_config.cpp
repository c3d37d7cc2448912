/*
 * Builds the window's configuration from the embedded page resources. It checks that index.html
 * exists, hashes every .js module under /js/ and turns those hashes into the page's content
 * security policy. script_hash reads CR LF as LF before hashing and base64-encodes the SHA-256
 * digest; content_policy puts one sha256 source per hash after 'self' in script-src and lists the
 * fixed outside hosts for styles, fonts, images and connections.
 */
#include "shell/app_config.h"

#include <fmt/format.h>
#include <memory>
#include <vector>

#include "shell/page_files.h"

namespace qv::shell {
namespace {

// Hosts the page may reach on its own: web fonts, the mod catalogue and its
// pictures, and the avatar pictures of the account list.
constexpr std::string_view kFontStyleHost = "https://fonts.googleapis.com";
constexpr std::string_view kFontFileHost = "https://fonts.gstatic.com";
constexpr std::string_view kCatalogueImageHosts = "https://*.modrinth.com";
constexpr std::string_view kCatalogueCdnHost = "https://cdn.modrinth.com";
constexpr std::string_view kCatalogueApiHost = "https://api.modrinth.com";
constexpr std::string_view kAvatarHost = "https://mc-heads.net";

}  // namespace

std::string content_policy(std::span<const std::string> script_hashes) {
  std::string scripts = "'self'";
  // Two hashes h1 and h2 give script-src 'self' 'sha256-h1' 'sha256-h2'; with no hashes only
  // 'self' remains.
  for (const auto& hash : script_hashes) scripts += fmt::format(" 'sha256-{}'", hash);
  return fmt::format(
      "default-src 'self'; script-src {}; style-src 'self' 'unsafe-inline' {}; font-src 'self' {} data:; "
      "img-src 'self' data: blob: {} {} {}; connect-src 'self' {}",
      scripts, kFontStyleHost, kFontFileHost, kCatalogueImageHosts, kCatalogueCdnHost, kAvatarHost,
      kCatalogueApiHost);
}

std::string script_hash(std::string_view module_text) {
  std::string text;
  text.reserve(module_text.size());
  // A CR is dropped only when an LF follows it, so "a\r\nb" is hashed as "a\nb" while a lone CR is
  // kept.
  for (std::size_t i = 0; i < module_text.size(); ++i)
    if (!(module_text[i] == '\r' && i + 1 < module_text.size() && module_text[i + 1] == '\n'))
      text.push_back(module_text[i]);
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                  &g_checksum_free);
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  // length goes in as the buffer size and comes back as the digest's length, 32 bytes for SHA-256,
  // which is the count base64 then encodes.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum.get(), digest, &length);
  std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(digest, length), &g_free);
  return encoded.get();
}

Result<AppConfig> build_app_config(GResource* page_files) {
  if (!page_files || !page_file_exists(page_files, "/index.html"))
    return fail(AppError::message("the embedded page has no index.html"));
  std::vector<std::string> hashes;
  for (const auto& key : page_file_keys(page_files, "/js/")) {
    // Keys under /js/ that do not end in .js get no hash, and one unreadable module fails the
    // whole configuration.
    if (!key.ends_with(".js")) continue;
    auto bytes = read_page_file(page_files, key);
    if (!bytes) return fail(bytes.error());
    hashes.push_back(script_hash(*bytes));
  }
  return AppConfig{page_files, content_policy(hashes)};
}

}  // namespace qv::shell
