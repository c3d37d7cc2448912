/*
 * Makes sure a Java of a given major is available, downloading one into the game directory when
 * needed. ensure_portable_java probes the portable runtime, then an installed Java, and only then
 * installs. The install locks the base folder, fetches the index and the manifest it names, and
 * checks every size before writing. It builds directories, files and links in a hidden staging
 * folder. The staged Java must answer a probe before a rename puts it in place. Once made, the
 * staging folder is removed on any failure.
 */
#include "java/portable_runtime.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <limits>
#include <vector>

#include "core/json.h"
#include "fs/dir_ops.h"
#include "fs/game_dir.h"
#include "fs/random_id.h"
#include "fs/remove_tree.h"
#include "java/portable_layout.h"
#include "java/runtime_index.h"
#include "java/selection.h"
#include "net/body_parts.h"
#include "net/redirect_policies.h"
#include "net/trusted_hosts.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t max_runtime_entries = 20'000;
constexpr std::uint64_t max_runtime_file_bytes = 512ull * 1024 * 1024;
constexpr std::uint64_t max_runtime_total_bytes = 2ull * 1024 * 1024 * 1024;
constexpr std::uint64_t progress_step_bytes = 512 * 1024;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Caps at the largest value instead of wrapping, so progress byte counts cannot become small
  // after an overflow.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool is_runtime_file_entry(const Json& entry) {
  if (!entry.is_object()) return false;
  const auto type = entry.find("type");
  return type != entry.end() && type->is_string() && type->get_ref<const std::string&>() == "file";
}

const Json* raw_download(const Json& entry) {
  const Json::json_pointer raw("/downloads/raw");
  // Gives nullptr when the entry has no downloads.raw object. install_file relies on planned_total
  // having required it for every file entry.
  return entry.contains(raw) ? &entry.at(raw) : nullptr;
}

Result<Json> parse_document(const std::string& bytes) {
  auto value = parse_json_strict(bytes);
  if (!value) return fail(AppError::json(value.error().display()));
  return std::move(*value);
}

// Removes the staging folder unless the install put it in place.
class StagingFolderGuard {
 public:
  StagingFolderGuard(int base_fd, std::string name) : base_fd_(base_fd), name_(std::move(name)) {}
  ~StagingFolderGuard() {
    if (armed_) (void)remove_tree_at(base_fd_, name_.c_str());
  }
  StagingFolderGuard(const StagingFolderGuard&) = delete;
  StagingFolderGuard& operator=(const StagingFolderGuard&) = delete;
  void disarm() { armed_ = false; }

 private:
  int base_fd_;
  std::string name_;
  bool armed_ = true;
};

// One manifest entry with its key.
struct ManifestEntry {
  std::string key;
  const Json* entry;
};

// The manifest's entries in ascending byte order of their keys, the order every
// pass visits them in (a lookup by key in the parsed object would be linear).
std::vector<ManifestEntry> sorted_entries(const Json& files) {
  std::vector<ManifestEntry> entries;
  entries.reserve(files.size());
  for (auto it = files.begin(); it != files.end(); ++it) entries.push_back({it.key(), &it.value()});
  // Keys sort by bytes, so a prefix comes first: the directory "bin" is met before "bin/java".
  std::ranges::sort(entries, {}, &ManifestEntry::key);
  return entries;
}

// The size plan: checks every file's size before anything is written; the total.
Result<std::uint64_t> planned_total(const std::vector<ManifestEntry>& entries) {
  std::uint64_t total = 0;
  for (const auto& [key, pointer] : entries) {
    const Json& entry = *pointer;
    if (!is_runtime_file_entry(entry)) continue;
    const Json::json_pointer size_at("/downloads/raw/size");
    if (!entry.contains(size_at) || !entry.at(size_at).is_number_unsigned()) {
      return fail(AppError::download("Java runtime file has no size"));
    }
    // Example: files of 500 MiB each pass the per-file limit, but the fifth lifts the total to
    // 2500 MiB. That is over the 2 GiB limit, so the install fails before any download.
    const std::uint64_t size = entry.at(size_at).get<std::uint64_t>();
    if (size > max_runtime_file_bytes) return fail(AppError::download("Java runtime contains an oversized file"));
    if (total > std::numeric_limits<std::uint64_t>::max() - size) {
      return fail(AppError::download("Java runtime size overflow"));
    }
    total += size;
    if (total > max_runtime_total_bytes) return fail(AppError::download("Java runtime exceeds the allowed size"));
  }
  return total;
}

