/*
 * Fetches Java runtime metadata and picks a manifest from the runtime index.
 * fetch_java_runtime_metadata streams a document from a trusted host through three body parts (a
 * status check, a size cap and an in-memory sink), and read_runtime_entry then walks the parsed
 * index for one platform and major, keeping the newest valid entry. check_runtime_relative_path
 * vets each path key a manifest lists before it is used inside the runtime folder.
 */
#include "java/runtime_index.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/unicode_text.h"
#include "java/version_text.h"
#include "net/body_parts.h"
#include "net/reason_phrase.h"
#include "net/trusted_hosts.h"

namespace qv {
namespace {

struct Candidate {
  std::string released;
  RuntimeManifestRef manifest;
};

// Exactly 40 hex digits in either case, the length of a SHA-1 digest.
bool is_hex_digest(std::string_view text) {
  return text.size() == 40 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string lower_ascii(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  return text;
}

const Json* at_pointer(const Json& value, const char* pointer) {
  const Json::json_pointer where(pointer);
  // contains is checked first because at throws on a pointer that does not resolve.
  return value.contains(where) ? &value.at(where) : nullptr;
}

const std::string* string_at(const Json& value, const char* pointer) {
  const Json* found = at_pointer(value, pointer);
  return found != nullptr && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// Refuses the status before any body byte is read.
class RequireNoHttpError final : public net::BodyPart {
 public:
  Result<void> on_head(const net::ResponseHead& head) override {
    if (head.status >= 400 && head.status <= 599) return fail(http_status_error(head.status, head.url.text()));
    return {};
  }
};

// The document's cap, told apart as declared or as grown while streaming.
class MetadataCap final : public net::BodyPart {
 public:
  explicit MetadataCap(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}
  Result<void> on_head(const net::ResponseHead& head) override {
    // A declared Content-Length over the cap fails before any body byte arrives.
    if (head.content_length && *head.content_length > max_bytes_) {
      return fail(AppError::download("Java runtime metadata is too large"));
    }
    return {};
  }
  Result<void> on_data(std::string_view chunk) override {
    // The running total saturates at UINT64_MAX instead of wrapping, so an overflowing sum still
    // counts as over the cap.
    const std::uint64_t grown = chunk.size() > UINT64_MAX - received_ ? UINT64_MAX : received_ + chunk.size();
    if (grown > max_bytes_) return fail(AppError::download("Java runtime metadata exceeded its size limit"));
    received_ = grown;
    return {};
  }

 private:
  std::uint64_t max_bytes_;
  std::uint64_t received_ = 0;
};

}  // namespace

AppError http_status_error(int status, std::string_view url) {
  return AppError::network(fmt::format("HTTP status {} error ({}) for url ({})", status < 500 ? "client" : "server",
                                       net::status_text(status), url));
}

Result<std::string> fetch_java_runtime_metadata(std::string_view url_text, std::uint64_t max_bytes,
                                                const net::HttpClient& client) {
  auto url = net::Url::parse(url_text);
  // A URL that does not parse and one whose host fails the trusted-host check are refused alike,
  // before any request is sent.
  if (!url || !net::is_trusted_mojang_host(*url)) return fail(AppError::download("Java runtime URL is not trusted"));
  RequireNoHttpError status;
  MetadataCap cap(max_bytes);
  net::MemorySink sink;
  auto head = client.send(net::Request{.url = std::move(*url)}, {&status, &cap, &sink});
  if (!head) return fail(std::move(head.error()));
  return sink.take();
}

std::optional<RuntimeManifestRef> read_runtime_entry(const Json& index, std::string_view platform_key,
                                                     std::uint32_t major) {
  if (!index.is_object()) return std::nullopt;
  const auto platform = index.find(std::string(platform_key));
  if (platform == index.end() || !platform->is_object()) return std::nullopt;

  std::vector<std::string> keys;
  for (const auto& [key, value] : platform->items()) keys.push_back(key);
  // Groups are visited in sorted key order, so the result does not depend on how the object orders
  // its members.
  std::ranges::sort(keys);

  std::vector<Candidate> candidates;
  for (const std::string& key : keys) {
    const Json& entries = platform->at(key);
    // A malformed group, or an entry without a version name, ends the whole lookup with nothing
    // rather than being skipped.
    if (!entries.is_array()) return std::nullopt;
    for (const Json& entry : entries) {
      const std::string* name = string_at(entry, "/version/name");
      if (name == nullptr) return std::nullopt;
      // Entries of other majors are skipped before their manifest is read, so only matching
      // entries must carry url and sha1 strings; a matching entry whose sha1 is not 40 hex digits
      // is passed over.
      if (parse_java_version_output(*name) != major) continue;
      const std::string* url = string_at(entry, "/manifest/url");
      if (url == nullptr) return std::nullopt;
      const std::string* sha1 = string_at(entry, "/manifest/sha1");
      if (sha1 == nullptr) return std::nullopt;
      if (!is_hex_digest(*sha1)) continue;
      const std::string* released = string_at(entry, "/version/released");
      candidates.push_back({released != nullptr ? *released : std::string(), {*url, lower_ascii(*sha1)}});
    }
  }
  if (candidates.empty()) return std::nullopt;
  // A missing release stamp becomes the empty string and sorts first; the stable sort compares
  // stamps as plain strings and keeps scan order on ties, so among equal stamps the last one
  // scanned is returned.
  std::ranges::stable_sort(candidates, {}, &Candidate::released);
  return candidates.back().manifest;
}

Result<RelativePath> check_runtime_relative_path(std::string_view text) {
  // Backslashes and control characters are refused here, and RelativePath::parse then refuses
  // whatever it judges unsafe, with a separate message.
  if (text.empty() || text.size() > 4096 || text.find('\\') != std::string_view::npos || contains_control_character(text)) {
    return fail(AppError::download("Java runtime manifest contains an invalid path"));
  }
  auto path = RelativePath::parse(text);
  if (!path) return fail(AppError::download("Java runtime manifest contains an unsafe path"));
  return std::move(*path);
}

}  // namespace qv
