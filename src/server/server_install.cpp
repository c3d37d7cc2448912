/*
 * Gets a server JAR into a server folder. Paper and Purpur are downloaded, and other platforms are
 * imported from a file the player picks. server_install finds the download URL (Paper's from the
 * first stable build and its SHA-256, Purpur's built from the version) and checks it against the
 * platform's hosts. It downloads under size, signature and checksum checks and hands the bytes to
 * install_server_jar. server_import reads the picked file under the same size bounds before it
 * opens the folder.
 */
#include "server/server_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <optional>
#include <vector>

#include "core/unicode_text.h"
#include "fs/unique_fd.h"
#include "mods/server_id.h"
#include "net/body_parts.h"
#include "net/reason_phrase.h"
#include "server/server_folder.h"
#include "server/server_hosts.h"

namespace qv {
namespace {

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Only the first two bytes are looked at, which every ZIP-based JAR starts with; the archive
// itself is not checked.
bool is_jar_signature(std::string_view bytes) { return bytes.starts_with("PK"); }

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Gives null for a value that is not an object or lacks the key, so lookups can be chained and
// tested once at the end.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const Json* text_member(const Json* object, const char* key) {
  const Json* value = object ? member(*object, key) : nullptr;
  return value && value->is_string() ? value : nullptr;
}

// The whole body of a server JAR download, within the size bounds and with
// the expected SHA-256 when one is given.
std::expected<std::string, std::string> download_server_jar(const net::HttpClient& client, const net::Url& url,
                                                            const std::optional<std::string>& sha256,
                                                            const ServerClientSettings& settings) {
  net::RequireSuccess success([](int status) {
    return AppError::message(fmt::format("Server download failed: HTTP {}", net::status_text(status)));
  });
  const AppError too_large = AppError::message("Server JAR is too large");
  net::ByteCap cap(settings.jar_max_bytes, too_large, too_large);
  net::Digest digest(net::DigestKind::Sha256);
  net::MemorySink body;
  std::vector<net::BodyPart*> parts{&success, &cap};
  // The digest is added only when a checksum is expected; Purpur downloads carry none.
  if (sha256) parts.push_back(&digest);
  parts.push_back(&body);
  if (auto head = client.send(net::Request{.url = url}, parts); !head) return std::unexpected(head.error().text);
  // The cap stops a body above the maximum while it arrives, but the minimum can only be judged
  // once all of it is in. With the default bounds, 99,999 bytes is refused and 100,000 is
  // accepted.
  if (body.bytes().size() < settings.jar_min_bytes || !is_jar_signature(body.bytes()))
    return failure("Downloaded file is not a server JAR");
  // The catalogue's checksum may be upper case, since is_sha256_hex allows it, so it is lowered
  // before being compared with the digest's hex.
  if (sha256 && ascii_lower(*sha256) != digest.hex()) return failure("Server JAR checksum mismatch");
  return body.take();
}

// The picked file's bytes, when it is a plain file within the size bounds;
// the entry itself is never followed if it is a link.
std::expected<std::string, std::string> read_picked_jar(const std::string& path,
                                                        const ServerClientSettings& settings) {
  constexpr std::string_view kNotRegular = "Select a regular server JAR under 160 MB";
  auto acceptable = [&](const struct stat& info) {
    const auto size = static_cast<std::uint64_t>(info.st_size);
    return S_ISREG(info.st_mode) && size >= settings.jar_min_bytes && size <= settings.jar_max_bytes;
  };
  struct stat info {};
  // A path holding a NUL would be cut short by c_str() and name another file, so it is refused as
  // EINVAL first.
  if (path.find('\0') != std::string::npos) return std::unexpected(io_error(EINVAL).text);
  // lstat judges a link as itself; a link is not regular, so it is refused rather than the file it
  // points to being judged.
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(io_error(errno).text);
  if (!acceptable(info)) return failure(kNotRegular);
  // O_NOFOLLOW refuses a link that replaced the entry since lstat. O_NONBLOCK keeps a FIFO put
  // there from blocking the open, and the fstat below then refuses it as not regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error(errno).text);
  UniqueFd file(fd);
  // Judged again on what was opened, in case the entry changed in between.
  if (::fstat(fd, &info) != 0) return std::unexpected(io_error(errno).text);
  if (!acceptable(info)) return failure(kNotRegular);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(io_error(errno).text);
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (!is_jar_signature(bytes)) return failure("Selected file is not a JAR");
  return bytes;
}

}  // namespace

