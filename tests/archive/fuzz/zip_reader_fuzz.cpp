// Feeds arbitrary bytes to the ZIP reader: open, list, name, read whole and in part.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::archive;
  ZipLimits limits{.max_entries = 64, .max_central_directory_bytes = 1 << 16, .max_entry_bytes = 1 << 20,
                   .max_total_bytes = 1 << 22};
  auto archive = ZipArchive::open_memory(std::string(reinterpret_cast<const char*>(data), size), limits);
  if (!archive) return 0;
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    (void)archive->entries()[i].enclosed_name();
    (void)archive->read_prefix(i, 8);
    (void)archive->read_entry(i, 1 << 20);
  }
  return 0;
}
