// Writes the content of every file entry of an archive to stdout, as `unzip -p` does.
#include <cstdio>
#include <fmt/format.h>

#include "archive/zip_archive.h"

// Exits with status 2 on a wrong argument count and status 1 on any open or streaming error.
int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: {} ARCHIVE\n", argv[0]);
    return 2;
  }
  auto archive = qv::archive::ZipArchive::open_file(argv[1], {});
  if (!archive) {
    fmt::print(stderr, "{}\n", archive.error().display());
    return 1;
  }
  // Directory entries hold no content and are skipped. Each other entry's data is handed to the
  // callback chunk by chunk.
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    if (archive->entries()[i].is_directory()) continue;
    auto written = archive->stream_entry(i, [](std::string_view chunk) -> qv::Result<void> {
      // A short write to stdout becomes an EIO error, which ends streaming and the program.
      if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) return qv::fail(qv::io_error(EIO));
      return {};
    });
    if (!written) {
      fmt::print(stderr, "{}\n", written.error().display());
      return 1;
    }
  }
  return 0;
}
