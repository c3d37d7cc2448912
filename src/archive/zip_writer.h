#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_entry.h"
#include "core/app_error.h"

namespace qv::archive {

// Builds a ZIP archive in memory from whole entries, stored or deflated.
class ZipWriter {
 public:
  Result<void> add(std::string_view name, std::string_view content, ZipMethod method, std::time_t modified);
  // The archive with its central directory; the writer is spent afterwards.
  Result<std::string> finish();

 private:
  std::string bytes_;
  std::string directory_;
  std::size_t entry_count_ = 0;
};

}  // namespace qv::archive
