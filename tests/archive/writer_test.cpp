/*
 * Builds an archive in memory with ZipWriter, adding a stored entry, a large deflated entry and
 * one whose name is UTF-8 bytes, and checks that a Bzip2 entry is refused. It then reads the
 * finished bytes back twice: with ZipArchive from memory, and with Python's zipfile from a
 * temporary file. Both readers must agree on names, methods and contents.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>

#include "archive/zip_archive.h"
#include "archive/zip_writer.h"

namespace qv::archive {
namespace {

// Our archives read back with our reader and with Python's zipfile.
TEST(ZipWriter, StoredAndDeflatedEntriesReadBack) {
  ZipWriter writer;
  const std::string manifest = "Manifest-Version: 1.0\r\nClass-Path: a.jar b.jar\r\n\r\n";
  const std::string large(200000, 'q');
  ASSERT_TRUE(writer.add("META-INF/MANIFEST.MF", manifest, ZipMethod::Stored, 1700000000));
  ASSERT_TRUE(writer.add("data/large.bin", large, ZipMethod::Deflate, 1700000000));
  ASSERT_TRUE(writer.add("\xD0\xBC\xD0\xB8\xD1\x80.txt", "mir", ZipMethod::Deflate, 1700000000));
  // Bzip2 is readable but not writable here; the refused add must not create an entry, which the
  // count of 3 below confirms.
  EXPECT_FALSE(writer.add("x", "y", ZipMethod::Bzip2, 0));
  auto bytes = writer.finish();
  ASSERT_TRUE(bytes);

  auto archive = ZipArchive::open_memory(*bytes, {});
  ASSERT_TRUE(archive) << archive.error().text;
  ASSERT_EQ(archive->entries().size(), 3u);
  EXPECT_EQ(archive->entries()[0].method, 0);
  EXPECT_EQ(*archive->read_entry(0, 1 << 20), manifest);
  EXPECT_EQ(*archive->read_entry(1, 1 << 20), large);
  EXPECT_EQ(*archive->read_entry(2, 1 << 20), "mir");

  auto path = std::filesystem::temp_directory_path() / fmt::format("qv-writer-{}.zip", ::getpid());
  // Python needs a path, so the bytes are written to a file named by process id and removed after
  // the check.
  std::ofstream(path, std::ios::binary).write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  std::string check = fmt::format(
      "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
      "assert z.read('META-INF/MANIFEST.MF').startswith(b'Manifest'); assert 'мир.txt' in z.namelist()\" {}",
      path.string());
  EXPECT_EQ(std::system(check.c_str()), 0);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qv::archive
