/*
 * Writes a new file durably: every byte, then fsync, then an explicit close whose error reaches
 * the caller.
 */
#include "download/installer_files.h"

#include <unistd.h>

#include <cerrno>

#include "fs/dir_ops.h"

namespace qv {

Result<void> write_synced(UniqueFd file, std::string_view bytes) {
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (::fsync(file.get()) != 0) return fail(io_error(errno));
  // `release` hands the descriptor to `close`, so UniqueFd does not close it a second time.
  if (::close(file.release()) != 0) return fail(io_error(errno));
  return {};
}

}  // namespace qv
