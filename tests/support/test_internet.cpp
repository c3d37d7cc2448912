/*
 * An HTTPS server on a loopback port that answers requests from routes the test registers by host
 * and path, and logs each request it handles. Routes can delay, hold, truncate or generate
 * response bodies. Constructing the server points the networking test seam here with the test CA;
 * destroying it wakes waiting handlers, stops the server and clears the seam. A mutex guards the
 * routes, queues, log and flags, because handlers run on the server's threads.
 */
#include "test_internet.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "net/test_seam.h"
#include "net/url.h"
#include "test_certificates.h"

namespace qv::test {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return text;
}

// A bracketed IPv6 host keeps its brackets and case. Any other host loses its port and is
// lowercased, so "Host.Name:443" becomes "host.name".
std::string host_without_port(const std::string& host) {
  if (host.starts_with('[')) return host.substr(0, host.find(']') + 1);
  return lower(host.substr(0, host.find(':')));
}

}  // namespace

// Clears the proxy variables so clients in this process connect straight to this server.
TestInternet::TestInternet() {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY", "NO_PROXY"}) {
    unsetenv(name);
  }
  const auto& certificates = test_certificates();
  server_ = std::make_unique<httplib::SSLServer>(certificates.cert_file.c_str(), certificates.key_file.c_str());
  if (!server_->is_valid()) throw std::runtime_error("test server certificate not usable");
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(&request, &response); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->Patch(".*", handler);
  server_->set_tcp_nodelay(true);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server cannot bind");
  // Serves on its own thread; the loop that follows spins until that thread is serving, so a
  // request made right after construction finds the server up.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  net::set_test_seam({.ca_file = certificates.ca_file, .connect_to = address()});
}

TestInternet::~TestInternet() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Wakes any handler waiting in pause or hold so it can finish before the server stops and its
  // thread is joined.
  stopping_signal_.notify_all();
  server_->stop();
  thread_.join();
  net::set_test_seam({});
}

std::string TestInternet::address() const { return "127.0.0.1:" + std::to_string(port_); }

void TestInternet::route(const std::string& url, Route route) {
  const auto parsed = net::Url::parse(url);
  if (!parsed) throw std::invalid_argument("bad route URL: " + url);
  std::lock_guard lock(mutex_);
  // Keyed by host plus path; registering the same key again replaces the earlier route.
  routes_[parsed->host() + parsed->path()] = std::move(route);
}

void TestInternet::queue(const std::string& url, Route route) {
  const auto parsed = net::Url::parse(url);
  if (!parsed) throw std::invalid_argument("bad route URL: " + url);
  std::lock_guard lock(mutex_);
  // Queued routes answer once each, in order, and take precedence over the fixed route for the
  // same key until the queue runs out.
  queued_[parsed->host() + parsed->path()].push_back(std::move(route));
}

std::vector<LoggedRequest> TestInternet::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t TestInternet::request_count(const std::string& host, const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& logged : log_) {
    // The query is cut from the target before comparing, so only host and path count.
    if (logged.host == host && logged.target.substr(0, logged.target.find('?')) == path) ++count;
  }
  return count;
}

void TestInternet::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  stopping_signal_.wait_for(lock, delay, [this] { return stopping_; });
}

void TestInternet::release_held() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  stopping_signal_.notify_all();
}

void TestInternet::hold() {
  std::unique_lock lock(mutex_);
  stopping_signal_.wait(lock, [this] { return stopping_ || released_; });
}

