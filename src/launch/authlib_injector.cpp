/*
 * Keeps the authlib-injector agent JAR in the game directory current. ensure_authlib_injector
 * fetches the release metadata first, hashes any JAR already in place and returns at once on a
 * match. Otherwise it downloads the JAR through the same client, checks its size and SHA-256
 * against the metadata, and writes it through install_jar. All file access goes through the
 * directory handle opened from the game directory, by a validated name.
 */
#include "launch/authlib_injector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>

#include "core/json_access.h"
#include "fs/dir_ops.h"
#include "fs/temp_file_guard.h"
#include "fs/temp_sibling.h"
#include "launch/launch_folder.h"
#include "mods/file_hash.h"
#include "net/body_parts.h"
#include "net/http_client.h"
#include "net/reason_phrase.h"
#include "net/redirect_policies.h"
#include "net/trusted_hosts.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMaxMetadataBytes = 262144;
constexpr std::uint64_t kMaxJarBytes = 32 * 1024 * 1024;
// Anything smaller is no release of the agent.
constexpr std::uint64_t kLeastJarBytes = 50000;
constexpr std::size_t kHashPieceBytes = 65536;
constexpr std::string_view kMetadataLabel = "authlib-injector metadata";
constexpr std::string_view kJarLabel = "authlib-injector JAR";

// Every request here, metadata and JAR alike, shares these time-outs and the agent's own redirect
// policy.
net::HttpClient agent_client() {
  return net::HttpClient(net::ClientConfig{
      .connect_timeout = 10s,
      .total_timeout = 60s,
      .follow_redirect = net::authlib_injector_redirect,
  });
}

struct Body {
  std::string bytes;
  std::string sha256;
};

// A successful answer's body, at most `cap` bytes, with its SHA-256.
Result<Body> fetch_body(const net::HttpClient& client, const net::Url& url, std::string_view label,
                        std::uint64_t cap) {
  const std::string name(label);
  net::RequireSuccess success([name](int status) {
    return AppError::launch(fmt::format("{} failed with HTTP {}", name, net::status_text(status)));
  });
  net::ByteCap bounded(cap, AppError::launch(fmt::format("{} is too large", name)),
                       AppError::launch(fmt::format("{} size overflow", name)));
  net::MemorySink sink;
  net::Digest digest(net::DigestKind::Sha256);
  // Each fetch gets fresh parts: a non-success status fails with the label and reason phrase, the
  // cap fails past `cap` bytes, and the sink and the digest both receive the body.
  if (auto sent = client.send(net::Request{.url = url}, {&success, &bounded, &sink, &digest}); !sent) {
    return fail(std::move(sent.error()));
  }
  return Body{sink.take(), digest.hex()};
}

struct Release {
  net::Url download_url;
  std::string sha256;
};

Result<Release> fetch_release(const net::HttpClient& client) {
  auto body = fetch_body(client, *net::Url::parse(kAuthlibInjectorMetadataUrl), kMetadataLabel, kMaxMetadataBytes);
  if (!body) return fail(std::move(body.error()));
  auto document = parse_json_strict(body->bytes);
  if (!document) return fail(AppError::json(document.error().display()));
  const auto url_text = json_string_at(*document, {"download_url"});
  auto url = url_text ? net::Url::parse(*url_text) : std::nullopt;
  // A missing download_url, one that fails to parse and one outside the trusted set all give the
  // same error.
  if (!url || !net::is_trusted_authlib_injector_url(*url)) {
    return fail(AppError::launch("Untrusted authlib-injector download URL"));
  }
  const auto sha256 = json_string_at(*document, {"checksums", "sha256"});
  // The checksum must be 64 hex digits; its case is kept as published, for same_digest to compare.
  if (!sha256 || !is_sha256_hex(*sha256)) return fail(AppError::launch("Invalid authlib-injector checksum"));
  return Release{std::move(*url), *sha256};
}

