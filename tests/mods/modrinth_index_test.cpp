/*
 * These tests check the Modrinth index reader. It parses a real fixture, gives an exact error text
 * for each broken schema rule, keeps values as written, and stops at a nesting limit. Loader names
 * come from dependency keys. The index is read from a zip archive only at its root, under a size
 * cap, with CRC and declared-size checks. Override entries map to game-relative paths. Helpers
 * reduce each outcome to a comparable string: "ok", "ok <name>", or the reader's error text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mods/items/content_loader.h"
#include "mods/modpacks/modrinth_index.h"
#include "zip_builder.h"

namespace qv {
namespace {

using testing::build_zip;
using testing::zip_entry;

std::string fixture(const std::string& relative) {
  // The fixture is read in binary mode, so its bytes reach the parser without newline translation.
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "ok", or the reason the index is invalid.
std::string verdict(std::string_view bytes) {
  auto index = parse_modrinth_index(bytes);
  return index ? "ok" : index.error();
}

// This builds a zip in memory from the raw entries and opens it. An archive failure is prefixed
// "archive: ", and a successful read answers "ok " followed by the pack name.
std::string read_from(const std::vector<testing::RawZipEntry>& entries) {
  auto archive = archive::ZipArchive::open_memory(build_zip(entries), {});
  if (!archive) return "archive: " + archive.error().display();
  auto index = read_modrinth_index(*archive);
  return index ? "ok " + index->name : index.error();
}

// The real index has no summary, holds 8 files, and names 2 dependencies. Its "fabric-loader" key
// makes the loader "fabric", and each file's sha512 is 128 hex characters.
TEST(ModrinthIndex, ReadsTheRealPacksIndex) {
  auto index = parse_modrinth_index(fixture("modrinth/128mbpack/modrinth.index.json"));
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->version_id, "0.0.1a");
  EXPECT_EQ(index->name, "The 128MB Pack");
  EXPECT_FALSE(index->summary);
  ASSERT_EQ(index->files.size(), 8u);
  const ModrinthIndexFile& first = index->files[0];
  EXPECT_EQ(first.path, "mods/NoChatReports-FABRIC-1.20.2-v2.3.1.jar");
  EXPECT_EQ(first.downloads, std::vector<std::string>{"https://cdn.modrinth.com/data/qQyHxfxd/versions/xQyq2W5g/"
                                                      "NoChatReports-FABRIC-1.20.2-v2.3.1.jar"});
  EXPECT_EQ(first.hashes.sha1, "cb77c14bfc458066eda3c7962c3286e0f973725e");
  EXPECT_EQ(first.hashes.sha512.size(), 128u);
  EXPECT_EQ(first.file_size, 719016u);
  ASSERT_TRUE(first.env);
  EXPECT_EQ(first.env->client, "required");
  EXPECT_EQ(index->files[3].path, "mods/fabric-api-0.90.7+1.20.2.jar");
  EXPECT_EQ(index->dependencies.size(), 2u);
  EXPECT_EQ(index->dependencies.at("fabric-loader"), "0.14.24");
  EXPECT_EQ(modpack_loader_name(index->dependencies), "fabric");
}

TEST(ModrinthIndex, EachSchemaRuleBrokenOnce) {
  // A minimal valid file object with its closing brace left off, so with_file can append further
  // keys before closing it.
  const std::string file = R"("path": "mods/a.jar", "downloads": ["https://cdn.modrinth.com/a"], )"
                           R"("hashes": {"sha1": "ab", "sha512": "cd"})";
  auto with_file = [&](const std::string& extra) { return R"({"files": [{)" + file + extra + "}]}"; };
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string not_size = "expected a non-negative integer or null";
  // Unknown keys, and any formatVersion or game, are accepted. Null is allowed only for summary,
  // fileSize and env. Errors name the path of the bad value, such as "files[0].hashes". fileSize
  // refuses any float, even a whole one like 1e3, as well as negatives and 2^64, which arrives as
  // a float. Duplicate keys fail in typed objects but not among unknown keys or inside
  // dependencies. A UTF-8 byte order mark is refused, while surrounding whitespace is allowed.
  const std::vector<Case> cases = {
      {"{}", "ok"},
      {R"({"files": []})", "ok"},
      {R"({"summary": null, "formatVersion": 99, "game": "other"})", "ok"},
      {R"({"versionId": null})", "versionId: invalid type: null, expected a string"},
      {R"({"name": 5})", "name: invalid type: integer `5`, expected a string"},
      {R"({"summary": true})", "summary: invalid type: boolean `true`, expected a string"},
      {R"({"files": null})", "files: invalid type: null, expected an array"},
      {R"({"dependencies": []})", "dependencies: invalid type: sequence, expected an object"},
      {"[]", "index: invalid type: sequence, expected an object"},
      {with_file(""), "ok"},
      {with_file(R"(, "fileSize": null, "env": null)"), "ok"},
      {with_file(R"(, "env": {"server": "required"})"), "ok"},
      {R"({"files": [{"downloads": [], "hashes": {"sha1": "", "sha512": ""}}]})", "files[0]: missing field `path`"},
      {R"({"files": [{"path": "a", "hashes": {"sha1": "", "sha512": ""}}]})", "files[0]: missing field `downloads`"},
      {R"({"files": [{"path": "a", "downloads": []}]})", "files[0]: missing field `hashes`"},
      {R"({"files": [{"path": "a", "downloads": [], "hashes": {"sha1": ""}}]})",
       "files[0].hashes: missing field `sha512`"},
      {R"({"files": [{"path": "a", "downloads": [null], "hashes": {"sha1": "", "sha512": ""}}]})",
       "files[0].downloads[0]: invalid type: null, expected a string"},
      {with_file(R"(, "fileSize": 1.5)"), "files[0].fileSize: invalid type: floating point `1.5`, " + not_size},
      {with_file(R"(, "fileSize": 1e3)"), "files[0].fileSize: invalid type: floating point `1000.0`, " + not_size},
      {with_file(R"(, "fileSize": -1)"), "files[0].fileSize: invalid type: integer `-1`, " + not_size},
      {with_file(R"(, "fileSize": 18446744073709551616)"),
       "files[0].fileSize: invalid type: floating point `1.8446744073709552e19`, " + not_size},
      {with_file(R"(, "env": "client")"), "files[0].env: invalid type: string \"client\", expected an object or null"},
      {with_file(R"(, "env": {"client": 1})"), "files[0].env.client: invalid type: integer `1`, expected a string"},
      {R"({"files": [{"path": "a", "path": "b", "downloads": [], "hashes": {"sha1": "", "sha512": ""}}]})",
       "duplicate field `path`"},
      {with_file(R"(, "hashes": {"sha1": "", "sha512": ""})"), "duplicate field `hashes`"},
      {R"({"files": [{"path": "a", "downloads": [], "hashes": {"sha1": "", "sha1": "", "sha512": ""}}]})",
       "duplicate field `sha1`"},
      {with_file(R"(, "env": {"client": "required", "client": "optional"})"), "duplicate field `client`"},
      {R"({"name": "a", "name": "b"})", "duplicate field `name`"},
      {R"({"extra": 1, "extra": 2, "dependencies": {"a": 1, "a": 2}})", "ok"},
      {R"({} x)", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"name": "a")", "EOF while parsing an object at line 1 column 12"},
      {" \t\r\n{}\n ", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.text), c.expected) << c.text;
}

// Values reach the install untouched. The later of two duplicate dependency keys wins, so
// "neoforge" is "21.1". A backslash path, upper-case digests and an env value with a leading space
// stay as written. An extra "md5" hash is ignored.
TEST(ModrinthIndex, KeepsWhatTheInstallReadsAsWritten) {
  auto index = parse_modrinth_index(
      R"({"versionId": "1.0", "name": "Pack", "summary": "Fast",
          "dependencies": {"minecraft": "1.20.1", "neoforge": 1, "neoforge": "21.1"},
          "files": [{"path": "mods\\a.jar", "downloads": ["u1", "u2"],
                     "hashes": {"sha1": "AB", "sha512": "CD", "md5": "x"},
                     "fileSize": 0, "env": {"client": " unsupported", "server": "unsupported"}},
                    {"path": "b", "downloads": [], "hashes": {"sha1": "", "sha512": ""},
                     "env": {"client": "unsupported"}}]})");
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->summary, "Fast");
  EXPECT_EQ(index->dependencies.at("neoforge"), "21.1");
  EXPECT_EQ(modpack_loader_name(index->dependencies), "neoforge");
  EXPECT_EQ(index->files[0].path, "mods\\a.jar");
  EXPECT_EQ(index->files[0].downloads, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(index->files[0].hashes.sha1, "AB");
  // An explicit fileSize of 0 is kept as a present zero, while the second file, which has no
  // fileSize, stays empty.
  EXPECT_EQ(index->files[0].file_size, 0u);
  EXPECT_EQ(index->files[0].env->client, " unsupported");
  EXPECT_EQ(index->files[1].env->client, "unsupported");
  EXPECT_FALSE(index->files[1].file_size);
}

// The depth counts the outer object, the dependencies object and the arrays. 125 arrays give 127
// levels and pass, while 126 give 128 and fail.
TEST(ModrinthIndex, NestsAtMost127Levels) {
  auto nested = [](int arrays) {
    return R"({"dependencies": {"a": )" + std::string(arrays, '[') + std::string(arrays, ']') + "}}";
  };
  EXPECT_EQ(verdict(nested(125)), "ok");
  // Only the message prefix is compared; the position that follows it is not checked.
  EXPECT_EQ(verdict(nested(126)).substr(0, 25), "recursion limit exceeded ");
}

// Both "fabric-loader" and "quilt-loader" map to "fabric". Keys match without regard to case, and
// the hyphenated "NEO-FORGE" also maps to "neoforge". With only "minecraft", or no keys at all,
// there is no loader, shown here as "none".
TEST(ModrinthIndex, LoaderNamesOfDependencies) {
  auto loader = [](std::vector<std::string> names) {
    std::map<std::string, Json> dependencies;
    for (auto& name : names) dependencies[name] = "1";
    return modpack_loader_name(dependencies).value_or("none");
  };
  EXPECT_EQ(loader({"minecraft", "fabric-loader"}), "fabric");
  EXPECT_EQ(loader({"minecraft", "quilt-loader"}), "fabric");
  EXPECT_EQ(loader({"minecraft", "forge"}), "forge");
  EXPECT_EQ(loader({"Minecraft", "NEO-FORGE"}), "neoforge");
  EXPECT_EQ(loader({"minecraft"}), "none");
  EXPECT_EQ(loader({}), "none");
}

// Only an entry named exactly "modrinth.index.json" at the archive root is read. A subfolder, a
// "./" prefix or another letter case is not found, while a deflated entry (method 8) is read like
// a stored one.
TEST(ModrinthIndex, ReadFromAnArchiveOnlyAtItsRootUnderTheCap) {
  const std::string index = R"({"name": "P"})";
  EXPECT_EQ(read_from({zip_entry("overrides/a.txt", "a"), zip_entry("modrinth.index.json", index)}), "ok P");
  EXPECT_EQ(read_from({zip_entry("modrinth.index.json", index, 8, testing::deflate_bytes(index))}), "ok P");
  EXPECT_EQ(read_from({zip_entry("pack/modrinth.index.json", index)}), "no modrinth.index.json entry");
  EXPECT_EQ(read_from({zip_entry("./modrinth.index.json", index)}), "no modrinth.index.json entry");
  EXPECT_EQ(read_from({zip_entry("Modrinth.Index.json", index)}), "no modrinth.index.json entry");
  EXPECT_EQ(read_from({zip_entry("modrinth.index.json", "{} x")}), "trailing characters at line 1 column 4");

  auto corrupt = zip_entry("modrinth.index.json", index);
  // Flipping one bit of the stored checksum makes the entry's data fail its CRC-32 check.
  corrupt.crc32 ^= 1;
  EXPECT_EQ(read_from({corrupt}), "CRC-32 mismatch in entry: modrinth.index.json");

  // Declared over the cap: refused from the central directory, before a byte is read.
  auto declared = zip_entry("modrinth.index.json", index);
  declared.uncompressed_size = kMaxModrinthIndexBytes + 1;
  EXPECT_EQ(read_from({declared}), "modrinth.index.json is larger than 16777216 bytes");
  // The declared uncompressed size stays small here. Only the stored data grows past the cap, and
  // it is refused with the same text.
  auto packed = zip_entry("modrinth.index.json", index);
  packed.data.resize(kMaxModrinthIndexBytes + 1, ' ');
  packed.compressed_size = packed.data.size();
  EXPECT_EQ(read_from({packed}), "modrinth.index.json is larger than 16777216 bytes");

  // A bomb that lies about its size stops where its declared size ends.
  const std::string huge = index + std::string(1 << 20, ' ');
  auto bomb = zip_entry("modrinth.index.json", huge, 8, testing::deflate_bytes(huge));
  bomb.uncompressed_size = index.size();
  EXPECT_EQ(read_from({bomb}), "entry is larger than its declared size: modrinth.index.json");
}

// The "overrides/" and "client-overrides/" prefixes are stripped, and backslashes become '/'.
// "server-overrides/", a prefix with nothing after it, a prefix without a separator, and anything
// not at the root are refused. A remainder that climbs above its root is refused too, while
// "a/../b", which stays inside, is kept as written.
TEST(ModrinthIndex, OverrideEntriesAndTheirPlaces) {
  struct Case {
    std::string entry;
    std::string expected;  // "-" for none
  };
  const std::vector<Case> cases = {
      {"overrides/config/a.txt", "config/a.txt"},
      {"client-overrides/config/a.txt", "config/a.txt"},
      {"overrides\\config\\b.toml", "config/b.toml"},
      {"overrides/options.txt", "options.txt"},
      {"overrides/a/../b", "a/../b"},
      {"server-overrides/x.txt", "-"},
      {"overrides/", "-"},
      {"overrides", "-"},
      {"overridesx/y", "-"},
      {"/overrides/x", "-"},
      {"../overrides/x", "-"},
      {"overrides/../../x", "-"},
      {"pack/overrides/x", "-"},
      {"modrinth.index.json", "-"},
  };
  for (const auto& c : cases) {
    // Only the entry name matters to the mapping, so the other entry fields stay default.
    archive::ZipEntry entry;
    entry.name = c.entry;
    EXPECT_EQ(override_relative_path(entry).value_or("-"), c.expected) << c.entry;
  }
}

}  // namespace
}  // namespace qv