void TestInternet::handle(const void* request_pointer, void* response_pointer) {
  const auto& request = *static_cast<const httplib::Request*>(request_pointer);
  auto& response = *static_cast<httplib::Response*>(response_pointer);
  LoggedRequest logged{request.method, host_without_port(request.get_header_value("Host")), request.target, {},
                       request.body, request.remote_port};
  for (const auto& [name, value] : request.headers) logged.headers[lower(name)] = value;
  std::optional<Route> found;
  {
    std::lock_guard lock(mutex_);
    const std::string key = logged.host + request.path;
    if (auto queued = queued_.find(key); queued != queued_.end() && !queued->second.empty()) {
      found = std::move(queued->second.front());
      queued->second.pop_front();
    } else if (auto it = routes_.find(key); it != routes_.end()) {
      found = it->second;
    }
    // Requests without a route are logged too, before they get their 404.
    log_.push_back(std::move(logged));
  }
  if (!found) {
    response.status = 404;
    response.set_content("no route", "text/plain");
    return;
  }
  // The route was copied or taken out under the lock, so later route calls do not change this
  // response.
  const Route route = std::move(*found);
  if (route.head_delay.count() > 0) pause(route.head_delay);
  response.status = route.status;
  for (const auto& [name, value] : route.headers) response.set_header(name, value);
  const bool streamed = route.chunked || route.declared_length || route.body_delay.count() > 0 ||
                        route.drop_after || route.generated_size || route.piece_delay.count() > 0 || route.hold_after;
  if (!streamed) {
    if (!route.body.empty()) response.set_content(route.body, "application/octet-stream");
    return;
  }
  auto body = std::make_shared<const std::string>(route.body);
  const std::uint64_t size = route.generated_size.value_or(body->size());
  // end is where writing stops. A 100-byte body with drop_after 40 gives end 40, and the
  // connection drops after those 40 bytes. With declared_length 200 and no drop_after, end is 100;
  // because 100 is below 200, the connection drops after the whole body.
  const std::uint64_t end = std::min<std::uint64_t>(route.drop_after.value_or(size), size);
  const bool drops = end < route.declared_length.value_or(size) || route.drop_after.has_value();
  const auto body_delay = route.body_delay;
  const auto piece_delay = route.piece_delay;
  // A piece size of 0 is raised to 1 so each call makes progress.
  const std::size_t piece_size = std::max<std::size_t>(route.piece_size, 1);
  const bool generated = route.generated_size.has_value();
  const auto hold_after = route.hold_after;
  // Writes the next piece from `offset`; after the last byte it ends the body, or drops
  // the connection when the route says so (or declared more than there is).
  auto write_from = [this, body, end, drops, body_delay, piece_delay, piece_size, generated, hold_after](
                        std::size_t offset, httplib::DataSink& sink, bool chunked) {
    if (offset == 0 && body_delay.count() > 0) pause(body_delay);
    if (offset > 0 && offset < end && piece_delay.count() > 0) pause(piece_delay);
    // Once the offset reaches hold_after, each call blocks until release_held has been called or
    // the server is stopping.
    if (hold_after && offset >= *hold_after) hold();
    if (offset >= end) {
      if (drops) return false;
      if (chunked) sink.done();
      return true;
    }
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, piece_size));
    if (generated) {
      const std::string bytes = generated_bytes(offset, piece);
      return sink.write(bytes.data(), bytes.size());
    }
    return sink.write(body->data() + offset, piece);
  };
  if (route.chunked) {
    response.set_chunked_content_provider(
        "application/octet-stream",
        [write_from](std::size_t offset, httplib::DataSink& sink) { return write_from(offset, sink, true); });
  } else {
    // Without chunking, the declared length is sent as the body length even when fewer bytes
    // follow.
    response.set_content_provider(
        route.declared_length.value_or(size), "application/octet-stream",
        [write_from](std::size_t offset, std::size_t, httplib::DataSink& sink) { return write_from(offset, sink, false); });
  }
}

// Each byte depends only on its absolute offset, so any range of a generated body can be rebuilt
// for comparison without the body being stored.
std::string generated_bytes(std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t at = offset + i;
    bytes[i] = static_cast<char>((at * 2654435761u >> 13) ^ (at >> 8));
  }
  return bytes;
}

}  // namespace qv::test
