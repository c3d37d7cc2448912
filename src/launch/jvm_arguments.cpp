/*
 * Filters the JVM arguments a version profile lists before they join the command line.
 * read_jvm_arguments walks arguments.jvm, taking plain strings and the string or string-array
 * value of elements whose rules allow this platform. It passes each one to a single
 * JvmArgumentReader. The reader drops arguments the launch supplies itself, fills in placeholders,
 * fails the launch on unsafe ones and caps the count and size of what it accepts. logging_argument
 * checks the profile's logging configuration and builds its argument from a path composed here.
 */
#include "launch/jvm_arguments.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "core/json_access.h"
#include "core/unicode_text.h"
#include "fs/dir_ops.h"
#include "launch/launch_folder.h"
#include "launch/placeholders.h"
#include "launch/rules.h"

namespace qv {
namespace {

constexpr std::string_view kLauncherName = "Quorvane";
constexpr std::string_view kLauncherVersion = "1.4.0";
constexpr std::size_t kMaxArgumentBytes = 8192;
// Arguments dropped as supplied by the launch do not count toward these caps.
constexpr std::size_t kMaxAcceptedArguments = 512;
constexpr std::size_t kMaxAcceptedBytes = 65536;
constexpr std::size_t kMaxHeapDumpArgumentBytes = 209;
constexpr std::string_view kHeapDumpPrefix = "-xx:heapdumppath=";

// All entries are lower case because they are matched as prefixes of the lowered argument, so
// "-Xmx2G" and "-XX:OnError=cmd" both match.
constexpr std::array<std::string_view, 28> kBlockedPrefixes{
    "-javaagent",
    "-agentlib",
    "-agentpath",
    "-xrun",
    "-xbootclasspath",
    "-xmx",
    "-xms",
    "-xss",
    "-djava.library.path",
    "-dorg.lwjgl.librarypath",
    "-dsun.boot.library.path",
    "-djava.system.class.loader",
    "-djava.security.manager",
    "-djava.security.properties",
    "-djavax.net.ssl.truststore",
    "-dcom.sun.management.jmxremote",
    "-dlog4j.configuration",
    "-dlog4j.configurationfile",
    "-xx:onerror",
    "-xx:onoutofmemoryerror",
    "-xx:errorfile",
    "-xx:heapdumppath",
    "-xx:logfile",
    "-xx:startflightrecording",
    "-xx:flightrecorderoptions",
    "-xx:flags",
    "-xx:sharedarchivefile",
    "-xx:replaydatafile",
};

// The launch puts its own class path and native folders on the command line.
bool is_supplied_by_launch(std::string_view raw) {
  // This is checked on the raw text before placeholders are filled, so "${classpath}" is seen as
  // written.
  return raw == "-cp" || raw.find("${classpath}") != std::string_view::npos ||
         raw.find("${natives_directory}") != std::string_view::npos ||
         raw.find("--sun-misc-unsafe-memory-access=allow") != std::string_view::npos;
}

// A plain file name in the game's working directory, such as the one Mojang's
// profiles give for Windows.
bool is_safe_heap_dump(std::string_view lowered) {
  // Only called with text that starts with kHeapDumpPrefix, so the substr below stays in range.
  // Example: "-XX:HeapDumpPath=dump_%p.hprof" passes. "../x.hprof" fails on the leading dot, and
  // "dir/x.hprof" fails on the slash, which the character set leaves out.
  if (lowered.size() > kMaxHeapDumpArgumentBytes) return false;
  const std::string_view value = lowered.substr(kHeapDumpPrefix.size());
  if (value.starts_with('.') || value.find("..") != std::string_view::npos) return false;
  if (!value.ends_with(".hprof") && !value.ends_with(".heapdump")) return false;
  return std::ranges::all_of(value, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' || c == '-' || c == '.' || c == '_';
  });
}

class JvmArgumentReader {
 public:
  // The placeholder table holds views of libraries_dir_, assets_index_ and separator_. This works
  // because those members are declared, and so built, before placeholders_. A profile without
  // assetIndex.id gets "legacy".
  JvmArgumentReader(const Json& profile, std::vector<std::string>& arguments, std::string_view game_dir,
                    std::string_view version_id, const Platform& platform)
      : arguments_(arguments),
        libraries_dir_(fmt::format("{}/libraries", game_dir)),
        assets_index_(json_string_at(profile, {"assetIndex", "id"}).value_or("legacy")),
        separator_(1, platform.classpath_separator),
        placeholders_{{
            {"${library_directory}", libraries_dir_},
            {"${libraries_directory}", libraries_dir_},
            {"${launcher_name}", kLauncherName},
            {"${launcher_version}", kLauncherVersion},
            {"${version_name}", version_id},
            {"${assets_index_name}", assets_index_},
            {"${game_directory}", game_dir},
            {"${classpath_separator}", separator_},
        }} {}
  // The placeholder table points into the members above.
  JvmArgumentReader(const JvmArgumentReader&) = delete;
  JvmArgumentReader& operator=(const JvmArgumentReader&) = delete;