// The folder that holds the last part of `path`, opened below `root` (created when missing).
Result<UniqueFd> open_parent(int root, const RelativePath& path) {
  const auto& parts = path.parts();
  if (parts.size() == 1) {
    // A top-level entry's folder is the root itself. The descriptor is duplicated so the returned
    // UniqueFd closes its own copy and not root.
    const int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(io_error(errno));
    return UniqueFd(fd);
  }
  std::string parent;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) parent.push_back('/');
    parent += parts[i].text();
  }
  // This parse cannot fail, because the joined text is made only of names that already passed as
  // SafeNames.
  return open_subdirectory(root, *RelativePath::parse(parent), true);
}

// A link target may climb with leading ".." parts, never above the runtime
// folder, and then only descend through plain names, so that no other link it
// passes through can take it further out.
bool link_target_stays_inside(const RelativePath& link, std::string_view target) {
  if (target.empty() || target.size() > 4096 || target.front() == '/' || target.find('\\') != std::string_view::npos ||
      target.find(':') != std::string_view::npos) {
    return false;
  }
  // depth counts the folders between the runtime root and the link. For example, link "lib/a/x.so"
  // has depth 2. "../../b/c" climbs to the root and then names b and c, so it passes. "../../../y"
  // climbs past the root and "../b/../c" climbs after descending, so both are refused.
  std::size_t depth = link.parts().size() - 1;
  bool descending = false;
  std::size_t names = 0;
  std::string_view rest = target;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty()) continue;
    if (part == "..") {
      if (descending || depth == 0) return false;
      --depth;
      continue;
    }
    if (!SafeName::parse(part) || part == ".") return false;
    descending = true;
    ++names;
  }
  // A target that only climbs back to the runtime folder itself, such as ".." from "lib/x", is
  // refused.
  return depth + names > 0;
}

// Streams one runtime file to its open descriptor, enforcing the manifest's size.
class RuntimeFileSink final : public net::BodyPart {
 public:
  RuntimeFileSink(int fd, const std::string& key, std::uint64_t size, std::uint64_t& downloaded, std::uint64_t total,
                  EventSink& events)
      : fd_(fd), key_(key), size_(size), downloaded_(downloaded), total_(total), events_(events) {
    next_report_ = saturating_add(downloaded_, progress_step_bytes);
  }

  Result<void> on_head(const net::ResponseHead& head) override {
    // A status from 400 to 599 fails before any body is written, and a declared length must equal
    // the manifest size.
    if (head.status >= 400 && head.status <= 599) return fail(http_status_error(head.status, head.url.text()));
    if (head.content_length && *head.content_length != size_) {
      return fail(AppError::download(fmt::format("Java runtime file has an unexpected size: {}", key_)));
    }
    return {};
  }

  Result<void> on_data(std::string_view chunk) override {
    received_ = saturating_add(received_, chunk.size());
    // The limit is checked before writing, so no byte past the manifest size reaches the file.
    if (received_ > size_) {
      return fail(AppError::download(fmt::format("Java runtime file exceeded its size limit: {}", key_)));
    }
    if (auto written = write_all(fd_, chunk); !written) return written;
    downloaded_ = saturating_add(downloaded_, chunk.size());
    // Progress is reported about every 512 KiB across all files. Starting from 0, the first report
    // falls at 524288 bytes. If that report comes at 600000, the next one waits for 1124288.
    if (downloaded_ >= next_report_) {
      emit_java_runtime_progress(events_, downloaded_, total_, key_);
      next_report_ = saturating_add(downloaded_, progress_step_bytes);
    }
    return {};
  }

  std::uint64_t received() const { return received_; }

 private:
  int fd_;
  const std::string& key_;
  std::uint64_t size_;
  std::uint64_t& downloaded_;
  std::uint64_t total_;
  EventSink& events_;
  std::uint64_t received_ = 0;
  std::uint64_t next_report_;
};

