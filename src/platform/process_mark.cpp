#include "platform/process_mark.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fmt/format.h>

namespace qv {
namespace {

template <typename Number>
std::optional<Number> parse_number(std::string_view digits) {
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

struct ProcessStat {
  char state = 0;
  std::uint64_t start_ticks = 0;
};

// Fields 3 (state) and 22 (start time) of /proc/{pid}/stat. The command name
// (field 2) sits in parentheses and may hold spaces and parentheses itself, so
// fields are counted after the last ")".
std::optional<ProcessStat> stat_of(pid_t process) {
  const std::string path = fmt::format("/proc/{}/stat", process);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  ssize_t length = 0;
  do {
    length = ::read(fd, buffer, sizeof buffer);
  } while (length < 0 && errno == EINTR);
  ::close(fd);
  if (length <= 0) return std::nullopt;
  const std::string_view stat(buffer, static_cast<std::size_t>(length));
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

}  // namespace

// Read each time, not kept: a forked child is another process with its own mark.
ProcessMark this_process_mark() {
  const pid_t self = ::getpid();
  return {self, process_mark_of(self).value_or(ProcessMark{}).start_ticks};
}

std::optional<ProcessMark> process_mark_of(pid_t process) {
  if (process <= 0) return std::nullopt;
  const auto stat = stat_of(process);
  if (!stat) return std::nullopt;
  return ProcessMark{process, stat->start_ticks};
}

bool process_mark_is_running(const ProcessMark& mark) {
  const auto stat = stat_of(mark.process);
  // A zombie has ended; only its parent has not yet collected it, and an
  // orphan's new parent may take its time.
  return stat && stat->start_ticks == mark.start_ticks && stat->state != 'Z' && stat->state != 'X';
}

std::string process_mark_text(const ProcessMark& mark) { return fmt::format("{} {}", mark.process, mark.start_ticks); }

std::optional<ProcessMark> parse_process_mark(std::string_view text) {
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto process = parse_number<pid_t>(text.substr(0, space));
  const auto ticks = parse_number<std::uint64_t>(text.substr(space + 1));
  if (!process || *process <= 0 || !ticks) return std::nullopt;
  return ProcessMark{*process, *ticks};
}

}  // namespace qv
