/*
 * Builds the launch class path from a version profile. Each library whose rules apply on the
 * platform is mapped to a path below the libraries folder and checked on disk as a regular file.
 * Each path is then keyed by its coordinate, so a repeated library replaces the earlier entry in
 * place. Libraries whose names the profile's JVM arguments put on the module path are dropped. The
 * version's client JAR comes last, everything is joined with the platform separator, and the
 * number of libraries, the number of JVM arguments and the joined size are each capped.
 */
#include "launch/classpath.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_access.h"
#include "fs/dir_ops.h"
#include "fs/library_path.h"
#include "fs/safe_path.h"
#include "launch/launch_folder.h"
#include "launch/rules.h"

namespace qv {
namespace {

// Compared with the size of the `libraries` array before any library is looked at.
constexpr std::size_t kMaxLibraries = 10000;
constexpr std::size_t kMaxJvmArguments = 2048;
// 2 MiB, compared with the joined text, separators included.
constexpr std::size_t kMaxClasspathBytes = 2 * 1024 * 1024;

AppError unsafe_library_path() { return AppError::launch("Version metadata contains an unsafe library path"); }

// Only ASCII digits count, and an empty part never counts as a version.
bool begins_with_digit(std::string_view part) { return !part.empty() && part.front() >= '0' && part.front() <= '9'; }

// The stem without its trailing '-' parts that begin with a digit (the
// version): "fabric-loader-0.15.11" gives "fabric-loader". Nothing when every
// part begins with a digit.
std::optional<std::string_view> unversioned(std::string_view stem) {
  // Walks the '-' parts from the right. For "fabric-loader-0.15.11" (21 bytes) the dash at 13
  // gives "0.15.11", a version, so end becomes 13. The dash at 6 then gives "loader", which ends
  // the walk with "fabric-loader".
  std::size_t end = stem.size();
  while (true) {
    // Once end reaches 0 (the stem began with '-'), the part is empty and not a version, so "-1"
    // gives an empty stem rather than nothing.
    const std::size_t dash = end == 0 ? std::string_view::npos : stem.rfind('-', end - 1);
    const std::size_t part_start = dash == std::string_view::npos ? 0 : dash + 1;
    if (!begins_with_digit(stem.substr(part_start, end - part_start))) return stem.substr(0, end);
    // "1.2" has no dash and begins with a digit, so it has no unversioned name.
    if (dash == std::string_view::npos) return std::nullopt;
    end = dash;
  }
}

std::string_view without_jar(std::string_view file_name) {
  // Only a lowercase ".jar" suffix is removed.
  return file_name.ends_with(".jar") ? file_name.substr(0, file_name.size() - 4) : file_name;
}

// Two versions of one Maven coordinate share this key; a classifier keeps the
// version in it, so natives never collide with their main JAR.
std::string library_key(std::string_view relative_path) {
  // For "org/ow2/asm/asm/9.6/asm-9.6.jar" the stem "asm-9.6" gives the base "asm". The folders
  // before "9.6" give the group "org.ow2.asm.asm", so the key is "org.ow2.asm.asm:asm".
  const auto slash = relative_path.rfind('/');
  const std::string_view file_name = slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  const std::string_view stem = without_jar(file_name);
  // When every part is a version, the whole stem is the base.
  const std::string_view base = unversioned(stem).value_or(stem);
  // With two folders or more: the group folders, without the version folder.
  const std::string_view folders = slash == std::string_view::npos ? "" : relative_path.substr(0, slash);
  const auto version_folder = folders.rfind('/');
  // A path with fewer than two folders, such as "a/x-1.jar", gives only the base "x".
  if (version_folder == std::string_view::npos) return std::string(base);
  std::string group(folders.substr(0, version_folder));
  std::ranges::replace(group, '/', '.');
  return fmt::format("{}:{}", group, base);
}

// Unlike library_key, the version stays: "org/ow2/asm/asm/9.6/asm-9.6.jar" gives "asm-9.6". A name
// without ".jar" gives the whole relative path.
std::string module_check_stem(std::string_view relative_path) {
  const auto slash = relative_path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  if (last.size() >= 4 && last.ends_with(".jar")) return std::string(last.substr(0, last.size() - 4));
  return std::string(relative_path);
}

// One name per ".jar" entry of a module-path value, read as the profile
// writes it: only a literal separator splits entries.
void add_module_path_names(std::string_view value, char separator, std::unordered_set<std::string>& names) {
  std::size_t start = 0;
  // The `<=` lets the text after the last separator count, so a trailing separator yields one
  // empty entry, which the ".jar" test then skips.
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find(separator, start), value.size());
    const std::string_view entry = value.substr(start, end - start);
    start = end + 1;
    // Either '/' or '\' ends a folder name.
    const auto slash = entry.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
    if (!last.ends_with(".jar")) continue;
    const std::string_view stem = without_jar(last);
    // An empty or missing unversioned name falls back to the stem, so "/x/asm-9.6.jar:/y/1.0.jar"
    // gives "asm" and "1.0".
    const std::string_view name = unversioned(stem).value_or("");
    names.emplace(name.empty() ? stem : name);
  }
}

