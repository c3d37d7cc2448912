/*
 * Names, recognises and removes the hidden temporary files written next to a target before they
 * are moved into place. temp_sibling_name builds the name from this process's id, and
 * parse_sibling_name reads that form back. remove_stale_siblings lists a folder and keeps the
 * names that parse and whose process is gone. It unlinks only those that are regular files.
 */
#include "fs/temp_sibling.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

#include "fs/dir_ops.h"
#include "fs/random_id.h"
#include "fs/unique_fd.h"

namespace qv {
namespace {

constexpr std::string_view suffix = ".tmp";
constexpr std::size_t id_digits = 32;

struct SiblingName {
  std::string_view target;
  pid_t process = 0;
};

// ".{target}.{pid}.{id}.tmp", read from the end so a target holding dots parses.
std::optional<SiblingName> parse_sibling_name(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(suffix)) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - suffix.size());
  if (rest.size() < id_digits + 1) return std::nullopt;
  const std::string_view id = rest.substr(rest.size() - id_digits);
  if (!std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::nullopt;
  }
  rest.remove_suffix(id_digits);
  if (!rest.ends_with('.')) return std::nullopt;
  rest.remove_suffix(1);
  // The last dot splits the target from the pid, so ".a.b.42.{id}.tmp" gives target "a.b" and pid
  // 42. A dot at 0 would leave an empty target.
  const auto dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view digits = rest.substr(dot + 1);
  SiblingName parsed{rest.substr(0, dot)};
  // Leading zeros are refused, so each pid has only one written form. from_chars below also fails
  // when the digits overflow pid_t.
  if (digits.empty() || digits.front() == '0' ||
      !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed.process);
  if (error != std::errc() || end != digits.data() + digits.size() || parsed.process <= 0) return std::nullopt;
  return parsed;
}

// Removes the stale siblings in the folder: of `target` alone when one is given.
void remove_stale_siblings(int dir_fd, std::optional<std::string_view> target) {
  for (const std::string& name : directory_entry_names(dir_fd)) {
    const auto sibling = parse_sibling_name(name);
    if (!sibling || (target && sibling->target != *target) || !process_is_gone(sibling->process)) continue;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW looks at the entry itself, so a link or folder with a matching name is
    // left alone.
    if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    ::unlinkat(dir_fd, name.c_str(), 0);
  }
}

}  // namespace

bool process_is_gone(pid_t process) { return ::kill(process, 0) != 0 && errno == ESRCH; }

Result<SafeName> temp_sibling_name(const SafeName& target) {
  auto name = SafeName::parse(fmt::format(".{}.{}.{}.tmp", target.text(), ::getpid(), random_hex_id()));
  // A parse failure is reported as ENAMETOOLONG. For example, a 240-byte target with pid 1234
  // gives 1+240+1+4+1+32+4 = 283 bytes, which is over the 255 limit.
  if (!name) return fail(io_error(ENAMETOOLONG));
  return std::move(*name);
}

bool is_temp_sibling_name(std::string_view name) { return parse_sibling_name(name).has_value(); }

void remove_stale_temp_siblings(int dir_fd, const SafeName& target) { remove_stale_siblings(dir_fd, target.text()); }

void remove_stale_temp_siblings(int dir_fd) { remove_stale_siblings(dir_fd, std::nullopt); }

}  // namespace qv
