#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace qv::test {

// nginx from the system serving a folder over HTTPS with HTTP/2 on a loopback port, with
// the test certificate (so it answers under every real host name). For the HTTP/2 cases
// and benchmarks; the test internet (HTTP/1.1) covers the rest.
class NginxServer {
 public:
  // Nothing when nginx is not installed or does not come up.
  static std::optional<NginxServer> start(const std::filesystem::path& root);
  NginxServer(NginxServer&& other) noexcept;
  NginxServer& operator=(NginxServer&&) = delete;
  ~NginxServer();

  int port() const { return port_; }
  // "127.0.0.1:PORT", for net::set_test_seam.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  NginxServer() = default;
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path work_dir_;
};

}  // namespace qv::test