std::unordered_set<std::string> module_path_names(const Json* jvm, const Platform& platform) {
  std::unordered_set<std::string> names;
  if (jvm == nullptr || !jvm->is_array()) return names;
  // The flag outlives one element, so "-p" and its value may be separate array elements or
  // separate items of a value list.
  bool next_is_module_path = false;
  auto visit = [&](std::string_view value) {
    if (next_is_module_path) {
      add_module_path_names(value, platform.classpath_separator, names);
      next_is_module_path = false;
    } else if (value == "-p" || value == "--module-path") {
      next_is_module_path = true;
    } else if (value.starts_with("-p=")) {
      add_module_path_names(value.substr(3), platform.classpath_separator, names);
    } else if (value.starts_with("--module-path=")) {
      add_module_path_names(value.substr(14), platform.classpath_separator, names);
    }
  };
  for (const Json& element : *jvm) {
    if (element.is_string()) {
      visit(element.get_ref<const std::string&>());
      continue;
    }
    // Object elements are judged with the library rules for the platform, and skipped when these
    // reject them.
    if (!element.is_object() || !library_rules_allow(element, platform)) continue;
    const Json* value = json_at(element, {"value"});
    if (value == nullptr) continue;
    if (value->is_string()) visit(value->get_ref<const std::string&>());
    if (!value->is_array()) continue;
    for (const Json& item : *value) {
      if (item.is_string()) visit(item.get_ref<const std::string&>());
    }
  }
  return names;
}

// maven_library_path also gives nothing for a well-formed coordinate whose
// path would be unsafe ("a:..:1"); such a coordinate fails the launch rather
// than being skipped. Only dots before the extension can make a well-formed
// coordinate unsafe, so the same coordinate with them replaced tells the two apart.
bool is_unsafe_coordinate(std::string_view coordinate) {
  // "a:..:1" becomes "a:__:1", which maps to a path, so the original is unsafe. Dots after '@'
  // (the extension) stay as they are.
  std::string without_dots(coordinate);
  const auto extension = without_dots.find('@');
  std::replace(without_dots.begin(),
               extension == std::string::npos ? without_dots.end() : without_dots.begin() + extension, '.', '_');
  // A coordinate that stays unmapped even without dots is malformed, and the caller then skips it
  // instead of failing.
  return maven_library_path(without_dots).has_value();
}

// Where the library lies below the libraries folder; nothing when it names no file.
Result<std::optional<std::string>> library_relative_path(const Json& library) {
  if (auto artifact = json_string_at(library, {"downloads", "artifact", "path"})) {
    // A given artifact path is used as it is, but only if it is a safe relative path; otherwise
    // the whole launch fails.
    if (!is_safe_relative_path(*artifact)) return fail(unsafe_library_path());
    return artifact;
  }
  // A natives-only library: the install never fetches its coordinate's JAR.
  if (const Json* classifiers = json_at(library, {"downloads", "classifiers"});
      classifiers != nullptr && classifiers->is_object()) {
    return std::nullopt;
  }
  const auto name = json_string_at(library, {"name"});
  if (!name) return std::nullopt;
  auto path = maven_library_path(*name);
  // The unsafe-path error is returned to the caller, which aborts the launch on it.
  if (!path && is_unsafe_coordinate(*name)) return fail(unsafe_library_path());
  return path;
}

