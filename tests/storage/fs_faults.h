#pragma once

#include <cerrno>

namespace qv::test {

// The file-system calls of the accounts writer, which this test program
// intercepts (see fs_faults.cpp) to fail or die at any one step.
enum class FsCall { Fsync, Rename, Link, Unlink };

struct FsFault {
  FsCall call;
  int nth;  // 1-based, counting calls of that kind after arming
  enum Action { Fail, Die } action = Fail;
  int error = EIO;
};

// Acts once, on the chosen call; every other call goes through.
void arm_fs_fault(FsFault fault);
void disarm_fs_fault();

}  // namespace qv::test