struct InstallState {
  EventSink& events;
  const PortableJavaSetup& setup;
  const net::HttpClient& client;
  int staging_fd;
  // total is the sum from planned_total. downloaded grows across every file through each
  // RuntimeFileSink.
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
};

Result<void> install_file(InstallState& state, const std::string& key, const RelativePath& path, const Json& entry) {
  // raw and its unsigned size were checked for every file entry by planned_total, which must run
  // over the same entries first. Without that check, these lookups could reach a missing value.
  const Json* raw = raw_download(entry);
  const auto url_at = raw->find("url");
  if (url_at == raw->end() || !url_at->is_string()) return fail(AppError::download("Java runtime file has no URL"));
  const auto sha1_at = raw->find("sha1");
  if (sha1_at == raw->end() || !sha1_at->is_string()) {
    return fail(AppError::download("Java runtime file has no checksum"));
  }
  std::string expected = sha1_at->get<std::string>();
  const bool hex = expected.size() == 40 && std::ranges::all_of(expected, [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                   });
  if (!hex) return fail(AppError::download("Java runtime file has an invalid checksum"));
  // Upper-case hex digits are lowered before the comparison with digest.hex() below.
  std::ranges::transform(expected, expected.begin(), [](char c) { return (c >= 'A' && c <= 'F') ? char(c + 32) : c; });
  const std::uint64_t size = raw->at("size").get<std::uint64_t>();

  auto url = net::Url::parse(url_at->get_ref<const std::string&>());
  // A URL that does not parse or fails the trusted-host check is refused before anything is
  // created.
  if (!url || !net::is_trusted_mojang_host(*url)) {
    return fail(AppError::download("Java runtime file failed validation"));
  }

  auto parent = open_parent(state.staging_fd, path);
  if (!parent) return fail(parent.error());
  const auto executable = entry.find("executable");
  const bool is_executable = executable != entry.end() && executable->is_boolean() && executable->get<bool>();
  const mode_t mode = is_executable ? 0755 : 0644;
  auto file = create_file_exclusive(parent->get(), path.parts().back(), mode);
  if (!file) return fail(file.error());
  // The creation mode passes through the umask; the runtime needs exactly this one.
  if (::fchmod(file->get(), mode) != 0) return fail(io_error(errno));

  RuntimeFileSink sink(file->get(), key, size, state.downloaded, state.total, state.events);
  net::Digest digest(net::DigestKind::Sha1);
  // The body goes to both parts: the sink writes and counts it, and the digest hashes it.
  auto head = state.client.send(net::Request{.url = std::move(*url)}, {&sink, &digest});
  if (!head) return fail(std::move(head.error()));
  if (::fsync(file->get()) != 0) return fail(io_error(errno));
  // The file was flushed before these checks. A short body, with received below size, fails here
  // just as a digest mismatch does.
  if (sink.received() != size || digest.hex() != expected) {
    return fail(AppError::download(fmt::format("Java runtime file failed integrity verification: {}", key)));
  }
  // One report per finished file covers files smaller than the 512 KiB step.
  emit_java_runtime_progress(state.events, state.downloaded, state.total, key);
  return {};
}

Result<void> install_link(InstallState& state, const RelativePath& path, const Json& entry) {
  const auto target = entry.find("target");
  // Links are refused when links_as_symlinks is off, which for_platform sets on Windows.
  if (!state.setup.links_as_symlinks || target == entry.end() || !target->is_string() ||
      !link_target_stays_inside(path, target->get_ref<const std::string&>())) {
    return fail(AppError::download("Java runtime contains an unsupported symbolic link"));
  }
  auto parent = open_parent(state.staging_fd, path);
  if (!parent) return fail(parent.error());
  // The target is stored as written, relative to the link's own folder, which is where
  // link_target_stays_inside measured from.
  if (::symlinkat(target->get_ref<const std::string&>().c_str(), parent->get(), path.parts().back().c_str()) != 0) {
    return fail(io_error(errno));
  }
  return {};
}

