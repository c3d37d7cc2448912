#include "fs/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

#include "fs/dir_ops.h"
#include "fs/random_id.h"
#include "fs/temp_file_guard.h"

namespace qv {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  if (!target.has_parent_path()) return fail(AppError::download("Invalid output path"));
  const auto parent = target.parent_path();

  std::error_code created;
  std::filesystem::create_directories(parent, created);
  if (created) return fail(io_error(created.value()));

  auto parent_kind = entry_kind(parent);
  if (!parent_kind) return fail(parent_kind.error());
  if (*parent_kind != EntryKind::Directory) {
    return fail(AppError::download(
        fmt::format("Refusing to write through non-regular directory: {}", parent.string())));
  }
  // From here on everything happens through this descriptor, so a parent
  // swapped for a link after the check is still refused.
  auto dir = open_directory(parent);
  if (!dir) return fail(dir.error());

  const std::string id = random_hex_id();
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
    return fail(AppError::download("Invalid output filename"));
  }
  const std::string temp_name = "." + name + "." + id + ".tmp";

  TempFileGuard guard(parent / temp_name);
  {
    int fd = ::openat(dir->get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(io_error(errno));
    UniqueFd file(fd);
    if (auto written = write_all(fd, bytes); !written) return written;
    if (::fsync(fd) != 0) return fail(io_error(errno));
    if (::close(file.release()) != 0) return fail(io_error(errno));
  }

  auto target_kind = entry_kind_at(dir->get(), name.c_str());
  if (!target_kind) return fail(target_kind.error());
  if (*target_kind != EntryKind::Missing && *target_kind != EntryKind::Regular) {
    return fail(AppError::download(fmt::format("Refusing to replace non-regular file: {}", target.string())));
  }

  // rename() replaces atomically, so the old file needs no backup name.
  if (::renameat(dir->get(), temp_name.c_str(), dir->get(), name.c_str()) != 0) {
    return fail(AppError::download(
        fmt::format("Failed to replace {}: {}; restore failed: {}", target.string(), os_error_text(errno), "")));
  }
  guard.armed = false;
  // Make the rename itself durable; the data is already synced.
  ::fsync(dir->get());
  return {};
}

}  // namespace qv
