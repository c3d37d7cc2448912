/*
 * Finds Java executables on the machine and asks each one for its major version.
 * JavaSearch::for_platform fills in where to look on one kind of system. java_candidates turns
 * that into paths in a fixed order: vendor folder entries, then JAVA_HOME and JDK_HOME, then each
 * PATH folder. discover_java_installations keeps the candidates that are regular files, drops
 * duplicates by canonical path and probes each one.
 */
#include "java/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <system_error>

#include "core/utf8.h"
#include "java/version_text.h"
#include "platform/child_process.h"

namespace qv {
namespace {

// `java -version` prints a few lines; anything past this is noise.
constexpr std::size_t probe_output_cap = 64 * 1024;

bool is_absolute_folder(std::string_view text, const JavaSearch& search) {
  if (text.starts_with('/')) return true;
  if (!search.windows_absolute_forms) return false;
  // The drive form needs a letter, a colon and a separator, so "C:\Java" and "C:/Java" pass but
  // "C:Java" does not.
  const bool drive = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
                     (text[2] == '\\' || text[2] == '/');
  return drive || text.starts_with("\\\\");
}

// A variable counts when it is set and readable as text. A relative or empty
// folder would depend on the working directory, so it is skipped too.
std::optional<std::string> absolute_folder(const std::optional<std::string>& value, const JavaSearch& search) {
  if (!value || !is_valid_utf8(*value) || !is_absolute_folder(*value, search)) return std::nullopt;
  return *value;
}

std::string join(std::string folder, std::string_view name, char separator) {
  // A separator is added only when the folder is not empty and does not already end with one. So
  // join("bin", "java", '/') gives "bin/java", and an empty folder yields the bare name.
  if (!folder.empty() && folder.back() != separator) folder.push_back(separator);
  folder.append(name);
  return folder;
}

bool is_file(const std::filesystem::path& path) {
  struct stat info{};
  // stat follows links, so a link to a Java executable counts as a file.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string duplicate_key(const std::filesystem::path& path, bool case_insensitive) {
  std::error_code error;
  // Links and "." or ".." parts are resolved, so two routes to one executable share a key. When
  // resolving fails, the path as written is used. Case folding touches ASCII letters only.
  const auto real = std::filesystem::canonical(path, error);
  std::string key = error ? path.string() : real.string();
  if (case_insensitive) {
    std::ranges::transform(key, key.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  }
  return key;
}

std::vector<std::string> vendor_entries(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return entries;
  // Listing stops at the first error and keeps the entries read so far. A folder that cannot be
  // opened gives no entries.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(it->path().string());
  }
  // Listing order as the Windows file system gives it: by name.
  std::ranges::sort(entries);
  return entries;
}

}  // namespace

JavaSearch JavaSearch::for_platform(const Platform& platform) {
  JavaSearch search;
  search.path_list_separator = platform.path_list_separator;
  search.getenv = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  if (platform.os_name == "windows") {
    search.vendor_folders = {"C:\\Program Files\\Java",      "C:\\Program Files\\Eclipse Adoptium",
                             "C:\\Program Files\\Microsoft", "C:\\Program Files\\BellSoft",
                             "C:\\Program Files\\Zulu",      "C:\\Program Files (x86)\\Java"};
    search.executable = "java.exe";
    search.dir_separator = '\\';
    search.windows_absolute_forms = true;
    search.case_insensitive_paths = true;
  } else {
    search.vendor_folders = {"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java", "/opt/java", "/opt/jdk"};
    search.executable = "java";
  }
  return search;
}

std::optional<JavaInstallation> probe_java_version(const std::string& path, std::chrono::milliseconds timeout) {
  if (!is_file(path)) return std::nullopt;
  const auto run = run_captured({.program = path, .args = {"-version"}, .working_dir = {}}, timeout, probe_output_cap);
  if (!run || run->timed_out || run->exit_code != 0) return std::nullopt;
  // Both streams are joined, so the version is found whichever stream the Java writes it to.
  const auto major = parse_java_version_output(run->stdout_text + "\n" + run->stderr_text);
  if (!major) return std::nullopt;
  return JavaInstallation{path, *major};
}

std::vector<std::string> java_candidates(const JavaSearch& search) {
  const char sep = search.dir_separator;
  const std::string in_bin = join("bin", search.executable, sep);
  std::vector<std::string> candidates;
  for (const auto& folder : search.vendor_folders) {
    for (const auto& entry : vendor_entries(folder)) candidates.push_back(join(entry, in_bin, sep));
  }
  for (const char* variable : {"JAVA_HOME", "JDK_HOME"}) {
    if (const auto home = absolute_folder(search.getenv(variable), search)) {
      candidates.push_back(join(*home, in_bin, sep));
    }
  }
  const auto path_value = search.getenv("PATH");
  // A PATH that is not valid UTF-8 is skipped as a whole.
  if (path_value && is_valid_utf8(*path_value)) {
    std::string_view rest = *path_value;
    for (;;) {
      // Pieces are cut at each separator until none is left. With ':', the PATH "/usr/bin::/opt/x"
      // gives "/usr/bin", then an empty piece that is skipped as not absolute, then "/opt/x". Each
      // kept piece adds piece/bin/java and piece/java.
      const auto end = rest.find(search.path_list_separator);
      if (const auto piece = absolute_folder(std::string(rest.substr(0, end)), search)) {
        candidates.push_back(join(*piece, in_bin, sep));
        candidates.push_back(join(*piece, search.executable, sep));
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return candidates;
}

std::vector<JavaInstallation> discover_java_installations(const JavaSearch& search) {
  std::vector<JavaInstallation> found;
  // Filled before each probe, so a Java that fails is not started again either.
  std::set<std::string> seen;
  for (const auto& candidate : java_candidates(search)) {
    if (!is_file(candidate)) continue;
    // The file check comes before the key, so missing candidates never claim a key. The first
    // candidate with a given key wins.
    if (!seen.insert(duplicate_key(candidate, search.case_insensitive_paths)).second) continue;
    if (auto installation = probe_java_version(candidate, search.probe_timeout)) {
      found.push_back(std::move(*installation));
    }
  }
  return found;
}

}  // namespace qv
