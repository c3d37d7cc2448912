#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct ServerAddress {
  // A literal IPv4 or IPv6 address as written, or a DNS name in lower case.
  std::string host;
  // Plain decimal, 1 to 65535.
  std::string port;
  bool ipv6 = false;
};

inline constexpr std::string_view kDefaultServerPort = "25565";

// "host", "host:port", "[ipv6]" or "[ipv6]:port", white space around the
// parts ignored; nothing when the text is not such an address. A host that is
// neither a literal address nor a DNS name of plain labels never passes, so
// it cannot reach the command line as anything but a host.
std::optional<ServerAddress> parse_server_address(std::string_view text);

// The quick-play target: the host alone on the default port, else host and
// port, an IPv6 host in brackets.
std::string quick_play_target(const ServerAddress& address);

}  // namespace qv
