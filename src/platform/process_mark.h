#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A process as the system knows it: its id and the time it started (clock ticks
// since boot). The start time tells a process apart from a later one that was
// given the same id, so a mark written by a process that is gone never matches
// a process running now.
struct ProcessMark {
  pid_t process = 0;
  std::uint64_t start_ticks = 0;

  bool operator==(const ProcessMark&) const = default;
};

// The mark of the calling process.
ProcessMark this_process_mark();

// The mark of the process `process`; nothing when there is no such process.
// One that has ended but is not yet collected by its parent still has one.
std::optional<ProcessMark> process_mark_of(pid_t process);

// Whether the process that `mark` names still runs (same id, same start time,
// not ended and waiting to be collected).
bool process_mark_is_running(const ProcessMark& mark);

// "{pid} {start ticks}", the form the mark is stored in files, and its reading;
// anything else reads as nothing.
std::string process_mark_text(const ProcessMark& mark);
std::optional<ProcessMark> parse_process_mark(std::string_view text);

}  // namespace qv
