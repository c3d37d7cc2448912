/*
 * Handles the page's system commands: opening links and folders, checking a folder, and reporting
 * the default game directory, total RAM and a picked folder. A web link is rebuilt from its parsed
 * parts and must pass the Microsoft or EULA check before the opener sees it. Folders are resolved
 * and turned into file URIs. A text that cannot be a path names no folder rather than failing.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>

#include "commands/command_bodies.h"
#include "commands/checked_link.h"
#include "core/unicode_text.h"
#include "fs/game_dir.h"
#include "fs/path_text.h"
#include "mods/content_dir.h"
#include "platform/system_memory.h"

namespace qv {
namespace {

// Reported in MiB when total physical memory cannot be read.
constexpr std::uint64_t kFallbackRamMb = 8192;

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

CommandResult cmd_open_url(const CommandArgs& args, AppContext& context) {
  // Only the rebuilt link reaches the browser, never the text as received.
  // Besides Microsoft's sign-in pages, the server panel opens the game's EULA.
  auto link = official_microsoft_link(args.str("url"));
  if (!link) link = official_eula_link(args.str("url"));
  if (!link) return failure("Only official Microsoft HTTPS links can be opened");
  if (auto opened = context.opener.open_uri(*link); !opened)
    return failure(fmt::format("Failed to open browser: {}", opened.error()));
  return Json(nullptr);
}

CommandResult cmd_open_game_folder(const CommandArgs& args, AppContext& context) {
  // Surrounding Unicode white space goes first, so a blank text means the default game directory.
  std::string text(trim_unicode_white_space(args.str("gameDir")));
  if (text.empty()) text = default_game_dir();
  auto folder = resolve_game_dir(text, true);
  if (!folder) return failure(folder.error().display());
  if (auto opened = context.opener.open_uri(file_uri(folder->path())); !opened)
    return failure(fmt::format("Не удалось открыть папку игры: {}", opened.error()));
  return Json(nullptr);
}

CommandResult cmd_open_mods_folder(const CommandArgs& args, AppContext& context) {
  const auto resolve = [&] {
    return resolve_content_dir(args.str("gameDir"), args.opt_str("subfolder"), args.opt_str("contentType"));
  };
  auto folder = resolve();
  if (!folder) return failure(folder.error());
  struct stat info {};
  if (::stat(folder->path.c_str(), &info) != 0) {
    // Gone again since: made once more by the same walk from the game directory.
    if (auto again = resolve(); !again) return failure(fmt::format("Failed to create folder: {}", again.error()));
  }
  // With a null buffer, realpath allocates its result with malloc, so it is freed with std::free.
  // The opened URI therefore has no symlinks or dot segments.
  std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(folder->path.c_str(), nullptr), &std::free);
  // errno is read right after realpath fails, before any other call can change it.
  if (!canonical) return failure(fmt::format("Failed to resolve path: {}", os_error_text(errno)));
  if (auto opened = context.opener.open_uri(file_uri(canonical.get())); !opened)
    return failure(fmt::format("Failed to open folder: {}", opened.error()));
  return Json(nullptr);
}

CommandResult cmd_check_folder_exists(const CommandArgs& args, AppContext&) {
  // A text with NUL or control characters names no folder.
  const auto path = PathText::parse(args.str("path"));
  struct stat info {};
  // Answers true only for an existing directory. A file at that path, or any stat failure, answers
  // false.
  return Json(path && ::stat(path->c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

CommandResult cmd_get_game_dir(const CommandArgs&, AppContext&) { return Json(default_game_dir()); }

CommandResult cmd_get_system_ram_mb(const CommandArgs&, AppContext&) {
  auto total = total_physical_memory();
  // Converts bytes to MiB by integer division; for example, 17179869184 bytes give 16384.
  return Json(total ? *total / (1024 * 1024) : kFallbackRamMb);
}

CommandResult cmd_pick_folder(const CommandArgs& args, AppContext& context) {
  const auto given = args.opt_str("defaultPath");
  // A default path that fails parsing opens the dialog with no starting folder instead of failing.
  auto chosen = context.dialogs.pick_folder(given ? PathText::parse(*given) : std::nullopt);
  return chosen ? Json(*chosen) : Json(nullptr);
}

}  // namespace qv
