// Archives made by independent writers, one per compression method.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <sstream>

#include "archive/zip_archive.h"
#include "zip_builder.h"

namespace qv::archive {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode so compressed frames from the external tools are embedded
// byte for byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Creates the parent directories first, because names such as "sub/small.txt" need their folder to
// exist before the stream can open.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fails with the command text when the shell exit status is not 0. ASSERT_EQ returns only from run
// itself, so the calling test goes on to its own checks.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Text that repeats at distances beyond 32 KiB, so Deflate64 uses its long reach.
std::string sample_content(std::size_t size, unsigned seed) {
  // The block grows to at least 40000 bytes, past 32 KiB, so each repeat of it lies more than 32
  // KiB after the previous copy.
  std::string block;
  unsigned state = seed;
  while (block.size() < 40000) {
    // Linear congruential step on an unsigned value, which wraps modulo 2^32; the same seed always
    // gives the same text.
    state = state * 1103515245 + 12345;
    // Each line carries its own offset in the block, so lines differ inside one block and the
    // long-distance repeats dominate.
    block += fmt::format("line {} value {}\n", block.size(), (state >> 16) % 1000);
  }
  std::string out;
  while (out.size() < size) out += block;
  // Cuts the repeated blocks to exactly `size` bytes; 300000 bytes needs the 40000-odd byte block
  // about eight times.
  out.resize(size);
  return out;
}

class ToolArchives : public ::testing::Test {
 protected:
  // Runs once for the suite. The process id in the folder name keeps concurrent runs apart, and
  // remove_all clears anything left by an earlier run.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / fmt::format("qv-tool-archives-{}", ::getpid());
    fs::remove_all(dir_);
    // One long file, one tiny file and one empty file, so every method is checked on long, short
    // and zero-length data.
    files_ = {
        {"big.txt", sample_content(300000, 1)},
        {"sub/small.txt", "hello"},
        {"sub/empty.txt", ""},
    };
    // Everything is written under "in", which every tool command uses as its working directory so
    // stored names stay relative.
    for (const auto& [name, content] : files_) write_file(dir_ / "in" / name, content);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Each expected name must be found and must read back byte-equal. The 1 MiB read limit sits
  // above the largest file (300000 bytes).
  static void expect_all_files(const fs::path& archive_path) {
    auto archive = ZipArchive::open_file(archive_path, {});
    ASSERT_TRUE(archive) << archive.error().display();
    for (const auto& [name, content] : files_) {
      auto index = archive->find(name);
      ASSERT_TRUE(index) << name;
      auto read = archive->read_entry(*index, 1 << 20);
      ASSERT_TRUE(read) << read.error().display();
      EXPECT_EQ(*read, content) << name;
    }
  }

  // Returns 0xFFFF when the archive does not open; no test expects that method, so the comparison
  // fails.
  static std::uint16_t method_of(const fs::path& archive_path, const std::string& name) {
    auto archive = ZipArchive::open_file(archive_path, {});
    return archive ? archive->entries()[*archive->find(name)].method : 0xFFFF;
  }

  static inline fs::path dir_;
  static inline std::map<std::string, std::string> files_;
};

TEST_F(ToolArchives, JarStoredAndDeflate) {
  // In "cf0M", 0 stores without compression and M leaves out the manifest. With an empty flag jar
  // uses its default Deflate (method 8).
  for (auto [label, flag, method] : {std::tuple{"stored", "0", 0}, std::tuple{"deflate", "", 8}}) {
    fs::path jar = dir_ / fmt::format("{}.jar", label);
    run(fmt::format("cd {} && jar cf{}M {} big.txt sub", (dir_ / "in").string(), flag, jar.string()));
    EXPECT_EQ(method_of(jar, "big.txt"), method) << label;
    expect_all_files(jar);
  }
}

TEST_F(ToolArchives, PythonBzip2AndLzma) {
  // Python's ZIP_BZIP2 and ZIP_LZMA constants map to ZIP methods 12 and 14.
  for (auto [label, constant, method] : {std::tuple{"bzip2", "ZIP_BZIP2", 12}, std::tuple{"lzma", "ZIP_LZMA", 14}}) {
    fs::path zip = dir_ / fmt::format("{}.zip", label);
    run(fmt::format(
        "cd {} && python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.{}); "
        "[z.write(n) for n in ['big.txt','sub/small.txt','sub/empty.txt']]; z.close()\" {}",
        (dir_ / "in").string(), constant, zip.string()));
    EXPECT_EQ(method_of(zip, "big.txt"), method) << label;
    expect_all_files(zip);
  }
}

TEST_F(ToolArchives, SevenZipDeflate64) {
  fs::path zip = dir_ / "deflate64.zip";
  // Method 9 is Deflate64; -mx=9 asks for the strongest search, so the long repeats in big.txt are
  // reached.
  run(fmt::format("cd {} && 7z a -tzip -mm=Deflate64 -mx=9 {} big.txt sub >/dev/null", (dir_ / "in").string(),
                  zip.string()));
  EXPECT_EQ(method_of(zip, "big.txt"), 9);
  expect_all_files(zip);
}

TEST_F(ToolArchives, XzAndZstdFramesInAContainer) {
  // No archiver is invoked here: raw xz and zstd frames are wrapped into entries by build_zip with
  // method ids 95 and 93.
  for (auto [label, command, method] : {std::tuple{"xz", "xz -c -9", 95}, std::tuple{"zstd", "zstd -q -c -19", 93}}) {
    std::vector<testing::RawZipEntry> entries;
    for (const auto& [name, content] : files_) {
      // One frame path is reused for every file; each frame is read back right after it is
      // written, before the next command overwrites it.
      fs::path frame = dir_ / fmt::format("frame.{}", label);
      run(fmt::format("{} {} > {}", command, (dir_ / "in" / name).string(), frame.string()));
      // The entry carries the name, the uncompressed content and the compressed frame bytes under
      // the given method.
      entries.push_back(testing::zip_entry(name, content, static_cast<std::uint16_t>(method), read_file(frame)));
    }
    fs::path zip = dir_ / fmt::format("{}.zip", label);
    write_file(zip, testing::build_zip(entries));
    expect_all_files(zip);
  }
}

}  // namespace
}  // namespace qv::archive
