#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A process as the system knows it: its id, the time it started (clock ticks
// since boot) and the boot it runs in. The start time tells a process apart
// from a later one given the same id; the boot tells it apart from one of an
// earlier boot that had the same id and start time.
struct ProcessMark {
  pid_t process = 0;
  std::uint64_t start_ticks = 0;
  // The kernel's boot id as 32 lower-case hex digits; empty in a mark stored
  // before boots were told apart, which is judged by id and start time alone.
  std::string boot;

  bool operator==(const ProcessMark&) const = default;
};

// The id of the running boot as 32 lower-case hex digits; empty when the
// system does not tell.
const std::string& this_boot_id();

// The mark of the calling process.
ProcessMark this_process_mark();

// The mark of the process `process`; nothing when there is no such process.
// One that has ended but is not yet collected by its parent still has one.
std::optional<ProcessMark> process_mark_of(pid_t process);

// Whether the process that `mark` names still runs (this boot, same id, same
// start time, not ended and waiting to be collected).
bool process_mark_is_running(const ProcessMark& mark);

// Whether that process still runs and runs this very program (the same
// executable file as the calling process, even one replaced on disk since):
// a launcher, not another program that happens to match the mark.
bool process_mark_runs_this_program(const ProcessMark& mark);

// Whether that process still runs with the open folder `folder_fd` as its
// working folder (the same folder, whatever path either was reached by).
// False when its working folder cannot be read.
bool process_mark_works_in(const ProcessMark& mark, int folder_fd);

// "{pid}{separator}{start ticks}{separator}{boot}", the mark in a file name
// (the boot left out when it is unknown), and its reading. Marks stored before
// boots were told apart, "{pid}{separator}{start ticks}", read as such.
std::string process_mark_name(const ProcessMark& mark, char separator);
std::optional<ProcessMark> parse_process_mark_name(std::string_view text, char separator);

// The form the mark is stored in files: its name with spaces; anything else
// reads as nothing.
std::string process_mark_text(const ProcessMark& mark);
std::optional<ProcessMark> parse_process_mark(std::string_view text);

}  // namespace qv
