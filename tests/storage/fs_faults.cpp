// Stand-ins for four C library calls: they count calls once a fault is armed
// and either fail the chosen ones with an error or kill the process right
// before one, as a crash or power cut would. Unarmed, they pass straight to the
// C library. The storage code links into this program, so its calls land here.
#include "fs_faults.h"

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace {

using qv::test::FsCall;
using qv::test::FsFault;

std::vector<FsFault> armed;
std::array<int, 4> counts{};

// True when the call must fail; does not return when it must die.
bool strikes(FsCall call) {
  if (armed.empty()) return false;
  const int count = ++counts[static_cast<std::size_t>(call)];
  for (const FsFault& fault : armed) {
    if (fault.call != call || (fault.nth != 0 && fault.nth != count)) continue;
    if (fault.action == FsFault::Die) ::kill(::getpid(), SIGKILL);
    errno = fault.error;
    return true;
  }
  return false;
}

template <class Function>
Function* real(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace qv::test {

void arm_fs_fault(FsFault fault) {
  armed.push_back(fault);
  counts = {};
}

void disarm_fs_fault() { armed.clear(); }

}  // namespace qv::test

extern "C" int fsync(int fd) {
  static auto* call = real<int(int)>("fsync");
  return strikes(FsCall::Fsync) ? -1 : call(fd);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto* call = real<int(int, const char*, int, const char*)>("renameat");
  return strikes(FsCall::Rename) ? -1 : call(from_dir, from, to_dir, to);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static auto* call = real<int(int, const char*, int, const char*, int)>("linkat");
  return strikes(FsCall::Link) ? -1 : call(from_dir, from, to_dir, to, flags);
}

extern "C" int unlinkat(int dir, const char* name, int flags) {
  static auto* call = real<int(int, const char*, int)>("unlinkat");
  return strikes(FsCall::Unlink) ? -1 : call(dir, name, flags);
}
