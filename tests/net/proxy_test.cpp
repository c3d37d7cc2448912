#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "fs/unique_fd.h"
#include "net/metadata_fetch.h"
#include "test_internet.h"

namespace qv::net {
namespace {

using namespace std::chrono_literals;
using test::Route;

// A one-connection HTTP proxy on loopback, as a player's network may put
// between the launcher and the internet: it answers the tunnel request with
// `answer` and, when that is a success, relays the tunnel to the test internet.
class TunnelProxy {
 public:
  TunnelProxy(int internet_port, std::string answer) : internet_port_(internet_port), answer_(std::move(answer)) {
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_.get(), 1);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    worker_ = std::thread([this] { serve(); });
  }
  ~TunnelProxy() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    worker_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    std::string request;
    char buffer[16384];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::read(client.get(), buffer, sizeof buffer);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    if (::write(client.get(), answer_.data(), answer_.size()) < 0 || !answer_.starts_with("HTTP/1.1 200")) return;
    UniqueFd upstream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(internet_port_));
    if (::connect(upstream.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    pollfd ends[2] = {{client.get(), POLLIN, 0}, {upstream.get(), POLLIN, 0}};
    while (::poll(ends, 2, 10000) > 0) {
      for (int side = 0; side < 2; ++side) {
        if (ends[side].revents == 0) continue;
        const ssize_t got = ::read(ends[side].fd, buffer, sizeof buffer);
        if (got <= 0 || ::write(ends[1 - side].fd, buffer, static_cast<std::size_t>(got)) != got) return;
      }
    }
  }

  int internet_port_;
  std::string answer_;
  UniqueFd listener_;
  int port_ = 0;
  std::thread worker_;
};

constexpr std::string_view fabric_hosts[] = {"meta.fabricmc.net"};

Result<Json> fetch_through(const TunnelProxy& proxy) {
  // Set before the client exists, so no transfer reads the environment meanwhile.
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  auto result = fetch_metadata_json({.url = "https://meta.fabricmc.net/v2/versions/loader", .allowed_hosts = fabric_hosts,
                                     .max_bytes = 1024},
                                    metadata_client_config(fabric_hosts));
  ::unsetenv("https_proxy");
  return result;
}

TEST(Proxy, TheTunnelAnswerIsNotTakenForTheServersAnswer) {
  test::TestInternet internet;
  internet.route("https://meta.fabricmc.net/v2/versions/loader", Route::text("[1, 2]"));

  const TunnelProxy open(internet.port(), "HTTP/1.1 200 Connection established\r\n\r\n");
  const auto fetched = fetch_through(open);
  ASSERT_TRUE(fetched) << fetched.error().display();
  EXPECT_EQ(fetched->dump(), "[1,2]");

  // A proxy that refuses the tunnel is a network failure, never a server's status.
  const TunnelProxy refusing(internet.port(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  const auto refused = fetch_through(refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Network) << refused.error().display();
}

}  // namespace
}  // namespace qv::net