Result<void> check_library_file(const std::string& file, std::string_view relative_path) {
  auto kind = entry_kind_at(AT_FDCWD, file.c_str());
  // An error from the lookup is passed on unchanged.
  if (!kind) return fail(std::move(kind.error()));
  if (*kind == EntryKind::Missing) {
    return fail(AppError::launch(
        fmt::format("Не хватает библиотеки {}. Переустановите выбранную версию Minecraft.", relative_path)));
  }
  if (*kind != EntryKind::Regular) {
    return fail(AppError::launch(fmt::format("Library path is not a regular file: {}", relative_path)));
  }
  return {};
}

Result<void> check_client_jar(const std::string& file) {
  auto kind = entry_kind_at(AT_FDCWD, file.c_str());
  // Unlike library checks, lookup errors are reworded as an unavailable client JAR.
  if (!kind) return fail(AppError::launch(fmt::format("Minecraft client JAR is unavailable: {}", kind.error().text)));
  if (*kind == EntryKind::Missing) {
    return fail(AppError::launch(fmt::format("Minecraft client JAR is unavailable: {}", os_error_text(ENOENT))));
  }
  if (*kind != EntryKind::Regular) return fail(AppError::launch("Minecraft client JAR is not a regular file"));
  return {};
}

}  // namespace

Result<std::string> collect_classpath(const Json& profile, const GameDir& game_dir, std::string_view version_id,
                                      const Platform& platform) {
  const std::string game = game_dir_text(game_dir);
  const std::string libraries_dir = game + "/libraries";
  const Json* libraries = json_at(profile, {"libraries"});
  // A `libraries` value that is not an array is accepted and just adds no libraries.
  if (libraries != nullptr && libraries->is_array() && libraries->size() > kMaxLibraries) {
    return fail(AppError::launch("Version metadata contains too many libraries"));
  }
  const Json* jvm = json_at(profile, {"arguments", "jvm"});
  if (jvm != nullptr && jvm->is_array() && jvm->size() > kMaxJvmArguments) {
    return fail(AppError::launch("Version metadata contains too many JVM arguments"));
  }
  // Computed once; an empty set turns the module-path filter off.
  const auto modules = module_path_names(jvm, platform);

  std::vector<std::string> entries;
  std::unordered_map<std::string, std::size_t> position_of_key;
  if (libraries != nullptr && libraries->is_array()) {
    for (const Json& library : *libraries) {
      if (!library_rules_allow(library, platform)) continue;
      auto relative = library_relative_path(library);
      if (!relative) return fail(std::move(relative.error()));
      // A library that names no file adds nothing and is not checked on disk.
      if (!*relative) continue;
      std::string file = fmt::format("{}/{}", libraries_dir, **relative);
      // The file is checked before the module-path filter, so a library left out for the module
      // path must still exist as a regular file.
      if (auto checked = check_library_file(file, **relative); !checked) return fail(std::move(checked.error()));

      std::string key = library_key(**relative);
      if (!modules.empty() && (modules.contains(key) || modules.contains(module_check_stem(**relative)))) continue;
      // If "a/b/x/1.0/x-1.0.jar" is followed by "a/b/x/2.0/x-2.0.jar", both have the key
      // "a.b.x:x": the entry keeps the first one's index and takes the second one's path.
      if (auto seen = position_of_key.find(key); seen != position_of_key.end()) {
        entries[seen->second] = std::move(file);
      } else {
        position_of_key.emplace(std::move(key), entries.size());
        entries.push_back(std::move(file));
      }
    }
  }

  // The path is versions/<id>/<id>.jar; the JAR is checked and always goes after every library.
  std::string client_jar = fmt::format("{}/versions/{}/{}.jar", game, version_id, version_id);
  if (auto checked = check_client_jar(client_jar); !checked) return fail(std::move(checked.error()));
  entries.push_back(std::move(client_jar));

  std::string classpath;
  // Separators go only between entries, never at either end.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) classpath += platform.classpath_separator;
    classpath += entries[i];
  }
  if (classpath.size() > kMaxClasspathBytes) return fail(AppError::launch("Minecraft classpath is too large"));
  return classpath;
}

}  // namespace qv
