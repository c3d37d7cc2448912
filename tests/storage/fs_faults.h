#pragma once

#include <cerrno>

namespace qv::test {

// The file-system calls of the accounts writer, which a test program that
// links fs_faults.cpp intercepts to fail or die at any one step.
enum class FsCall { Fsync, Rename, Link, Unlink };

struct FsFault {
  FsCall call;
  int nth;  // 1-based, counting calls of that kind after arming; 0 for every call
  enum Action { Fail, Die } action = Fail;
  int error = EIO;
};

// Adds a fault; each acts on its chosen call, every other call goes through.
// Arming restarts the counts.
void arm_fs_fault(FsFault fault);
// A file system without hard links (vfat, exfat): every linkat fails as theirs does.
inline void refuse_hard_links() { arm_fs_fault({FsCall::Link, 0, FsFault::Fail, EPERM}); }
void disarm_fs_fault();

}  // namespace qv::test
