#include "rename_faults.h"

#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace qv::testing {
namespace {

struct FaultState {
  std::mutex lock;
  std::size_t count = 0;
  std::size_t nth = 0;  // 0: nothing armed
  RenameFault fault = RenameFault::Fail;
  std::function<bool(std::string_view)> matches;
};

FaultState& state() {
  static FaultState shared;
  return shared;
}

// Whether this rename must not happen; ends the process for a crash.
bool refuse(const char* new_name) {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  if (s.matches && !s.matches(new_name)) return false;
  ++s.count;
  if (s.nth == 0 || s.count != s.nth) return false;
  if (s.fault == RenameFault::Crash) ::_exit(kCrashStatus);
  return true;
}

}  // namespace

void arm_rename_fault(std::size_t nth, RenameFault fault, std::function<bool(std::string_view)> matches) {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  s.count = 0;
  s.nth = nth;
  s.fault = fault;
  s.matches = std::move(matches);
}

void disarm_rename_fault() {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  s.nth = 0;
  s.matches = nullptr;
}

std::size_t rename_count() {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  return s.count;
}

void reset_rename_count() {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  s.count = 0;
}

}  // namespace qv::testing

extern "C" int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name,
                         unsigned int flags) noexcept {
  if (qv::testing::refuse(new_name)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat2, old_dir, old_name, new_dir, new_name, flags));
}

extern "C" int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) noexcept {
  return renameat2(old_dir, old_name, new_dir, new_name, 0);
}
