#include "fs/temp_file_guard.h"

#include <unistd.h>

namespace qv {

TempFileGuard::~TempFileGuard() {
  // The file may never have been created; any error is of no interest here.
  if (armed) ::unlink(path.c_str());
}

}  // namespace qv
