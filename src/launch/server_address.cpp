/*
 * Parses an address the player typed into a host, a canonical decimal port and an IPv6 flag, and
 * formats such an address back as a quick-play target. parse_server_address trims white space,
 * splits off a bracketed host or cuts at the first colon, and passes both halves to
 * parse_host_and_port. That function checks the port, then tries the host as a literal IPv4
 * address, then as IPv6, then as a dotted name of plain labels lowered to ASCII lower case.
 * quick_play_target leaves out the port when it equals the default and brackets IPv6 hosts.
 */
#include "launch/server_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fmt/format.h>

#include "core/unicode_text.h"

namespace qv {
namespace {

// The whole text is capped before any splitting, so no later step sees more than 512 bytes.
constexpr std::size_t kMaxAddressBytes = 512;
constexpr std::size_t kMaxHostBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;

// The port comes back re-printed from its value, so "+0080" becomes "80". Only digits reach
// from_chars, which also reports out_of_range for digit runs past 64 bits, and 0 is refused.
std::optional<std::string> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return std::nullopt;
  return std::to_string(value);
}

bool is_label(std::string_view label) {
  // An empty label comes from "a..b", a leading dot or a trailing dot still present, so each of
  // these refuses the host.
  if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' || label.back() == '-') return false;
  return std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// True when one of the dot-separated labels of `name` breaks the label rule.
bool check_host_labels(std::string_view name) {
  // Each pass takes the text from `start` up to the next dot, or to the end when no dot is left,
  // which ends the walk.
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    if (!is_label(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
      return true;
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

bool is_address(int family, const std::string& host) {
  // Sixteen bytes hold an IPv6 address, the larger of the two; inet_pton returns 1 only when the
  // whole text is a valid address of `family`.
  unsigned char buffer[16];
  return ::inet_pton(family, host.c_str(), buffer) == 1;
}

std::optional<ServerAddress> parse_host_and_port(std::string_view host_text, std::string_view port_text) {
  auto port = parse_port(port_text);
  if (!port) return std::nullopt;
  std::string host(host_text);
  // White space inside the host is refused here, since the callers trim only its ends.
  if (host.empty() || host.size() > kMaxHostBytes || contains_unicode_white_space(host)) return std::nullopt;
  // A literal address is kept exactly as written, not lower-cased or canonicalised.
  if (is_address(AF_INET, host)) return ServerAddress{std::move(host), std::move(*port), false};
  if (is_address(AF_INET6, host)) return ServerAddress{std::move(host), std::move(*port), true};
  // One trailing dot of a fully qualified name is dropped: "Example.COM." gives "example.com",
  // while "." alone becomes empty and is refused.
  if (host.ends_with('.')) host.pop_back();
  if (host.empty() || check_host_labels(host)) return std::nullopt;
  return ServerAddress{ascii_lower(host), std::move(*port), false};
}

}  // namespace

std::optional<ServerAddress> parse_server_address(std::string_view text) {
  text = trim_unicode_white_space(text);
  if (text.empty() || text.size() > kMaxAddressBytes || contains_control_character(text)) return std::nullopt;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // A bracketed host need not be IPv6: "[example.com]" also passes, with `ipv6` false.
    const std::string_view host = trim_unicode_white_space(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    // Nothing after the bracket means the default port, and anything other than ":port" after it,
    // as in "[::1]x", is refused.
    if (rest.empty()) return parse_host_and_port(host, kDefaultServerPort);
    if (!rest.starts_with(':')) return std::nullopt;
    return parse_host_and_port(host, trim_unicode_white_space(rest.substr(1)));
  }
  // The cut is at the first colon, so an unbracketed "::1" leaves an empty host and "a:1:2" leaves
  // the port "1:2"; both are refused.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return parse_host_and_port(text, kDefaultServerPort);
  return parse_host_and_port(trim_unicode_white_space(text.substr(0, colon)),
                             trim_unicode_white_space(text.substr(colon + 1)));
}

std::string quick_play_target(const ServerAddress& address) {
  // Since the port is stored canonically, an address typed as "host:+25565" also gives the bare
  // host.
  if (address.port == kDefaultServerPort) return address.host;
  if (address.ipv6) return fmt::format("[{}]:{}", address.host, address.port);
  return fmt::format("{}:{}", address.host, address.port);
}

}  // namespace qv