  Result<void> add(std::string_view raw) {
    if (is_supplied_by_launch(raw)) return {};
    // The checks run on the substituted text. A "${" still present means a placeholder with no
    // entry in the table. A leading "@" would make the Java launcher read more arguments from a
    // file.
    std::string argument = substitute_placeholders(raw, placeholders_);
    auto unsafe = [&] {
      return fail(AppError::launch(fmt::format("Version profile contains an unsafe JVM argument: {}", argument)));
    };
    if (argument.empty() || argument.size() > kMaxArgumentBytes || contains_control_character(argument) ||
        argument.find("${") != std::string::npos || argument.starts_with('@')) {
      return unsafe();
    }
    const std::string lowered = ascii_lower(argument);
    // The heap dump path is the only blocked prefix let through, and only for a plain file name.
    // The argument is stored in its original case.
    if (lowered.starts_with(kHeapDumpPrefix)) {
      if (!is_safe_heap_dump(lowered)) return unsafe();
    } else if (std::ranges::any_of(kBlockedPrefixes,
                                   [&](std::string_view prefix) { return lowered.starts_with(prefix); })) {
      return unsafe();
    }
    ++accepted_;
    accepted_bytes_ += argument.size();
    // The count is raised before the check, so the 513th accepted argument fails the launch.
    if (accepted_ > kMaxAcceptedArguments || accepted_bytes_ > kMaxAcceptedBytes) {
      return fail(AppError::launch("Version profile contains too many JVM arguments"));
    }
    arguments_.push_back(std::move(argument));
    return {};
  }

 private:
  std::vector<std::string>& arguments_;
  std::string libraries_dir_;
  std::string assets_index_;
  std::string separator_;
  std::array<Placeholder, 8> placeholders_;
  std::size_t accepted_ = 0;
  std::size_t accepted_bytes_ = 0;
};

// One plain file name: no separator, drive or root, not "." or "..".
bool is_plain_file_name(std::string_view name) {
  // Rejects ':' as well as both slashes, so neither a drive letter nor a path on either platform
  // gets through.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(":/\\") == std::string_view::npos &&
         !contains_control_character(name);
}

}  // namespace

Result<void> read_jvm_arguments(const Json& profile, std::vector<std::string>& arguments, std::string_view game_dir,
                                std::string_view version_id, const Platform& platform) {
  const Json* jvm = json_at(profile, {"arguments", "jvm"});
  // A profile without a jvm array adds nothing and succeeds.
  if (jvm == nullptr || !jvm->is_array()) return {};
  JvmArgumentReader reader(profile, arguments, game_dir, version_id, platform);
  for (const Json& element : *jvm) {
    if (element.is_string()) {
      // The first failing argument ends the walk. Arguments already appended stay in `arguments`.
      if (auto added = reader.add(element.get_ref<const std::string&>()); !added) return added;
      continue;
    }
    if (!element.is_object() || !argument_rules_allow(element, platform)) continue;
    const Json* value = json_at(element, {"value"});
    if (value == nullptr) continue;
    if (value->is_string()) {
      if (auto added = reader.add(value->get_ref<const std::string&>()); !added) return added;
    } else if (value->is_array()) {
      for (const Json& item : *value) {
        if (!item.is_string()) continue;
        if (auto added = reader.add(item.get_ref<const std::string&>()); !added) return added;
      }
    }
  }
  return {};
}

Result<std::optional<std::string>> logging_argument(const Json& profile, const GameDir& game_dir) {
  const Json* file = json_at(profile, {"logging", "client", "file"});
  // Having no logging file object means no argument, which is not an error. A named file that is
  // absent is an error.
  if (file == nullptr || !file->is_object()) return std::nullopt;
  const auto id = json_string_at(*file, {"id"});
  if (!id) return fail(AppError::launch("Logging configuration has no filename"));
  if (!is_plain_file_name(*id)) return fail(AppError::launch("Unsafe logging configuration filename"));

  const std::string path = fmt::format("{}/assets/log_configs/{}", game_dir_text(game_dir), *id);
  auto kind = entry_kind(path);
  if (!kind || *kind != EntryKind::Regular) {
    return fail(
        AppError::launch("Required security logging configuration is missing; reinstall this Minecraft version"));
  }
  const auto argument = json_string_at(profile, {"logging", "client", "argument"});
  if (!argument) return fail(AppError::launch("Logging configuration has no JVM argument"));
  // The argument must match this template exactly. The returned text is built from the checked
  // path, not from the profile's string.
  if (*argument != "-Dlog4j.configurationFile=${path}") {
    return fail(AppError::launch("Unsafe logging JVM argument in version metadata"));
  }
  return fmt::format("-Dlog4j.configurationFile={}", path);
}

}  // namespace qv
