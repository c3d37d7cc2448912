/*
 * Builds the official site's URLs and reads its pages into memory. URLs join the fixed host with
 * names already checked by the name functions. Each page passes through a head check, a byte cap
 * and a memory sink, and the body is returned only when it is valid UTF-8.
 */
#include "version/optifine_site.h"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>
#include <utility>

#include "net/body_parts.h"
#include "net/reason_phrase.h"
#include "version/optifine_io.h"
#include "core/utf8.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

std::string catalogue_unavailable(int status) {
  return fmt::format("OptiFine: официальный каталог недоступен ({})", net::status_text(status));
}

// Refuses a failed status, or a declared length above the cap while the status is still at hand.
class PageHeadCheck final : public net::BodyPart {
 public:
  Result<void> on_head(const net::ResponseHead& head) override {
    const bool success = head.status >= 200 && head.status <= 299;
    // Both a non-2xx status and an over-size declared length give the same unavailable text, with
    // the status shown.
    if (!success || (head.content_length && *head.content_length > optifine_page_max_bytes)) {
      return fail(AppError::message(catalogue_unavailable(head.status)));
    }
    return {};
  }
};

net::Url site_url(std::string_view path_and_query) {
  auto url = net::Url::parse(fmt::format("https://{}{}", optifine_site_host, path_and_query));
  // Built from a fixed host and checked names, so it always parses.
  if (!url) throw std::logic_error("OptiFine site URL does not parse");
  return std::move(*url);
}

}  // namespace

// With redirects not followed, a 3xx answer to a page request fails the head check as unavailable.
net::ClientConfig optifine_client_config() {
  return net::ClientConfig{
      .user_agent = "Quorvane/1.4.0 (OptiFine installer)",
      .connect_timeout = 20s,
      .total_timeout = 180s,
      .follow_redirect = {},
  };
}

net::Url optifine_downloads_url() { return site_url("/downloads"); }

net::Url optifine_link_page_url(std::string_view installer_name) {
  return site_url(fmt::format("/adloadx?f={}", installer_name));
}

net::Url optifine_installer_url(std::string_view installer_name, std::string_view token) {
  return site_url(fmt::format("/downloadx?f={}&x={}", installer_name, token));
}

TextResult<std::string> fetch_optifine_page(const net::HttpClient& client, const net::Url& url) {
  PageHeadCheck head_check;
  const AppError too_large = AppError::message("Ответ OptiFine слишком большой");
  // Passing the same error for both cases means any excess is reported with the one too-large
  // text.
  net::ByteCap cap(optifine_page_max_bytes, too_large, too_large);
  net::MemorySink sink;
  auto head = client.send(net::Request{.url = url}, {&head_check, &cap, &sink});
  if (!head) return std::unexpected(plain_error_text(head.error()));
  // A body that is not valid UTF-8 is refused with the checker's text and is never returned.
  if (auto invalid = utf8_error_text(sink.bytes())) return std::unexpected(std::move(*invalid));
  return sink.take();
}

}  // namespace qv
