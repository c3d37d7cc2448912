/*
 * Puts a launchwrapper library JAR under the libraries folder and returns its profile entry. When
 * the installer carries its own JAR, its bytes are written under
 * optifine/launchwrapper-of/{version}. Otherwise version 1.12 is fetched from the libraries host
 * into net/minecraft/launchwrapper/1.12. The download is streamed through a size limit, a SHA-1
 * digest and a memory sink, then checked for size, ZIP signature and hash before it is written.
 * Folders are made through the open libraries descriptor, and a file already present under the
 * target name is kept as it is, so repeated installs neither download nor rewrite it.
 */
#include "version/optifine_launchwrapper.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>

#include "fs/game_dir.h"
#include "fs/safe_path.h"
#include "net/body_parts.h"
#include "net/redirect_policies.h"
#include "net/trusted_hosts.h"
#include "version/optifine_files.h"
#include "version/optifine_io.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMaxLaunchwrapperBytes = 8 * 1024 * 1024;
constexpr std::size_t kMinLaunchwrapperBytes = 10'000;
constexpr std::array<std::string_view, 1> kLibrariesHosts = {net::libraries_host};

// Only `expected` is case-folded, since the digest is already lowercase hex, so "ABC" matches
// "abc". Different lengths never match, so a 39-digit value never equals a 40-digit digest.
bool sha1_matches(std::string_view expected, std::string_view actual_lower_hex) {
  if (expected.size() != actual_lower_hex.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char c = expected[i] >= 'A' && expected[i] <= 'Z' ? static_cast<char>(expected[i] - 'A' + 'a') : expected[i];
    if (c != actual_lower_hex[i]) return false;
  }
  return true;
}

// The folder below the libraries, made on the way, and its path for texts.
struct LibraryFolder {
  UniqueFd fd;
  std::filesystem::path path;
};

// Opens or creates each name in turn below `libraries_fd`. The path is built by hand only for
// error and write texts; later file calls go through the descriptor in the result.
TextResult<LibraryFolder> library_folder(int libraries_fd, const std::filesystem::path& libraries_dir,
                                         std::span<const std::string_view> names) {
  auto folder = ensure_child_dirs_at(libraries_fd, libraries_dir, names, true);
  if (!folder) return std::unexpected(folder.error().display());
  std::filesystem::path path = libraries_dir;
  for (std::string_view name : names) path /= name;
  return LibraryFolder{std::move(*folder), std::move(path)};
}

// Links followed, as a JAR a player put there through one is used too.
bool file_exists_at(int dir_fd, const SafeName& name) { return ::faccessat(dir_fd, name.c_str(), F_OK, 0) == 0; }

// The name must parse as one safe component, so a version holding a separator fails with the
// invalid-argument text instead of writing elsewhere. An existing file returns success without its
// contents being compared.
TextResult<void> write_jar(const LibraryFolder& folder, std::string_view file_name, std::string_view bytes) {
  const auto name = SafeName::parse(file_name);
  if (!name) return std::unexpected(io_error_to_string(EINVAL));
  if (file_exists_at(folder.fd.get(), *name)) return {};
  return write_new_file(folder.fd.get(), *name, folder.path / file_name, bytes);
}

AppError download_refused() { return AppError::message("Could not download Mojang launchwrapper"); }
AppError response_invalid() { return AppError::message("Mojang launchwrapper response is invalid"); }

// A failed status or a declared length above the cap refuse the download; a body that
// streams past the cap is an invalid response.
class LaunchwrapperLimits final : public net::BodyPart {
 public:
  // Runs before any body byte. A status outside 200–299, or a declared length over 8 MiB, stops
  // the transfer with the download-refused error.
  Result<void> on_head(const net::ResponseHead& head) override {
    if (head.status < 200 || head.status > 299) return fail(download_refused());
    if (head.content_length && *head.content_length > kMaxLaunchwrapperBytes) return fail(download_refused());
    return {};
  }
  // Counts the bytes that actually arrive, since a declared length may be absent. The chunk that
  // takes the total past 8 MiB fails the response.
  Result<void> on_data(std::string_view chunk) override {
    received_ += chunk.size();
    if (received_ > kMaxLaunchwrapperBytes) return fail(response_invalid());
    return {};
  }

