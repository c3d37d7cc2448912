/*
 * Parses relative paths that use either separator and walks them below a held folder one part at a
 * time. A link at any part is refused, and the result is the folder holding the last part together
 * with its name. After a part turns out missing, the walk keeps extending the shown path so
 * messages name the whole path. With Create, the missing folders are then opened from the base.
 */
#include "mods/content_path.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <vector>

#include "fs/dir_ops.h"

namespace qv {

std::optional<RelativePath> parse_content_path(std::string_view text) {
  // A ':' is refused before parsing, which keeps out drive prefixes and any other colon.
  if (text.find(':') != std::string_view::npos) return std::nullopt;
  std::string forward(text);
  std::ranges::replace(forward, '\\', '/');
  return RelativePath::parse(forward);
}

bool is_safe_content_path(std::string_view text) { return parse_content_path(text).has_value(); }

std::expected<HeldEntry, std::string> refuse_symlink_path(const HeldDir& base, std::string_view relative,
                                                          MissingFolders folders) {
  auto path = parse_content_path(relative);
  if (!path) return std::unexpected(fmt::format("Unsafe relative path: {}", relative));
  const auto& parts = path->parts();

  // Duplicated so the base stays the caller's while the copy moves down the path.
  auto current = duplicate_held(base);
  if (!current) return std::unexpected(current.error().text);
  std::filesystem::path shown = base.path;
  bool reachable = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    shown /= parts[i].text();
    if (!reachable) continue;
    auto kind = entry_kind_at(current->fd.get(), parts[i].c_str());
    if (!kind) {
      reachable = false;
      continue;
    }
    if (*kind == EntryKind::Symlink)
      return std::unexpected(fmt::format("Refusing to follow a symbolic link: {}", shown.string()));
    // The last part only has to be no link: it may be a file, a folder, or missing.
    if (i + 1 == parts.size()) break;
    if (*kind != EntryKind::Directory) {
      reachable = false;
      continue;
    }
    int fd = ::openat(current->fd.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Swapped for a link since it was inspected.
      if (errno == ELOOP) return std::unexpected(fmt::format("Refusing to follow a symbolic link: {}", shown.string()));
      reachable = false;
      continue;
    }
    *current = HeldDir{shown, UniqueFd(fd)};
  }

  HeldEntry entry{HeldDir{shown.parent_path(), {}}, parts.back(), shown};
  if (reachable) {
    entry.dir = std::move(*current);
  } else if (folders == MissingFolders::Create) {
    std::string parent_text;
    // Builds "a/b/" from every part but the last and opens it again from the base, not from where
    // the walk stopped.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent_text += parts[i].text() + "/";
    auto parent = open_subdirectory(base.fd.get(), *RelativePath::parse(parent_text), true);
    if (!parent) return std::unexpected(parent.error().text);
    entry.dir.fd = std::move(*parent);
  }
  return entry;
}

}  // namespace qv
