/*
 * Tests the ZIP reader and enclosed_name. Archives are built in memory with build_zip and
 * zip_entry, then fields are overwritten after construction so that declared sizes, CRCs, flags,
 * methods and central directory values disagree with the data. Each hostile case must fail either
 * at open or on its first read, with a message that contains the expected text. Other tests cover
 * limits set by the caller, streaming without the declared-size check, prefix reads that stop
 * early, ZIP64 fields and name encodings.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "archive/enclosed_name.h"
#include "archive/zip_archive.h"
#include "zip_builder.h"

namespace qv::archive {
namespace {

using testing::build_zip;
using testing::deflate_bytes;
using testing::zip_entry;
using testing::ZipLayout;

TEST(EnclosedName, KeepsNamesInsideAndRefusesEscapes) {
  struct Case {
    std::string name;
    std::optional<std::string> expected;
  };
  // Expected values are exact output. "a//b/./c" collapses to "a/b/c", while "./a" and "a/../b"
  // stay as written. A name is refused when it would climb above the root, is absolute, has a
  // drive letter, holds a NUL byte or is empty.
  const std::vector<Case> cases = {
      {"a/b.txt", "a/b.txt"},
      {"a\\b.txt", "a/b.txt"},
      {"a//b/./c", "a/b/c"},
      {"dir/", "dir"},
      {"./a", "./a"},
      {"a/../b", "a/../b"},
      {"../x", std::nullopt},
      {"/x", std::nullopt},
      {"\\x", std::nullopt},
      {"C:/x", std::nullopt},
      {"c:x", std::nullopt},
      {"a\\..\\..\\x", std::nullopt},
      {"a/../../x", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"", std::nullopt},
  };
  // Streaming the name into the failure message identifies which case broke.
  for (const auto& c : cases) EXPECT_EQ(enclosed_name(c.name), c.expected) << c.name;
}

// Every archive here is refused, at open or when its entry is read.
TEST(HostileArchive, IsRefusedWithAClearText) {
  const std::string content(5000, 'x');
  auto lying_small = zip_entry("a", content, 8, deflate_bytes(content));
  // Declared smaller than the 5000 bytes the deflate stream expands to.
  lying_small.uncompressed_size = 10;
  auto lying_large = zip_entry("a", "tiny", 8, deflate_bytes("tiny"));
  // Declares 100 bytes for a four-byte entry.
  lying_large.uncompressed_size = 100;
  auto bad_crc = zip_entry("a", "tiny");
  // Flipping the lowest bit makes the stored CRC wrong while leaving the data intact.
  bad_crc.crc32 ^= 1;
  auto encrypted = zip_entry("a", "tiny");
  // Bit 0 of the general purpose flags marks an entry as encrypted in the ZIP format.
  encrypted.flags = 1;
  auto unknown_method = zip_entry("a", "tiny", 77);
  // Only the first 20 compressed bytes remain, so inflation runs out of input.
  auto truncated = zip_entry("a", content, 8, deflate_bytes(content).substr(0, 20));
  // Forty 0xFF bytes are expected to be rejected as a deflate stream.
  auto corrupt = zip_entry("a", content, 8, std::string(40, '\xff'));
  auto far_offset = zip_entry("a", "tiny");
  far_offset.zip64 = true;
  auto absurd_entry = build_zip({far_offset});
  // Point the central ZIP64 field's offset (just before the end record) far past the file.
  absurd_entry.replace(absurd_entry.size() - 22 - 8, 8, std::string("\0\0\0\0\0\0\0\x40", 8));

  struct Case {
    std::string label;
    std::string archive;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not a zip", std::string(100, 'z'), "no end of central directory"},
      {"lying small size", build_zip({lying_small}), "entry is larger than its declared size: a"},
      {"lying large size", build_zip({lying_large}), "entry is smaller than its declared size: a"},
      {"bad crc", build_zip({bad_crc}), "CRC-32 mismatch in entry: a"},
      {"encrypted", build_zip({encrypted}), "entry is encrypted: a"},
      {"unknown method", build_zip({unknown_method}), "unsupported compression method 77 in entry: a"},
      {"truncated data", build_zip({truncated}), "unexpected end of deflate data in entry: a"},
      {"corrupt data", build_zip({corrupt}), "invalid deflate data in entry: a"},
      {"count above cap", build_zip({zip_entry("a", "x")}, {.claimed_entry_count = 60000}), "too many entries"},
      {"count beyond directory", build_zip({zip_entry("a", "x")}, {.claimed_entry_count = 50}),
       "entry count does not fit the central directory"},
      {"directory outside file", build_zip({zip_entry("a", "x")}, {.claimed_directory_offset = 1 << 20}),
       "central directory lies outside the archive"},
      {"directory size outside file", build_zip({zip_entry("a", "x")}, {.claimed_directory_size = 0xFFFFFF}),
       "central directory lies outside the archive"},
      {"zip64 absurd count", build_zip({zip_entry("a", "x")}, {.claimed_entry_count = 1ull << 62, .zip64_end = true}),
       "too many entries"},
      {"zip64 absurd offset",
       build_zip({zip_entry("a", "x")}, {.claimed_directory_offset = 1ull << 63, .zip64_end = true}),
       "central directory lies outside the archive"},
      {"zip64 absurd size", build_zip({zip_entry("a", "x")}, {.claimed_directory_size = ~0ull, .zip64_end = true}),
       "central directory lies outside the archive"},
      {"zip64 entry offset", absurd_entry, "entry data lies outside the archive: a"},
  };
  // The cap of 50000 is below the claimed 60000, so that case fails on the count; the 50-entry
  // claim passes the cap and fails on the directory instead.
  ZipLimits limits{.max_entries = 50000};
  for (const auto& c : cases) {
    auto archive = ZipArchive::open_memory(c.archive, limits);
    std::string error;
    // An archive may open and still be hostile, so entry 0 is read; the ASSERT makes a case that
    // reads successfully fail the test.
    if (!archive) {
      error = archive.error().text;
    } else {
      auto read = archive->read_entry(0, 1 << 20);
      ASSERT_FALSE(read) << c.label;
      error = read.error().text;
    }
    // Matching a substring lets messages carry a prefix such as "invalid ZIP archive: ".
    EXPECT_NE(error.find(c.error), std::string::npos) << c.label << ": " << error;
  }
}

TEST(HostileArchive, CapsFromTheCallerHold) {
  const std::string big(5000, 'y');
  auto archive_bytes = build_zip({zip_entry("big", big, 8, deflate_bytes(big)), zip_entry("small", "s")});

  // "big" expands to 5000 bytes and "small" adds one, so the 5001-byte total exceeds 5000 and open
  // fails.
  auto total_capped = ZipArchive::open_memory(archive_bytes, {.max_total_bytes = 5000});
  ASSERT_FALSE(total_capped);
  EXPECT_EQ(total_capped.error().text, "invalid ZIP archive: entries expand beyond the allowed total size");

  // A 4999-byte entry limit lets the archive open, but "big" fails to read whether the call passes
  // 1 MiB or 100; "small" still reads.
  auto archive = ZipArchive::open_memory(archive_bytes, {.max_entry_bytes = 4999});
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->read_entry(0, 1 << 20).error().text, "entry exceeds the size limit: big");
  EXPECT_EQ(archive->read_entry(0, 100).error().text, "entry exceeds the size limit: big");
  EXPECT_EQ(*archive->read_entry(1, 100), "s");
  // Two entries exceed a cap of one.
  EXPECT_FALSE(ZipArchive::open_memory(archive_bytes, {.max_entries = 1}));
}

// A caller that judges sizes itself still gets the bytes of a lying entry, CRC-checked.
TEST(EntryReading, SizeCheckCanBeLeftToTheCaller) {
  const std::string content = "eleven byte";
  auto entry = zip_entry("n.dll", content, 8, deflate_bytes(content));
  // Declares 10 bytes for the 11 actually stored.
  entry.uncompressed_size = 10;
  auto archive = ZipArchive::open_memory(build_zip({entry}), {});
  ASSERT_TRUE(archive);
  std::string out;
  auto produced = archive->stream_entry(
      0,
      [&](std::string_view chunk) -> Result<void> {
        out += chunk;
        return {};
      },
      {.check_declared_size = false});
  ASSERT_TRUE(produced) << produced.error().text;
  EXPECT_EQ(*produced, 11u);
  EXPECT_EQ(out, content);
}

TEST(EntryReading, PrefixStopsEarlyWithoutReadingTheRest) {
  std::string content = "\xCA\xFE\xBA\xBE\x00\x00\x00\x34";
  content += std::string(100000, 'c');
  auto entry = zip_entry("Patcher.class", content, 8, deflate_bytes(content));
  // A wrong CRC would fail a whole read; the prefix never gets that far.
  entry.crc32 ^= 1;
  auto archive = ZipArchive::open_memory(build_zip({entry}), {});
  ASSERT_TRUE(archive);
  auto prefix = archive->read_prefix(0, 8);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(*prefix, content.substr(0, 8));
  // A whole read of the same entry still fails on the CRC.
  EXPECT_FALSE(archive->read_entry(0, 1 << 20));

  auto short_entry = ZipArchive::open_memory(build_zip({zip_entry("s", "12345")}), {});
  // A prefix longer than the entry returns the whole entry.
  EXPECT_EQ(*short_entry->read_prefix(0, 8), "12345");
}

TEST(EntryReading, Zip64FieldsAndNames) {
  auto wide = zip_entry("wide.txt", "zip64 content", 8, deflate_bytes("zip64 content"));
  wide.zip64 = true;
  // Without the UTF-8 flag the name is read as CP437, where byte 0x82 is é, so it comes back as
  // UTF-8 "café.txt".
  auto cp437 = zip_entry(std::string("caf\x82.txt"), "cp437");
  auto utf8 = zip_entry("caf\xC3\xA9-utf8.txt", "utf8");
  // Flag 0x0800 marks the name as UTF-8, so it is kept byte for byte.
  utf8.flags = 0x0800;
  // Combines a ZIP64 entry with a ZIP64 end record in one archive.
  auto archive = ZipArchive::open_memory(build_zip({wide, cp437, utf8}, {.zip64_end = true}), {});
  ASSERT_TRUE(archive) << archive.error().text;
  ASSERT_EQ(archive->entries().size(), 3u);
  EXPECT_EQ(*archive->read_entry(0, 100), "zip64 content");
  EXPECT_EQ(archive->entries()[1].name, "caf\xC3\xA9.txt");
  EXPECT_EQ(archive->entries()[2].name, "caf\xC3\xA9-utf8.txt");
  EXPECT_EQ(*archive->read_entry(1, 100), "cp437");
}

}  // namespace
}  // namespace qv::archive
