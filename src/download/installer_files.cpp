#include "download/installer_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fs/dir_ops.h"

namespace qv {

Result<UniqueFd> create_new_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(io_error(errno));
  return fd;
}

Result<void> write_synced(UniqueFd file, std::string_view bytes) {
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (::fsync(file.get()) != 0) return fail(io_error(errno));
  if (::close(file.release()) != 0) return fail(io_error(errno));
  return {};
}

}  // namespace qv
