#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace qv::testing {

// The test program's own renameat and renameat2 stand in for the C
// library's, so that the code under test meets a failing rename, or a crash
// in the middle of its work, exactly where a test asks for one.
enum class RenameFault { Fail, Crash };

// The exit status of a process ended by a Crash fault.
inline constexpr int kCrashStatus = 86;

// From now on, the `nth` rename (counting from 1) whose new name satisfies
// `matches` fails with EIO (Fail) or ends the process before it happens
// with kCrashStatus (Crash, for a child process). Counting starts over.
void arm_rename_fault(std::size_t nth, RenameFault fault,
                      std::function<bool(std::string_view new_name)> matches = nullptr);

// Renames go through untouched again; the count goes on.
void disarm_rename_fault();

// Renames since the last arm_rename_fault or reset_rename_count.
std::size_t rename_count();
void reset_rename_count();

}  // namespace qv::testing
