/*
 * Configures the content download client, checks an answer's head, and turns a failed transfer
 * into the text the page shows. stream_content puts HeadSeen ahead of the caller's parts, so a
 * transport error can be worded by whether any head had arrived.
 */
#include "mods/install/content_client.h"

#include <fmt/format.h>
#include <vector>

#include "core/build_settings.h"
#include "net/reason_phrase.h"
#include "net/redirect_policies.h"

namespace qv {

net::ClientConfig content_client_config() {
  return net::ClientConfig{
      .user_agent = std::string(site_user_agent),
      .connect_timeout = std::chrono::seconds(15),
      .low_speed_bytes = 1024,
      .low_speed_time = std::chrono::seconds(60),
      .follow_redirect = net::content_cdn_redirect,
  };
}

Result<void> ContentResponseCheck::on_head(const net::ResponseHead& head) {
  if (head.status < 200 || head.status > 299)
    return fail(AppError::message(fmt::format("Download failed with status code: {}", net::status_text(head.status))));
  // A missing length passes here, and the body's own limit then bounds the bytes. Example: a
  // declared 943'718'400 bytes exceeds the cap and, divided down to whole MiB, reads "File too
  // large (900 MB > 800 MB limit)".
  if (head.content_length && *head.content_length > kContentDownloadCap)
    return fail(AppError::message(
        fmt::format("File too large ({} MB > 800 MB limit)", *head.content_length / 1'048'576)));
  return {};
}

std::string network_request_failed(std::string_view client_error) {
  return fmt::format("Network request failed: {}", client_error);
}

std::expected<net::ResponseHead, std::string> stream_content(const net::HttpClient& client, const net::Url& url,
                                                             std::span<net::BodyPart* const> parts,
                                                             const NoResponseText& no_response) {
  HeadSeen head_seen;
  std::vector<net::BodyPart*> all{&head_seen};
  all.insert(all.end(), parts.begin(), parts.end());
  auto head = client.send(net::Request{.url = url}, all);
  if (!head) return std::unexpected(content_transfer_error(head.error(), head_seen, no_response));
  return std::move(*head);
}

std::string content_transfer_error(const AppError& error, const HeadSeen& head, const NoResponseText& no_response) {
  // Transport failures are Network errors; every part words its own failure.
  if (error.kind != ErrorKind::Network) return error.text;
  if (!head.seen) return no_response(error.text);
  return fmt::format("Download stream error: {}", error.text);
}

}  // namespace qv
