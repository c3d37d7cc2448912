/*
 * Checks a link before it reaches the browser and rebuilds it from GLib's parse. The link must be
 * https with an ASCII DNS host that the caller's predicate allows. The port is kept unless it is
 * 443, and the path, query and fragment are re-escaped. Each public function is rebuilt_https_link
 * with its own host test, and the EULA one also demands the exact page.
 */
#include "commands/checked_link.h"

#include <glib.h>

#include <fmt/format.h>
#include <memory>

#include "auth/elyby_services.h"
#include "net/url.h"

namespace qv {
namespace {

constexpr std::string_view kMicrosoftDomain = "microsoft.com";
// The server panel's "Minecraft EULA" link, on the game's own site.
constexpr std::string_view kEulaHost = "www.minecraft.net";
constexpr std::string_view kEulaPage = "https://www.minecraft.net/eula";

bool is_dns_host(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  return true;
}

bool on_microsoft_domain(std::string_view host) {
  // A sub-domain needs a '.' right before the suffix: "login.microsoft.com" passes,
  // "evilmicrosoft.com" does not.
  return host == kMicrosoftDomain ||
         (host.size() > kMicrosoftDomain.size() + 1 && host.ends_with(kMicrosoftDomain) &&
          host[host.size() - kMicrosoftDomain.size() - 1] == '.');
}

// Keeps valid escapes and the characters a URL part may hold as they are;
// everything else (spaces, quotes, '\', non-ASCII bytes) is escaped, so the
// browser reads the same parts that were checked here.
std::string escape_part(std::string_view part, std::string_view extra_allowed) {
  constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/";
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 kAllowed.find(static_cast<char>(c)) != std::string_view::npos ||
                 extra_allowed.find(static_cast<char>(c)) != std::string_view::npos;
    // A '%' followed by two hex digits is kept as an escape; a lone '%' becomes "%25".
    bool escape = c == '%' && i + 2 < part.size() && g_ascii_isxdigit(part[i + 1]) && g_ascii_isxdigit(part[i + 2]);
    if (plain || escape) out.push_back(static_cast<char>(c));
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::optional<std::string> rebuilt_https_link(std::string_view text, bool (*host_allowed)(std::string_view host)) {
  if (net::browsers_read_differently(text)) return std::nullopt;
  std::string owned(text);
  GError* error = nullptr;
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(owned.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), &error),
      &g_uri_unref);
  g_clear_error(&error);
  // A NUL inside the text would end the C string GLib parsed. Such text is refused rather than
  // checked on its first part only.
  if (!uri || owned.size() != std::string(owned.c_str()).size()) return std::nullopt;
  if (std::string_view(g_uri_get_scheme(uri.get())) != "https") return std::nullopt;
  const char* raw_host = g_uri_get_host(uri.get());
  if (!raw_host) return std::nullopt;
  // g_ascii_strdown lowers ASCII letters only. Other bytes then fail is_dns_host, as do IPv6
  // literals, whose ':' is not allowed.
  std::unique_ptr<gchar, decltype(&g_free)> host(g_ascii_strdown(raw_host, -1), &g_free);
  if (!is_dns_host(host.get()) || !host_allowed(host.get())) return std::nullopt;

  std::string link = fmt::format("https://{}", host.get());
  if (int port = g_uri_get_port(uri.get()); port > 0 && port != 443) link += fmt::format(":{}", port);
  std::string_view path = g_uri_get_path(uri.get());
  link += path.empty() ? "/" : escape_part(path, "");
  // '?' stays unescaped in the query and fragment, where it is allowed.
  if (const char* query = g_uri_get_query(uri.get())) link += "?" + escape_part(query, "?");
  if (const char* fragment = g_uri_get_fragment(uri.get())) link += "#" + escape_part(fragment, "?");
  return link;
}

}  // namespace

std::optional<std::string> official_microsoft_link(std::string_view text) {
  return rebuilt_https_link(text, on_microsoft_domain);
}

std::optional<std::string> official_elyby_link(std::string_view text) {
  return rebuilt_https_link(text, [](std::string_view host) { return host == auth::elyby_account_host; });
}

std::optional<std::string> official_eula_link(std::string_view text) {
  auto link = rebuilt_https_link(text, [](std::string_view host) { return host == kEulaHost; });
  // Any difference from the page rejects the link, such as a query, a fragment or another path. A
  // missing result also compares unequal.
  if (link != kEulaPage) return std::nullopt;
  return link;
}

}  // namespace qv