// The SHA-256 of the JAR in place, or nothing when there is none worth
// checking (missing or too small to be a release).
Result<std::optional<std::string>> installed_jar_sha256(int root, const SafeName& jar) {
  auto kind = entry_kind_at(root, jar.c_str());
  if (!kind) return fail(std::move(kind.error()));
  if (*kind == EntryKind::Missing) return std::nullopt;
  // Anything entry_kind_at reports other than a regular file or nothing stops the whole call with
  // an error.
  if (*kind != EntryKind::Regular) return fail(AppError::launch("authlib-injector path is not a regular file"));
  auto file = open_file_for_reading(root, jar);
  if (!file) return fail(std::move(file.error()));
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return fail(io_error(errno));
  // A file under 50000 bytes counts as no JAR, so it is replaced by a fresh download.
  if (static_cast<std::uint64_t>(info.st_size) < kLeastJarBytes) return std::nullopt;

  net::Digest digest(net::DigestKind::Sha256);
  std::array<char, kHashPieceBytes> piece{};
  while (true) {
    const ssize_t got = ::read(file->get(), piece.data(), piece.size());
    // A read interrupted by a signal is retried; any other failure ends the hashing with an I/O
    // error.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(io_error(errno));
    if (got == 0) break;
    (void)digest.on_data(std::string_view(piece.data(), static_cast<std::size_t>(got)));
  }
  (void)digest.on_end();
  return digest.hex();
}

// Writes the bytes to a hidden sibling, syncs them and renames the sibling
// over the JAR, so the JAR is never missing or half written.
Result<void> install_jar(int root, const SafeName& jar, std::string_view bytes) {
  // Leftover temporaries from earlier attempts are cleared first, and the new one is created
  // exclusively so an existing name is never reused.
  remove_stale_temp_siblings(root, jar);
  auto temp = temp_sibling_name(jar);
  if (!temp) return fail(std::move(temp.error()));
  auto file = create_file_exclusive(root, *temp);
  if (!file) return fail(std::move(file.error()));
  TempFileAtGuard guard(root, temp->text());
  if (auto written = write_all(file->get(), bytes); !written) return written;
  // Syncing before the rename makes the bytes durable before the JAR's name points at them.
  if (::fsync(file->get()) != 0) return fail(io_error(errno));
  if (::close(file->release()) != 0) return fail(io_error(errno));
  if (::renameat(root, temp->c_str(), root, jar.c_str()) != 0) {
    return fail(AppError::launch(fmt::format("Failed to install authlib-injector: {}", os_error_text(errno))));
  }
  // Disarmed only after the rename has moved the temporary name onto the JAR; every earlier return
  // leaves the guard armed. The folder sync that follows records the rename, and its result is
  // ignored.
  guard.armed = false;
  ::fsync(root);
  return {};
}

}  // namespace

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Result<std::string> ensure_authlib_injector(const GameDir& game_dir) {
  const net::HttpClient client = agent_client();
  auto release = fetch_release(client);
  if (!release) return fail(std::move(release.error()));

  auto root = game_dir.open_root();
  if (!root) return fail(std::move(root.error()));
  const auto jar = *SafeName::parse(kAuthlibInjectorJarName);
  const std::string jar_path = fmt::format("{}/{}", game_dir_text(game_dir), kAuthlibInjectorJarName);
  auto installed = installed_jar_sha256(root->get(), jar);
  if (!installed) return fail(std::move(installed.error()));
  // The metadata is fetched on every call, before the folder is opened, so a kept JAR always
  // matches the current release.
  if (*installed && same_digest(**installed, release->sha256)) return jar_path;

  auto body = fetch_body(client, release->download_url, kJarLabel, kMaxJarBytes);
  if (!body) return fail(std::move(body.error()));
  // The download must be at least 50000 bytes and match the published SHA-256; either miss gives
  // the same checksum error and leaves the old JAR untouched.
  if (body->bytes.size() < kLeastJarBytes || !same_digest(body->sha256, release->sha256)) {
    return fail(AppError::launch("authlib-injector checksum verification failed"));
  }
  if (auto put = install_jar(root->get(), jar, body->bytes); !put) return fail(std::move(put.error()));
  return jar_path;
}

}  // namespace qv