Result<void> install_entries(InstallState& state, const std::vector<ManifestEntry>& entries) {
  for (const auto& [key, pointer] : entries) {
    const Json& entry = *pointer;
    auto path = check_runtime_relative_path(key);
    if (!path) return fail(path.error());
    const auto type = entry.is_object() ? entry.find("type") : entry.end();
    // An entry that is not an object, or that has no string type, gets an empty kind and fails as
    // unknown.
    const std::string kind = (entry.is_object() && type != entry.end() && type->is_string()) ? type->get<std::string>()
                                                                                              : std::string();
    if (kind == "directory") {
      // The descriptor is needed only to create the folder and is closed again at the end of this
      // branch.
      auto made = open_subdirectory(state.staging_fd, *path, true);
      if (!made) return fail(made.error());
    } else if (kind == "file") {
      if (auto done = install_file(state, key, *path, entry); !done) return done;
    } else if (kind == "link") {
      if (auto done = install_link(state, *path, entry); !done) return done;
    } else {
      return fail(AppError::download("Java runtime contains an unknown entry type"));
    }
  }
  return {};
}

// Holds the base folder's lock so that installs in one game directory run one after another.
class BaseFolderLock {
 public:
  static Result<BaseFolderLock> take(UniqueFd base) {
    // Blocks until no other holder has the lock. A wait cut short by a signal is retried.
    while (::flock(base.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return fail(io_error(errno));
    }
    return BaseFolderLock(std::move(base));
  }
  int fd() const { return fd_.get(); }

 private:
  explicit BaseFolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it releases the lock
};

}  // namespace

// Links are stored as symbolic links on every system but Windows, where an entry of kind link
// fails the install.
PortableJavaSetup PortableJavaSetup::for_platform(const Platform& platform) {
  return PortableJavaSetup{
      .search = JavaSearch::for_platform(platform),
      .platform_key = std::string(platform.runtime_key),
      .links_as_symlinks = platform.os_name != "windows",
      .index_url = std::string(java_runtime_index_url),
      .client =
          net::ClientConfig{
              .user_agent = "Quorvane/1.2.0",
              .connect_timeout = 20s,
              .total_timeout = 300s,
              .follow_redirect = net::mojang_host_redirect,
          },
  };
}

void emit_java_runtime_progress(EventSink& events, std::uint64_t downloaded, std::uint64_t total,
                                const std::string& file) {
  std::uint64_t percent = 0;
  if (total > 0) {
    // downloaded * 100 saturates instead of wrapping. For example, 1048576 of 4194304 bytes gives
    // 25, and a total of 0 reports 0.
    const std::uint64_t scaled = downloaded > std::numeric_limits<std::uint64_t>::max() / 100
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : downloaded * 100;
    percent = std::min<std::uint64_t>(scaled / total, 100);
  }
  Json payload = Json::object();
  payload["downloaded"] = downloaded;
  payload["total"] = total;
  payload["percent"] = percent;
  payload["file"] = file;
  events.emit("java-runtime-progress", payload);
}

Result<std::string> ensure_portable_java(EventSink& events, const std::filesystem::path& game_dir,
                                         std::uint32_t major, const PortableJavaSetup& setup) {
  const auto java =
      runtime_executable(portable_java_base(game_dir) / portable_runtime_name(major), setup.search).string();
  // This probe runs without the lock. install_mojang_java_runtime repeats it once the lock is
  // held.
  if (const auto probed = probe_java_version(java, setup.search.probe_timeout); probed && probed->major == major) {
    return java;
  }
  if (auto installed = select_installed_java(major, setup.search)) return installed;
  return install_mojang_java_runtime(events, game_dir, major, setup);
}

