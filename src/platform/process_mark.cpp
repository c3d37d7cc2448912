#include "platform/process_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fmt/format.h>
#include <utility>

#include "core/unicode_text.h"

namespace qv {
namespace {

template <typename Number>
std::optional<Number> parse_number(std::string_view digits) {
  if (!is_ascii_digits(digits)) return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

struct ProcessStat {
  char state = 0;
  std::uint64_t start_ticks = 0;
};

// The first KiB of a small file of the kernel's, read in one go as such files
// are made; nothing when it cannot be read or is empty.
std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  ssize_t length = 0;
  do {
    length = ::read(fd, buffer, sizeof buffer);
  } while (length < 0 && errno == EINTR);
  ::close(fd);
  if (length <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Fields 3 (state) and 22 (start time) of /proc/{pid}/stat. The command name
// (field 2) sits in parentheses and may hold spaces and parentheses itself, so
// fields are counted after the last ")".
std::optional<ProcessStat> stat_of(pid_t process) {
  const auto text = read_proc_file(fmt::format("/proc/{}/stat", process));
  if (!text) return std::nullopt;
  const std::string_view stat = *text;
  const auto name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(name_end + 1);
  ProcessStat found;
  for (int field = 3; field <= 22; ++field) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const auto end = std::min(rest.find(' '), rest.size());
    if (field == 3) found.state = rest.front();
    if (field == 22) {
      const auto ticks = parse_number<std::uint64_t>(rest.substr(0, end));
      if (!ticks) return std::nullopt;
      found.start_ticks = *ticks;
      return found;
    }
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

bool is_boot_id(std::string_view text) {
  return text.size() == 32 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" and a line end, as the kernel gives it.
std::string read_boot_id() {
  std::string id = read_proc_file("/proc/sys/kernel/random/boot_id").value_or(std::string());
  std::erase_if(id, [](char c) { return c == '-' || c == '\n'; });
  return is_boot_id(id) ? id : std::string();
}

// A file a process holds ("exe", "cwd"), as device and inode: the link in
// /proc leads to that very file even after it was replaced or moved on disk.
// Nothing when it cannot be read, as for a process of another user or a
// kernel thread.
std::optional<std::pair<dev_t, ino_t>> held_file_of(const std::string& process, std::string_view link) {
  struct stat info {};
  if (::stat(fmt::format("/proc/{}/{}", process, link).c_str(), &info) != 0) return std::nullopt;
  return std::pair(info.st_dev, info.st_ino);
}

// Whether the marked process runs holding `file` at its /proc `link`. The mark
// is judged again after the link is read: the id may have passed to another
// process meanwhile.
bool runs_holding(const ProcessMark& mark, std::string_view link, std::pair<dev_t, ino_t> file) {
  return process_mark_is_running(mark) && held_file_of(std::to_string(mark.process), link) == file &&
         process_mark_is_running(mark);
}

}  // namespace

const std::string& this_boot_id() {
  static const std::string id = read_boot_id();
  return id;
}

// Read each time, not kept: a forked child is another process with its own mark.
ProcessMark this_process_mark() {
  const pid_t self = ::getpid();
  return {self, process_mark_of(self).value_or(ProcessMark{}).start_ticks, this_boot_id()};
}

std::optional<ProcessMark> process_mark_of(pid_t process) {
  if (process <= 0) return std::nullopt;
  const auto stat = stat_of(process);
  if (!stat) return std::nullopt;
  return ProcessMark{process, stat->start_ticks, this_boot_id()};
}

bool process_mark_is_running(const ProcessMark& mark) {
  // Start times count from the boot: a mark of another boot names no process now.
  if (!mark.boot.empty() && mark.boot != this_boot_id()) return false;
  const auto stat = stat_of(mark.process);
  // A zombie has ended; only its parent has not yet collected it, and an
  // orphan's new parent may take its time.
  return stat && stat->start_ticks == mark.start_ticks && stat->state != 'Z' && stat->state != 'X';
}

bool process_mark_runs_this_program(const ProcessMark& mark) {
  static const auto own = held_file_of("self", "exe");
  return own && runs_holding(mark, "exe", *own);
}

bool process_mark_works_in(const ProcessMark& mark, int folder_fd) {
  struct stat folder {};
  return ::fstat(folder_fd, &folder) == 0 && runs_holding(mark, "cwd", {folder.st_dev, folder.st_ino});
}

std::string process_mark_name(const ProcessMark& mark, char separator) {
  if (mark.boot.empty()) return fmt::format("{}{}{}", mark.process, separator, mark.start_ticks);
  return fmt::format("{}{}{}{}{}", mark.process, separator, mark.start_ticks, separator, mark.boot);
}

std::optional<ProcessMark> parse_process_mark_name(std::string_view text, char separator) {
  const auto first = text.find(separator);
  if (first == std::string_view::npos) return std::nullopt;
  const auto process = parse_number<pid_t>(text.substr(0, first));
  const std::string_view rest = text.substr(first + 1);
  const auto second = rest.find(separator);
  const auto ticks = parse_number<std::uint64_t>(rest.substr(0, second));
  if (!process || *process <= 0 || !ticks) return std::nullopt;
  ProcessMark mark{*process, *ticks, {}};
  if (second != std::string_view::npos) {
    const std::string_view boot = rest.substr(second + 1);
    if (!is_boot_id(boot)) return std::nullopt;
    mark.boot = boot;
  }
  return mark;
}

std::string process_mark_text(const ProcessMark& mark) { return process_mark_name(mark, ' '); }

std::optional<ProcessMark> parse_process_mark(std::string_view text) { return parse_process_mark_name(text, ' '); }

}  // namespace qv