 private:
  std::uint64_t received_ = 0;
};

TextResult<std::string> download_mojang_launchwrapper(const MojangLaunchwrapperSource& source) {
  const auto url = net::Url::parse(
      fmt::format("https://{}/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar", net::libraries_host));
  // The URL comes from fixed text. If it does not parse, the refusal text is returned and nothing
  // is sent.
  if (!url) return std::unexpected(download_refused().text);
  LaunchwrapperLimits limits;
  net::Digest sha1(net::DigestKind::Sha1);
  net::MemorySink sink;
  const net::HttpClient client(source.client);
  // The three parts are given together, so the one transfer is capped, hashed and buffered at
  // once.
  auto head = client.send(net::Request{.url = *url}, {&limits, &sha1, &sink});
  if (!head) return std::unexpected(plain_error_text(head.error()));
  const std::string& bytes = sink.bytes();
  // The body is accepted only at 10,000 bytes or more, starting with the ZIP signature "PK", and
  // with a digest equal to the source's SHA-1. Any of these failing gives the invalid-response
  // text, not the refusal one.
  if (bytes.size() < kMinLaunchwrapperBytes || !bytes.starts_with("PK") || !sha1_matches(source.sha1, sha1.hex())) {
    return std::unexpected(response_invalid().text);
  }
  return sink.take();
}

}  // namespace

// No user agent is set. The redirect policy built from kLibrariesHosts lets a redirect go only to
// the libraries host.
net::ClientConfig mojang_launchwrapper_client_config() {
  return net::ClientConfig{
      .user_agent = std::nullopt,
      .connect_timeout = 20s,
      .total_timeout = 180s,
      .follow_redirect = net::redirect_policy_for_hosts(kLibrariesHosts),
  };
}

TextResult<LibraryRef> provide_launchwrapper(int libraries_fd, const std::filesystem::path& libraries_dir,
                                             const std::optional<NestedLaunchwrapper>& nested,
                                             const MojangLaunchwrapperSource& mojang) {
  // The nested JAR takes precedence; when it is present, the download source is never used.
  if (nested) {
    const std::array<std::string_view, 3> names = {"optifine", "launchwrapper-of", nested->version};
    auto folder = library_folder(libraries_fd, libraries_dir, names);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const std::string file_name = fmt::format("launchwrapper-of-{}.jar", nested->version);
    if (auto written = write_jar(*folder, file_name, nested->jar_bytes); !written) return std::unexpected(written.error());
    // Both the name and the path carry the nested version: "2.0" gives
    // "optifine:launchwrapper-of:2.0" and
    // "optifine/launchwrapper-of/2.0/launchwrapper-of-2.0.jar".
    return LibraryRef{fmt::format("optifine:launchwrapper-of:{}", nested->version),
                      fmt::format("optifine/launchwrapper-of/{}/{}", nested->version, file_name)};
  }

  const std::array<std::string_view, 4> names = {"net", "minecraft", "launchwrapper", "1.12"};
  auto folder = library_folder(libraries_fd, libraries_dir, names);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const auto jar_name = *SafeName::parse("launchwrapper-1.12.jar");
  // Checking before downloading means an existing JAR, even one reached through a link, skips the
  // network entirely. write_jar checks again before writing.
  if (!file_exists_at(folder->fd.get(), jar_name)) {
    auto bytes = download_mojang_launchwrapper(mojang);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto written = write_jar(*folder, jar_name.text(), *bytes); !written) return std::unexpected(written.error());
  }
  return LibraryRef{"net.minecraft:launchwrapper:1.12", "net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"};
}

}  // namespace qv