std::expected<PaperDownload, std::string> find_paper_download(const Json& builds) {
  const Json* stable = nullptr;
  if (builds.is_array()) {
    for (const Json& build : builds) {
      const Json* channel = text_member(&build, "channel");
      // Builds are taken in list order. For [{"channel":"BETA"}, {"channel":"STABLE", ...}] the
      // second is picked. A value that is not an array leaves `stable` null.
      if (channel && *channel == "STABLE") {
        stable = &build;
        break;
      }
    }
  }
  if (!stable) return failure("No stable Paper build for this Minecraft version");
  const Json* downloads = member(*stable, "downloads");
  const Json* server = downloads ? member(*downloads, "server:default") : nullptr;
  const Json* url = text_member(server, "url");
  // Only the first stable build is used: if it lacks a URL or a checksum the call fails, even when
  // a later stable build has them.
  if (!url) return failure("Paper download URL missing");
  const Json* checksums = server ? member(*server, "checksums") : nullptr;
  const Json* sha256 = text_member(checksums, "sha256");
  if (!sha256) return failure("Paper checksum missing");
  if (!is_sha256_hex(sha256->get_ref<const std::string&>())) return failure("Paper checksum invalid");
  return PaperDownload{url->get<std::string>(), sha256->get<std::string>()};
}

std::expected<void, std::string> server_install(std::string_view game_dir, std::string_view server_id,
                                                const ServerClientSettings& settings) {
  auto id = parse_server_id(server_id);
  if (!id) return std::unexpected(id.error());
  if (!is_catalogue_platform(id->platform)) return failure("Build Spigot or CraftBukkit with BuildTools, then import its JAR");
  auto folder = server_dir(game_dir, server_id, true);
  if (!folder) return std::unexpected(folder.error());
  auto present = inspect_server_file(folder->fd.get(), server_jar_name());
  if (!present) return std::unexpected(present.error());
  // This check comes before any request, so an installed server costs no download.
  // install_server_jar checks again, because a JAR may appear while this one downloads.
  if (*present) return failure("Server already installed");

  const net::HttpClient client = server_http_client(settings);
  std::string url_text;
  std::optional<std::string> sha256;
  if (id->platform == "paper") {
    const auto builds_url =
        net::Url::parse(fmt::format("https://{}/v3/projects/paper/versions/{}/builds", paper_catalogue_host, id->version));
    auto builds = read_server_catalog(client, *builds_url, settings);
    if (!builds) return std::unexpected(builds.error());
    auto download = find_paper_download(*builds);
    if (!download) return std::unexpected(download.error());
    url_text = std::move(download->url);
    sha256 = std::move(download->sha256);
  } else {
    url_text = fmt::format("https://{}/v2/purpur/{}/latest/download", purpur_api_host, id->version);
  }
  // The Paper URL comes from the catalogue's answer and could name any host, so it is checked like
  // the Purpur URL built here.
  auto url = check_server_download_url(url_text, id->platform);
  if (!url) return std::unexpected(url.error());
  auto jar = download_server_jar(client, *url, sha256, settings);
  if (!jar) return std::unexpected(jar.error());
  return install_server_jar(folder->fd.get(), *jar);
}

std::expected<bool, std::string> server_import(std::string_view game_dir, std::string_view server_id,
                                               const PickServerJar& pick, const ServerClientSettings& settings) {
  auto id = parse_server_id(server_id);
  if (!id) return std::unexpected(id.error());
  if (is_catalogue_platform(id->platform)) return failure("Use the official download for Paper or Purpur");
  const std::optional<std::string> picked = pick();
  if (!picked) return false;
  auto jar = read_picked_jar(*picked, settings);
  if (!jar) return std::unexpected(jar.error());
  // The game directory is checked only now: a cancelled dialog creates nothing.
  auto folder = server_dir(game_dir, server_id, true);
  if (!folder) return std::unexpected(folder.error());
  if (auto installed = install_server_jar(folder->fd.get(), *jar); !installed)
    return std::unexpected(installed.error());
  return true;
}

}  // namespace qv
