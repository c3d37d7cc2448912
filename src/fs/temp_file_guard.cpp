#include "fs/temp_file_guard.h"

#include <fcntl.h>
#include <unistd.h>

namespace qv {

// The file may never have been created; any error is of no interest here.
TempFileAtGuard::~TempFileAtGuard() {
  if (armed) ::unlinkat(dir_fd, name.c_str(), 0);
}

}  // namespace qv