Result<std::string> install_mojang_java_runtime(EventSink& events, const std::filesystem::path& game_dir,
                                                std::uint32_t major, const PortableJavaSetup& setup) {
  // These names must give the same folder as portable_java_base, because the descriptor walk and
  // the path-based probes below must meet.
  constexpr std::array<std::string_view, 2> base_names{".quorvane", "java"};
  // Walked on descriptors from the game directory, so the folder locked and
  // written below is the one checked, whatever is swapped in meanwhile.
  auto root = open_directory(game_dir);
  if (!root) return fail(root.error());
  auto base_fd = ensure_child_dirs_at(root->get(), game_dir, base_names, true);
  if (!base_fd) return fail(base_fd.error());
  const std::filesystem::path base = portable_java_base(game_dir);
  const std::string runtime_name = portable_runtime_name(major);
  const auto java = runtime_executable(base / runtime_name, setup.search).string();

  auto lock = BaseFolderLock::take(std::move(*base_fd));
  if (!lock) return fail(lock.error());
  // An install that held the lock before us may have put the runtime in place.
  if (const auto probed = probe_java_version(java, setup.search.probe_timeout); probed && probed->major == major) {
    return java;
  }

  const net::HttpClient client(setup.client);
  emit_java_runtime_progress(events, 0, 0, "Получение списка файлов Java");

  auto index_bytes = fetch_java_runtime_metadata(setup.index_url, java_runtime_index_max_bytes, client);
  if (!index_bytes) return fail(index_bytes.error());
  auto index = parse_document(*index_bytes);
  if (!index) return fail(index.error());
  const auto manifest_ref = read_runtime_entry(*index, setup.platform_key, major);
  if (!manifest_ref) {
    return fail(AppError::java_not_found(fmt::format("Mojang не предоставляет Java {} для этого компьютера", major)));
  }

  auto manifest_bytes = fetch_java_runtime_metadata(manifest_ref->url, java_runtime_manifest_max_bytes, client);
  if (!manifest_bytes) return fail(manifest_bytes.error());
  // The manifest's SHA-1 must match the one the index gives before the manifest is parsed.
  if (net::digest_hex(net::DigestKind::Sha1, *manifest_bytes) != manifest_ref->sha1) {
    return fail(AppError::download("Java runtime manifest failed integrity verification"));
  }
  auto manifest = parse_document(*manifest_bytes);
  if (!manifest) return fail(manifest.error());
  const auto files = manifest->is_object() ? manifest->find("files") : manifest->end();
  if (files == manifest->end() || !files->is_object()) {
    return fail(AppError::download("Java runtime manifest has no files"));
  }
  // The entry count is capped before sorting and before the size plan, so a huge manifest costs no
  // further work.
  if (files->size() > max_runtime_entries) return fail(AppError::download("Java runtime contains too many files"));
  const std::vector<ManifestEntry> entries = sorted_entries(*files);
  auto total = planned_total(entries);
  if (!total) return fail(total.error());

  const std::string staging_name = fmt::format(".{}-{}", runtime_name, random_uuid());
  // mkdirat fails if the name already exists, and the guard is made only after it succeeds. So the
  // guard never removes a folder this call did not create.
  if (::mkdirat(lock->fd(), staging_name.c_str(), 0755) != 0) return fail(io_error(errno));
  StagingFolderGuard guard(lock->fd(), staging_name);
  // The folder was created just above, so it is only opened here.
  auto staging = open_subdirectory(lock->fd(), *RelativePath::parse(staging_name), false);
  if (!staging) return fail(staging.error());

  InstallState state{events, setup, client, staging->get(), *total, 0};
  if (auto done = install_entries(state, entries); !done) return fail(done.error());

  const auto staged_java = runtime_executable(base / staging_name, setup.search).string();
  // The staged Java is run from its staging path and must report the requested major before it may
  // replace anything.
  const auto tested = probe_java_version(staged_java, setup.search.probe_timeout);
  if (!tested || tested->major != major) {
    return fail(AppError::java_not_found("Скачанная Java не прошла проверку запуска"));
  }

  auto existing = entry_kind_at(lock->fd(), runtime_name.c_str());
  if (!existing) return fail(existing.error());
  // rename_noreplace below needs the name to be free. An old runtime folder is removed first, and
  // anything else there, such as a file or link, stops the install.
  if (*existing != EntryKind::Missing) {
    if (*existing != EntryKind::Directory) {
      return fail(AppError::storage("Portable Java directory is not a regular directory"));
    }
    if (auto removed = remove_tree_at(lock->fd(), runtime_name.c_str()); !removed) return fail(removed.error());
  }
  const auto from = *SafeName::parse(staging_name);
  const auto to = *SafeName::parse(runtime_name);
  if (auto moved = rename_noreplace(lock->fd(), from, lock->fd(), to); !moved) return fail(moved.error());
  // The guard is disarmed only after the move succeeds, so a failed move still lets it remove the
  // staging folder.
  guard.disarm();
  emit_java_runtime_progress(events, *total, *total, "Java готова");
  return java;
}

}  // namespace qv
