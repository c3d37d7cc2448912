#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace qv::test {

// One scripted answer.
struct Route {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};
  // Stream this many bytes of generated_bytes() instead of `body`.
  std::optional<std::uint64_t> generated_size = {};
  // Send the body chunked, without Content-Length.
  bool chunked = false;
  // Content-Length to declare instead of the body's size.
  std::optional<std::uint64_t> declared_length = {};
  // Wait this long before the head is sent.
  std::chrono::milliseconds head_delay{0};
  // Wait this long after the head before the first body byte.
  std::chrono::milliseconds body_delay{0};
  // Close the connection after this many body bytes.
  std::optional<std::size_t> drop_after = {};
  // Send the body in pieces of this many bytes, waiting `piece_delay` before each
  // piece after the first.
  std::size_t piece_size = 65536;
  std::chrono::milliseconds piece_delay{0};
  // Stop after this many body bytes (rounded up to a whole piece) until release_held().
  std::optional<std::size_t> hold_after = {};

  static Route redirect(std::string location, int status = 302) {
    return Route{.status = status, .headers = {{"Location", std::move(location)}}};
  }
  static Route text(std::string body, int status = 200) { return Route{.status = status, .body = std::move(body)}; }
};

// The bytes at `offset` of every generated body (a fixed, non-repeating-looking pattern).
std::string generated_bytes(std::uint64_t offset, std::size_t size);

struct LoggedRequest {
  std::string method;
  std::string host;  // the Host header without a port
  std::string target;  // path and query
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  int client_port = 0;  // the same on every request of one connection
};

// The local test internet: an HTTPS server on a loopback port that answers under every
// real host name (see test_certificates.h). Constructing it points the HTTP clients at
// it (net::set_test_seam) and clears proxy variables; routes are keyed by host and path
// and scripted per test; unrouted requests get 404. Every request is logged.
class TestInternet {
 public:
  TestInternet();
  ~TestInternet();
  TestInternet(const TestInternet&) = delete;
  TestInternet& operator=(const TestInternet&) = delete;

  // `url` is "https://host/path" (a query in it is ignored when matching).
  void route(const std::string& url, Route route);
  // Answers the next request to `url` with `route`, once, ahead of its standing route;
  // several queued answers go out in the order queued.
  void queue(const std::string& url, Route route);
  std::vector<LoggedRequest> requests() const;
  std::size_t request_count(const std::string& host, const std::string& path) const;
  // Lets every body held by its route's hold_after, now or later, go on to its end.
  void release_held();
  int port() const { return port_; }
  // "127.0.0.1:PORT", the connect-to address of this server.
  std::string address() const;

 private:
  void handle(const void* request, void* response);
  // Waits up to `delay`; ends early when the server stops.
  void pause(std::chrono::milliseconds delay);
  // Waits until held bodies are released or the server stops.
  void hold();

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_signal_;  // also the release of held bodies
  bool stopping_ = false;
  bool released_ = false;
  std::map<std::string, Route> routes_;  // "host/path"
  std::map<std::string, std::deque<Route>> queued_;  // "host/path"
  std::vector<LoggedRequest> log_;
};

}  // namespace qv::test
