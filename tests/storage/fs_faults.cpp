// Stand-ins for four C library calls: they count calls once a fault is armed
// and either fail the chosen one with an error or kill the process right
// before it, as a crash or power cut would. Unarmed, they pass straight to the
// C library. The storage code links into this program, so its calls land here.
#include "fs_faults.h"

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <optional>

namespace {

using qv::test::FsCall;
using qv::test::FsFault;

std::optional<FsFault> armed;
std::array<int, 4> counts{};

// True when the call must fail; does not return when it must die.
bool strikes(FsCall call) {
  if (!armed) return false;
  const int count = ++counts[static_cast<std::size_t>(call)];
  if (armed->call != call || armed->nth != count) return false;
  if (armed->action == FsFault::Die) ::kill(::getpid(), SIGKILL);
  errno = armed->error;
  return true;
}

template <class Function>
Function* real(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace qv::test {

void arm_fs_fault(FsFault fault) {
  armed = fault;
  counts = {};
}

void disarm_fs_fault() { armed.reset(); }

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
