/*
 * Decides whether a server folder's eula.txt accepts the EULA, and writes the acceptance when it
 * does not. eula_accepted lets inspect_server_file judge the entry, reads a plain file whole,
 * checks that it is UTF-8 and then scans its lines with eula_line_accepted. accept_eula runs that
 * same check before it writes, so a file that already accepts is left untouched.
 */
#include "server/eula.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/app_error.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "fs/dir_ops.h"
#include "fs/unique_fd.h"
#include "server/server_folder.h"

namespace qv {
namespace {

std::expected<std::string, std::string> read_eula_text(int folder_fd) {
  auto file = open_file_for_reading(folder_fd, eula_file_name());
  if (!file) return std::unexpected(file.error().text);
  std::string text;
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t got = ::read(file->get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(io_error(errno).text);
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  // UTF-8 is checked on the whole text, so a character split across two 8 KiB reads is never
  // judged in halves.
  if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

bool eula_line_accepted(std::string_view text) {
  // Each pass takes one line, up to '\n' or, for a last line without one, up to the end. For
  // "eula=false\r\n eula=true " the lines trim to "eula=false" and "eula=true", giving true. The
  // match is exact and case-sensitive, so "EULA=TRUE" and "#eula=true" do not count, and empty
  // text gives false.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Trimming also takes the carriage return of a "\r\n" line end.
    if (trim_unicode_white_space(text.substr(0, end)) == "eula=true") return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

std::expected<bool, std::string> eula_accepted(int folder_fd) {
  auto present = inspect_server_file(folder_fd, eula_file_name());
  if (!present) return std::unexpected(present.error());
  if (!*present) return false;
  auto text = read_eula_text(folder_fd);
  if (!text) return std::unexpected(text.error());
  return eula_line_accepted(*text);
}

std::expected<void, std::string> accept_eula(int folder_fd) {
  auto accepted = eula_accepted(folder_fd);
  if (!accepted) return std::unexpected(accepted.error());
  if (*accepted) return {};
  // Non-blocking, so that a FIFO put there after the check cannot hang the write.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = ::openat(folder_fd, eula_file_name().c_str(), flags, 0644);
  if (fd < 0) return std::unexpected(io_error(errno).text);
  UniqueFd file(fd);
  if (auto written = write_all(fd, eula_acceptance_text); !written) return std::unexpected(written.error().text);
  // The descriptor is released so the UniqueFd does not close it a second time. close is checked
  // because it can report a write error that the write itself did not.
  if (::close(file.release()) != 0) return std::unexpected(io_error(errno).text);
  return {};
}

}  // namespace qv
