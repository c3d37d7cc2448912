/*
 * Performs one bounded GET for the skin services. The response passes a chain of body parts in
 * order: the head stop, the 2xx check, the byte cap and the memory sink, so a status the caller
 * accepts is caught before the success check could reject it.
 */
#include "storage/skins/skin_fetch.h"

#include <fmt/format.h>

#include "net/body_parts.h"
#include "net/reason_phrase.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Stops the transfer at the head of an answer the caller takes as it is,
// keeping what the caller needs of that head.
class HeadStop final : public net::BodyPart {
 public:
  explicit HeadStop(const std::function<bool(int)>& ends_at_head) : ends_at_head_(ends_at_head) {}
  // Returns a failure on purpose, to abort the send once the status and Location are kept; for
  // example, a 302 that the callback accepts never reaches the 2xx check or the body.
  Result<void> on_head(const net::ResponseHead& head) override {
    if (!ends_at_head_(head.status)) return {};
    status_ = head.status;
    if (auto location = head.header("Location")) location_ = std::string(*location);
    return fail(AppError::message("stopped at the head"));
  }
  std::optional<int> status() const { return status_; }
  const std::optional<std::string>& location() const { return location_; }

 private:
  // Held by reference, so the callable must outlive this object; here it is the caller's argument,
  // which outlives the local stop.
  const std::function<bool(int)>& ends_at_head_;
  std::optional<int> status_;
  std::optional<std::string> location_;
};

}  // namespace

net::HttpClient skin_http_client() {
  return net::HttpClient(net::ClientConfig{.connect_timeout = 5s, .total_timeout = 15s});
}

std::expected<SkinAnswer, std::string> get_skin_resource(const net::HttpClient& client, const net::Url& url,
                                                         std::uint64_t cap,
                                                         const std::function<bool(int status)>& ends_at_head) {
  HeadStop stop(ends_at_head);
  net::RequireSuccess success([](int status) {
    return AppError::message(fmt::format("Skin service returned HTTP {}", net::status_text(status)));
  });
  const AppError too_large = AppError::message("Skin service response is too large");
  net::ByteCap bounded(cap, too_large, too_large);
  net::MemorySink body;
  auto head = client.send(net::Request{.url = url}, {&stop, &success, &bounded, &body});
  // Checked before the send's own result, because a stopped transfer reports the deliberate
  // failure rather than a head.
  if (stop.status()) return SkinAnswer{.status = *stop.status(), .location = stop.location()};
  if (!head) return std::unexpected(std::move(head.error().text));
  return SkinAnswer{.status = head->status, .body = body.take()};
}

}  // namespace qv
