/*
 * Replaces renameat2, renameat, unlinkat and fsync in the test program with versions that check
 * one process-wide FaultState and then pass the call straight to the kernel through syscall. Tests
 * arm that state through the qv::testing functions. A rename fault fails or crashes the nth
 * counted step, an fsync fault fails syncs of matching paths, and a before-rename action runs
 * ahead of every rename. Each counted step is recorded by name, which is what rename_count and
 * counted_steps report. Every access to the state holds its mutex, but the before-rename action
 * itself runs only after the lock is released.
 */
#include "rename_faults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>

namespace qv::testing {
namespace {

struct FaultState {
  std::mutex lock;
  std::vector<std::string> steps;
  std::size_t nth = 0;  // 0: nothing armed
  RenameFault fault = RenameFault::Fail;
  // Whether unlinkat calls are counted and faulted along with renames; disarm_rename_fault sets it
  // back to renames only.
  FaultSteps counted = FaultSteps::Renames;
  std::function<bool(std::string_view)> matches;
  std::function<bool(std::string_view)> failing_syncs;
  std::function<void(std::string_view)> before_rename;
};

FaultState& state() {
  // This function-local static is built on first use, so every replaced call and every test
  // function share this one instance.
  static FaultState shared;
  return shared;
}

// Whether this step must not happen; ends the process for a crash.
bool refuse(const char* name, bool unlink) {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  // An unlink is neither recorded nor refused unless the armed mode counts unlinks.
  if (unlink && s.counted != FaultSteps::RenamesAndUnlinks) return false;
  // A name the filter rejects is not recorded, so it does not move the count toward nth.
  if (s.matches && !s.matches(name)) return false;
  s.steps.emplace_back(name);
  // After the push, steps.size() is this step's 1-based index. With nth 3, only the third matching
  // step is refused; later ones pass, because the size is then past nth.
  if (s.nth == 0 || s.steps.size() != s.nth) return false;
  // _exit skips atexit handlers and stdio flushing, so the process ends as abruptly as a kill at
  // this step would end it.
  if (s.fault == RenameFault::Crash) ::_exit(kCrashStatus);
  return true;
}

// Whether a sync of `fd` must fail: its path, as the kernel names it, is one
// the armed test asked for.
bool refuse_sync(int fd) {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  if (!s.failing_syncs) return false;
  std::array<char, 4096> path{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink writes no terminating null, so only the `size` bytes it returns are handed to the
  // matcher.
  const ssize_t size = ::readlink(link.c_str(), path.data(), path.size());
  return size > 0 && s.failing_syncs(std::string_view(path.data(), static_cast<std::size_t>(size)));
}

// Runs the action a test set to run before each rename, outside the lock.
void run_before_rename(const char* new_name) {
  // The action is copied under the lock and called without it, so it may itself rename or arm
  // faults without deadlocking on the non-recursive mutex.
  std::function<void(std::string_view)> action;
  {
    FaultState& s = state();
    std::lock_guard guard(s.lock);
    action = s.before_rename;
  }
  if (action) action(new_name);
}

}  // namespace

void arm_fsync_fault(std::function<bool(std::string_view)> matches) {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  s.failing_syncs = std::move(matches);
}

void disarm_fsync_fault() { arm_fsync_fault(nullptr); }

void before_each_rename(std::function<void(std::string_view)> action) {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  s.before_rename = std::move(action);
}

void arm_rename_fault(std::size_t nth, RenameFault fault, std::function<bool(std::string_view)> matches,
                      FaultSteps steps) {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  // Arming clears the recorded steps, so nth counts from this call.
  s.steps.clear();
  s.nth = nth;
  s.fault = fault;
  s.counted = steps;
  s.matches = std::move(matches);
}

void disarm_rename_fault() {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  s.nth = 0;
  s.counted = FaultSteps::Renames;
  s.matches = nullptr;
}

std::size_t rename_count() {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  return s.steps.size();
}

std::vector<std::string> counted_steps() {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  return s.steps;
}

void reset_rename_count() {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  s.steps.clear();
}

}  // namespace qv::testing

// The before-rename action runs before the fault check, so it also runs for a rename that is then
// refused.
extern "C" int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name,
                         unsigned int flags) noexcept {
  qv::testing::run_before_rename(new_name);
  if (qv::testing::refuse(new_name, false)) {
    errno = EIO;
    return -1;
  }
  // Going to the kernel through syscall keeps this call from re-entering the replaced renameat2.
  return static_cast<int>(::syscall(SYS_renameat2, old_dir, old_name, new_dir, new_name, flags));
}

extern "C" int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) noexcept {
  // renameat delegates with flags 0, so both entry points share one count and one fault.
  return renameat2(old_dir, old_name, new_dir, new_name, 0);
}

extern "C" int unlinkat(int dir, const char* name, int flags) noexcept {
  // Directory removals with AT_REMOVEDIR are never recorded or refused.
  if ((flags & AT_REMOVEDIR) == 0 && qv::testing::refuse(name, true)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_unlinkat, dir, name, flags));
}

extern "C" int fsync(int fd) {
  if (qv::testing::refuse_sync(fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
