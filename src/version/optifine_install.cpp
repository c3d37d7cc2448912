/*
 * Installs OptiFine into an existing vanilla version. It checks the version folder and takes its
 * lock, then finds the installer through two pages of the OptiFine site. The installer is streamed
 * into a temporary folder and its ZIP is inspected. Next the patcher runs under a chosen Java to
 * produce the library JAR, and finally optifine.json is written. Guards declared along the way tie
 * clean-up to scope: the installer guard always removes the download, and the library JAR guard is
 * disarmed only after the profile is written.
 */
#include "version/optifine_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fmt/format.h>

#include "fs/dir_ops.h"
#include "fs/game_dir.h"
#include "fs/random_id.h"
#include "fs/temp_file_guard.h"
#include "net/reason_phrase.h"
#include "version/optifine_files.h"
#include "version/optifine_installer_check.h"
#include "version/optifine_io.h"
#include "version/optifine_patcher.h"
#include "version/optifine_profile.h"
#include "version/optifine_site.h"
#include "version/validate.h"

namespace qv {
namespace {

// A patcher output smaller than this is treated as cut short.
constexpr std::uint64_t kMinPatchedJarBytes = 100'000;

// Turns a failed Result into its display text for a TextResult. It must only be called on a result
// that holds an error.
template <class T>
std::string display_text(const Result<T>& result) {
  return result.error().display();
}

// The page's texts as checked values, and the version folder that holds the client JAR.
struct VersionFolder {
  GameDir game_dir;
  VersionId id;
  RelativePath dir;  // below the game directory
  // The version folder's path as returned by ensure_child_dirs, used for error texts and the
  // installer path.
  std::filesystem::path dir_path;
  // For id "1.20.1" this is <game>/versions/1.20.1/1.20.1.jar.
  std::filesystem::path client_jar;
};

// Steps 1 to 5: the version id, the game folder, the version folder and its client JAR.
TextResult<VersionFolder> check_version_folder(std::string_view game_dir_text, std::string_view version_id) {
  auto id = validate_version_id(version_id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto game_dir = resolve_game_dir(game_dir_text, false);
  if (!game_dir) return std::unexpected(display_text(game_dir));
  const std::array<std::string_view, 2> names = {"versions", id->text()};
  auto dir = ensure_child_dirs(game_dir->path(), names, false);
  if (!dir) return std::unexpected(display_text(dir));
  // The same versions/<id> folder as a relative path, which VersionFolderLock::acquire walks from
  // the game directory.
  const RelativePath below = *RelativePath::parse("versions") / id->name();
  VersionFolder folder{*game_dir, *id, below, *dir, *dir / fmt::format("{}.jar", id->text())};
  // A version without its client JAR is refused here, before any network access or lock.
  if (auto regular = ensure_regular_file(folder.client_jar); !regular) return std::unexpected(regular.error());
  return folder;
}

struct InstallerLink {
  std::string name;
  std::string token;
};

// The downloads page gives the installer's file name for this version, and that name's link page
// gives the download token. Both are needed to build the installer URL.
TextResult<InstallerLink> discover_installer(const net::HttpClient& client, std::string_view version_id) {
  auto downloads = fetch_optifine_page(client, optifine_downloads_url());
  if (!downloads) return std::unexpected(std::move(downloads.error()));
  auto name = find_optifine_installer_link(*downloads, version_id);
  if (!name) return std::unexpected(std::move(name.error()));
  auto link_page = fetch_optifine_page(client, optifine_link_page_url(*name));
  if (!link_page) return std::unexpected(std::move(link_page.error()));
  auto token = extract_optifine_download_token(*link_page, *name);
  if (!token) return std::unexpected(std::move(token.error()));
  return InstallerLink{std::move(*name), std::move(*token)};
}

// Streams the installer into a fresh temporary folder of the version folder (held
// open as `version_fd`). The folder and file are made only once the answer's head
// has passed, so a refused answer leaves nothing behind.
class InstallerFileSink final : public net::BodyPart {
 public:
  // guard refers to an optional owned by the caller. It is filled in on_head, so the caller's
  // optional must outlive the request.
  InstallerFileSink(int version_fd, const std::filesystem::path& version_dir, const std::string& file_name,
                    std::optional<TempInstallerGuard>& guard)
      : version_fd_(version_fd), version_dir_(version_dir), file_name_(file_name), guard_(guard) {}

  Result<void> on_head(const net::ResponseHead& head) override {
    // A non-2xx status or a declared length above the cap is refused before any folder is made.
    // The cap is checked again in on_data for answers without a length.
    if (head.status < 200 || head.status > 299 ||
        (head.content_length && *head.content_length > optifine_installer_max_bytes)) {
      return fail(AppError::message(fmt::format("OptiFine: JAR не скачался ({})", net::status_text(head.status))));
    }
    const auto name = SafeName::parse(file_name_);
    if (!name) return fail(io_error(EINVAL));
    // A random UUID gives each attempt its own folder name beside the version's files.
    const std::string folder = fmt::format(".quorvane-optifine-{}", random_uuid());
    if (::mkdirat(version_fd_, folder.c_str(), 0755) != 0) return fail(io_error(errno));
    // The guard is placed right after mkdirat, so any later failure, here or in the caller,
    // removes the folder and, once created, the file in it.
    guard_.emplace(version_fd_, folder, name->text(), version_dir_ / folder / name->text());
    auto folder_fd = open_subdirectory(version_fd_, *RelativePath::parse(folder), false);
    if (!folder_fd) return fail(std::move(folder_fd.error()));
    // Exclusive creation refuses a name that already exists inside the fresh folder.
    auto file = create_file_exclusive(folder_fd->get(), *name);
    if (!file) return fail(std::move(file.error()));
    file_ = std::move(*file);
    return {};
  }

  Result<void> on_data(std::string_view chunk) override {
    // The count grows before the write, so a chunk that passes the cap is refused without being
    // written.
    received_ += chunk.size();
    if (received_ > optifine_installer_max_bytes) return fail(AppError::message("JAR OptiFine слишком большой"));
    return write_all(file_.get(), chunk);
  }

  Result<void> on_end() override {
    // The data is synced before the size check, and the descriptor is closed only on success. A
    // failure leaves cleanup to the guard.
    if (::fsync(file_.get()) != 0) return fail(io_error(errno));
    if (received_ < optifine_installer_min_bytes) return fail(AppError::message("OptiFine вернул неполный JAR"));
    file_.reset();
    return {};
  }

 private:
  int version_fd_;
  std::filesystem::path version_dir_;
  std::string file_name_;
  std::optional<TempInstallerGuard>& guard_;
  UniqueFd file_;
  std::uint64_t received_ = 0;
};

// find_java takes the patcher's major as the minimum and the game's as the preferred one. With a
// required 17 and a patcher of 8, any Java 8 or newer may be found, nearest 17. When none is
// found, Java 17, the larger of the two, is provided.
TextResult<std::string> choose_java(const OptiFineServices& services, const std::filesystem::path& game_dir,
                                    std::string_view version_id, std::uint32_t patcher_major) {
  const std::uint32_t required = services.required_java_major(version_id);
  if (auto found = services.find_java(game_dir, patcher_major, required)) return std::move(*found);
  auto provided = services.provide_java(game_dir, std::max(required, patcher_major));
  if (!provided) return std::unexpected(display_text(provided));
  return std::move(*provided);
}

// The patcher's exit status alone is not trusted; the output must be a regular file of at least
// kMinPatchedJarBytes.
TextResult<void> check_patched_jar(const std::filesystem::path& jar) {
  if (auto regular = ensure_regular_file(jar); !regular) return regular;
  struct stat info {};
  if (::stat(jar.c_str(), &info) != 0) return std::unexpected(io_error_to_string(errno));
  if (static_cast<std::uint64_t>(info.st_size) < kMinPatchedJarBytes) {
    return std::unexpected("OptiFine patcher produced an incomplete JAR");
  }
  return {};
}

}  // namespace

OptiFineInstallSettings OptiFineInstallSettings::standard() {
  return OptiFineInstallSettings{
      .site_client = optifine_client_config(),
      .mojang_launchwrapper = {.client = mojang_launchwrapper_client_config()},
  };
}

TextResult<void> install_optifine(std::string_view game_dir_text, std::string_view version_id,
                                  const OptiFineServices& services, const OptiFineInstallSettings& settings) {
  auto version = check_version_folder(game_dir_text, version_id);
  if (!version) return std::unexpected(std::move(version.error()));
  const std::filesystem::path& game_dir = version->game_dir.path();
  const std::string& id = version->id.text();
  // The lock is declared before every guard that borrows its descriptor, so those guards are
  // destroyed first and the folder stays open and locked during clean-up.
  auto lock = VersionFolderLock::acquire(version->game_dir, version->dir);
  if (!lock) return std::unexpected(std::move(lock.error()));
  const auto profile_name = *SafeName::parse("optifine.json");
  // An existing optifine.json ends the install before any download.
  if (::faccessat(lock->fd(), profile_name.c_str(), F_OK, 0) == 0) {
    return std::unexpected("OptiFine is already installed for this version");
  }

  services.status("Скачивание OptiFine с официального сайта...");
  const net::HttpClient site(settings.site_client);
  auto link = discover_installer(site, id);
  if (!link) return std::unexpected(std::move(link.error()));

  // Declared before the sink that fills it; destroyed on every return, success included, so the
  // installer and its folder never stay.
  std::optional<TempInstallerGuard> installer_guard;
  InstallerFileSink installer_sink(lock->fd(), version->dir_path, link->name, installer_guard);
  auto downloaded = site.send(net::Request{.url = optifine_installer_url(link->name, link->token)}, {&installer_sink});
  if (!downloaded) return std::unexpected(plain_error_text(downloaded.error()));
  // Dereferencing the optional relies on a successful send having passed through on_head, which
  // emplaces the guard.
  const std::filesystem::path installer = installer_guard->installer();

  // The OptiFine version is taken from the installer's file name and names the library folders and
  // JAR below.
  auto optifine_version = parse_optifine_installer_name(installer.string(), id);
  if (!optifine_version) return std::unexpected(std::move(optifine_version.error()));
  auto info = inspect_optifine_installer(installer, id);
  if (!info) return std::unexpected(std::move(info.error()));

  services.status("Установка OptiFine...");
  auto root = map_io_result(version->game_dir.open_root());
  if (!root) return std::unexpected(std::move(root.error()));
  const std::array<std::string_view, 1> libraries_name = {"libraries"};
  // The libraries folder is reached through the game root's descriptor. The resulting descriptor
  // is also the base for the optifine/OptiFine/<version> chain and for the launchwrapper.
  auto libraries = ensure_child_dirs_at(root->get(), game_dir, libraries_name, true);
  if (!libraries) return std::unexpected(display_text(libraries));
  const std::filesystem::path libraries_dir = game_dir / "libraries";
  const std::array<std::string_view, 3> optifine_names = {"optifine", "OptiFine", *optifine_version};
  auto optifine_dir = ensure_child_dirs_at(libraries->get(), libraries_dir, optifine_names, true);
  if (!optifine_dir) return std::unexpected(display_text(optifine_dir));
  const std::string jar_name = fmt::format("OptiFine-{}.jar", *optifine_version);
  const auto optifine_jar = libraries_dir / "optifine" / "OptiFine" / *optifine_version / jar_name;
  struct stat existing {};
  // A JAR already at the library path is never overwritten or removed. The install stops before
  // the guard below would claim it.
  if (::fstatat(optifine_dir->get(), jar_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::unexpected("OptiFine library is already present; remove it before retrying");
  }
  // From here on, any failure removes the patcher's output JAR. The guard is disarmed only once
  // optifine.json exists.
  TempFileAtGuard jar_guard(optifine_dir->get(), jar_name);

  auto java = choose_java(services, game_dir, id, info->patcher_java_major);
  if (!java) return std::unexpected(std::move(java.error()));

  services.patching();
  const PatcherRun run{
      .java = *java,
      .installer = installer,
      .vanilla_jar = version->client_jar,
      .output_jar = optifine_jar,
      .working_dir = game_dir,
      .timeout = settings.patcher_timeout,
      .output_cap = settings.patcher_output_cap,
  };
  // Java is chosen before patching so the stage event fires only when the patcher can start.
  if (auto patched = run_optifine_patcher(run); !patched) return patched;
  if (auto checked = check_patched_jar(optifine_jar); !checked) return checked;

  auto launchwrapper =
      provide_launchwrapper(libraries->get(), libraries_dir, info->nested_launchwrapper, settings.mojang_launchwrapper);
  if (!launchwrapper) return std::unexpected(std::move(launchwrapper.error()));

  auto vanilla = read_vanilla_profile(game_dir, id);
  if (!vanilla) return std::unexpected(std::move(vanilla.error()));
  // Maven-style coordinate and path below libraries. For version V: "optifine:OptiFine:V" and
  // "optifine/OptiFine/V/OptiFine-V.jar".
  const LibraryRef optifine_library{fmt::format("optifine:OptiFine:{}", *optifine_version),
                                    fmt::format("optifine/OptiFine/{}/{}", *optifine_version, jar_name)};
  auto profile = build_optifine_profile(std::move(*vanilla), id, *launchwrapper, optifine_library);
  if (!profile) return std::unexpected(std::move(profile.error()));
  auto text = serialize_optifine_profile(*profile);
  if (!text) return std::unexpected(std::move(text.error()));
  // Written through the locked folder's descriptor without replacing anything. A profile that
  // appeared during the install makes this fail, and the library JAR is then removed.
  if (auto written = write_new_file(lock->fd(), profile_name, version->dir_path / profile_name.text(), *text);
      !written) {
    return written;
  }

  jar_guard.armed = false;
  return {};
}

}  // namespace qv
