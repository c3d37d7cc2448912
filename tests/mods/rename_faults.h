#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

// The test program's own renameat, renameat2, unlinkat and fsync stand in for
// the C library's, so that the code under test meets a failing rename or
// sync, or a crash in the middle of its work, exactly where a test asks for one.
enum class RenameFault { Fail, Crash };

// Which calls count as steps: renames only, or deletions of files as well
// (a commit deletes its backups).
enum class FaultSteps { Renames, RenamesAndUnlinks };

// The exit status of a process ended by a Crash fault.
inline constexpr int kCrashStatus = 86;

// From now on, the `nth` step (counting from 1) whose name (a rename's new
// name, a deletion's name) satisfies `matches` fails with EIO (Fail) or ends
// the process before it happens with kCrashStatus (Crash, for a child
// process). An `nth` of 0 only counts. Counting starts over.
void arm_rename_fault(std::size_t nth, RenameFault fault,
                      std::function<bool(std::string_view new_name)> matches = nullptr,
                      FaultSteps steps = FaultSteps::Renames);

// Renames go through untouched again; the count goes on.
void disarm_rename_fault();

// From now on every fsync of a file or folder whose path satisfies `matches`
// fails with EIO; nothing stops it again but disarm_fsync_fault.
void arm_fsync_fault(std::function<bool(std::string_view path)> matches);
void disarm_fsync_fault();

// From now on `action` runs just before every rename, given its new name, as
// another program acting at that moment would; nullptr stops it.
void before_each_rename(std::function<void(std::string_view new_name)> action);

// Steps since the last arm_rename_fault or reset_rename_count, and their names in order.
std::size_t rename_count();
std::vector<std::string> counted_steps();
void reset_rename_count();

}  // namespace qv::testing
