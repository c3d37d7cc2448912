/*
 * Tests the pieces the skin set-up is built from. These are the options.txt resource pack list
 * editor, the pack format lookup from a version ID or the client jar, the mods folder scan for the
 * loader jar, and the ownership manifest loader. Each case gets a fresh scratch game directory and
 * writes its input files. It then compares the result, or the exact error text, with the expected
 * value.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/zip_writer.h"
#include "skin_fixture.h"
#include "storage/skin_setup/game_subdir.h"
#include "storage/skin_setup/options_txt.h"
#include "storage/skin_setup/pack_format.h"
#include "storage/skin_setup/skin_loader_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_bytes;

// Opens the folder as a directory descriptor, so the functions under test work through a held
// handle rather than the path. If open fails, the descriptor passed is -1.
HeldFolder hold(const fs::path& path) {
  return HeldFolder{path, UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
}

// One options.txt scenario; an empty error means the update must succeed.
struct OptionsCase {
  std::string name;
  std::optional<std::string> before;  // nothing: no options.txt
  // The entry to put first in resourcePacks; nothing means the launcher's entries are only
  // removed.
  std::optional<std::string> entry;
  std::optional<std::string> after;  // nothing: still missing
  std::string error = "";
};

TEST(OptionsTxt, KeepsOtherLinesAndLineEndsAndPutsTheEntryFirst) {
  const std::string in = "file/QuorvaneSkin";
  // The cases show these rules. The entry goes first, and other entries and line endings are kept.
  // vanilla appears only when the list line is created, and a new line is appended last with the
  // file's own line ending. Both forms of the entry are dropped from both lists. A malformed list
  // or a non-UTF-8 file fails and leaves the file as it was.
  const std::vector<OptionsCase> cases = {
      {"LF file", "a:1\nresourcePacks:[\"vanilla\"]\nb:2\n", in,
       "a:1\nresourcePacks:[\"file/QuorvaneSkin\",\"vanilla\"]\nb:2\n"},
      {"CRLF file", "a:1\r\nresourcePacks:[\"vanilla\"]\r\n", in,
       "a:1\r\nresourcePacks:[\"file/QuorvaneSkin\",\"vanilla\"]\r\n"},
      {"empty list gets no vanilla", "resourcePacks:[]\n", in, "resourcePacks:[\"file/QuorvaneSkin\"]\n"},
      {"no list line: added last", "a:1\n\nb:2", in, "a:1\n\nb:2\nresourcePacks:[\"file/QuorvaneSkin\",\"vanilla\"]\n"},
      {"old entries go, one stays first",
       "resourcePacks:[\"file/QuorvaneSkin\",\"x\",\"QuorvaneSkin\",\"file/QuorvaneSkin\"]\n", in,
       "resourcePacks:[\"file/QuorvaneSkin\",\"x\"]\n"},
      {"incompatible list only loses the entries", "incompatibleResourcePacks:[\"QuorvaneSkin\",\"y\"]\r\n", in,
       "incompatibleResourcePacks:[\"y\"]\r\nresourcePacks:[\"file/QuorvaneSkin\",\"vanilla\"]\r\n"},
      {"escapes kept as JSON demands", "resourcePacks:[\"file/a \\\"b\\\" \\u0001 ü\"]\n", in,
       "resourcePacks:[\"file/QuorvaneSkin\",\"file/a \\\"b\\\" \\u0001 ü\"]\n"},
      {"removal",
       "lang:ru_ru\r\nresourcePacks:[\"file/"
       "QuorvaneSkin\",\"vanilla\"]\r\nincompatibleResourcePacks:[\"QuorvaneSkin\"]\r\n",
       std::nullopt, "lang:ru_ru\r\nresourcePacks:[\"vanilla\"]\r\nincompatibleResourcePacks:[]\r\n"},
      {"removal without lists rewrites the same lines", "a:1\r\nb\r\n", std::nullopt, "a:1\r\nb\r\n"},
      {"missing file is created", std::nullopt, "QuorvaneSkin", "resourcePacks:[\"QuorvaneSkin\",\"vanilla\"]\n"},
      {"missing file stays missing on removal", std::nullopt, std::nullopt, std::nullopt},
      {"malformed list", "a:1\nresourcePacks:[\"x\",\n", in, "a:1\nresourcePacks:[\"x\",\n",
       "Cannot safely update malformed resourcePacks in options.txt"},
      {"list of numbers", "resourcePacks:[1]\n", std::nullopt, "resourcePacks:[1]\n",
       "Cannot safely update malformed resourcePacks in options.txt"},
      {"malformed incompatible list", "incompatibleResourcePacks:x\n", in, "incompatibleResourcePacks:x\n",
       "Cannot safely update malformed incompatibleResourcePacks in options.txt"},
      {"not UTF-8", "lang:\xFF\n", in, "lang:\xFF\n", "options.txt is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scratch per case keeps one case's file from feeding into the next.
    test::SkinScratch scratch;
    const fs::path options = scratch.game_file("options.txt");
    if (c.before) write_bytes(options, *c.before);
    auto done = update_options_resource_packs(hold(scratch.game_path()), c.entry);
    EXPECT_EQ(done ? "" : done.error(), c.error);
    // Existence is checked on its own, so a removal on a missing file must not create one.
    EXPECT_EQ(fs::exists(options), c.after.has_value());
    if (c.after) EXPECT_EQ(read_text(options), *c.after);
  }
}

// The format comes from the numbers in the version ID through a table. The cases pin boundaries
// such as 1.16.1 against 1.16.5 and a loader suffix that still resolves, with 1.20.1-forge giving
// 18. A leading loader name and non-numeric IDs fall to 1, and parts with a plus sign still parse.
TEST(PackFormat, TableByTheNumbersOfTheVersionId) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"1.21.4", 46},
      {"1.21", 34},
      {"1.21.11", 75},
      {"26.1", 84},
      {"26.2", 88},
      {"1.16.1", 5},
      {"1.16.5", 6},
      {"1.8.9", 1},
      {"1.12.2", 3},
      {"1.13", 4},
      {"1.19.3", 12},
      {"1.20.3", 22},
      {"1.20.6", 32},
      {"1.21.7", 64},
      {"1.20.1-forge-47.2.0", 18},
      {"fabric-loader-0.15.7-1.20.4", 1},
      {"1", 1},
      {"+1.+20", 15},
      {"2.0", 1},
      {"snapshot", 1},
  };
  // A table lookup always gives a minor of 0.
  for (const auto& [id, format] : cases) EXPECT_EQ(pack_format_from_version_id(id), (PackFormat{format, 0})) << id;
}

// The resource value in the jar's version.json takes precedence over the table. It may be a bare
// integer, a decimal read as major and minor, or an object with both keys. A quoted number or an
// object without minor gives 18, the same result as a jar that is not a zip.
TEST(PackFormat, ClientJarVersionJsonComesFirst) {
  const std::vector<std::pair<std::string, PackFormat>> cases = {
      {"64", {64, 0}},
      {"65", {65, 0}},
      {"{\"major\":69,\"minor\":0}", {69, 0}},
      {"69.1", {69, 1}},
      {"-5", {0, 0}},
      {"\"70\"", {18, 0}},
      {"{\"major\":69}", {18, 0}},
  };
  for (const auto& [resource, format] : cases) {
    test::SkinScratch scratch;
    archive::ZipWriter jar;
    // The jar is built in memory and written where the version's client jar lives, under
    // versions/<id>/<id>.jar.
    ASSERT_TRUE(jar.add("version.json",
                        "{\"id\":\"1.20.2\",\"pack_version\":{\"resource\":" + resource + ",\"data\":1}}",
                        archive::ZipMethod::Deflate, 0));
    write_bytes(scratch.game_file("versions/1.20.2/1.20.2.jar"), *jar.finish());
    EXPECT_EQ(resource_pack_format(scratch.game(), "1.20.2"), format) << resource;
  }
  test::SkinScratch scratch;
  write_bytes(scratch.game_file("versions/1.20.2/1.20.2.jar"), "not a zip");
  EXPECT_EQ(resource_pack_format(scratch.game(), "1.20.2"), (PackFormat{18, 0}));
}

TEST(SkinLoaderDetection, LooksForTheModJarOnly) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no mods folder", {}, {}, "false"},
      {"disabled jar", {"mods/CustomSkinLoader-1.0.jar.disabled"}, {"mods"}, "false"},
      {"folder named like the jar", {}, {"mods/customskinloader.jar"}, "false"},
      {"upper-case extension", {"mods/customskinloader_fabric.JAR"}, {}, "true"},
      {"hyphenated name", {"mods/Custom-Skin-Loader-14.jar"}, {}, "true"},
      {"other mods", {"mods/sodium.jar", "mods/skinloader.jar"}, {}, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::SkinScratch scratch;
    for (const auto& folder : c.folders) fs::create_directories(scratch.game_file(folder));
    for (const auto& file : c.files) write_bytes(scratch.game_file(file), "jar");
    auto found = has_custom_skin_loader(scratch.game());
    // Flattens true, false or the error text into one string, so each case compares a single
    // value.
    EXPECT_EQ(found ? (*found ? "true" : "false") : found.error(), c.expected);
  }

  // A link inside mods and mods itself being a link are both refused, with errors naming the path.
  test::SkinScratch scratch;
  fs::create_directories(scratch.game_file("mods"));
  fs::create_directory_symlink(scratch.root(), scratch.game_file("mods/linked"));
  EXPECT_EQ(has_custom_skin_loader(scratch.game()).error(),
            "Symbolic links are not allowed in the mods directory: " + scratch.game_file("mods/linked").string());
  fs::remove_all(scratch.game_file("mods"));
  fs::create_directory_symlink(scratch.root(), scratch.game_file("mods"));
  EXPECT_EQ(has_custom_skin_loader(scratch.game()).error(),
            scratch.game_file("mods").string() + " is not a regular directory");
}

// The scan is capped: 10,000 entries are read through, and one more entry fails rather than being
// skipped.
TEST(SkinLoaderDetection, ScansTenThousandEntriesAndNoMore) {
  test::SkinScratch scratch;
  const fs::path mods = scratch.game_file("mods");
  fs::create_directories(mods);
  for (int i = 0; i < 10'000; ++i) std::ofstream(mods / ("mod" + std::to_string(i) + ".jar"));
  EXPECT_EQ(has_custom_skin_loader(scratch.game()), false);
  std::ofstream(mods / "one-more.jar");
  EXPECT_EQ(has_custom_skin_loader(scratch.game()).error(), "Mods directory contains too many entries");
}

// The manifest must be a JSON array of at most eight distinct plain names. A slash, an upper-case
// .PNG, the name ..png and a 129-character name are refused. Type errors carry the JSON parser's
// message, and the nine-entry case reports the count, not the names.
TEST(OwnershipList, OnlyShortListsOfPlainDistinctSkinNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[\"A.png\",\"a-b_c.json\",\".png\"]", ""},
      {"[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"]",
       "CustomSkinLoader ownership manifest has too many entries"},
      {"[\"A.png\",\"A.png\"]", "CustomSkinLoader ownership manifest has duplicate entries"},
      {"[\"skins/A.png\"]", "Invalid CustomSkinLoader ownership entry"},
      {"[\"A.PNG\"]", "Invalid CustomSkinLoader ownership entry"},
      {"[\"..png\"]", "Invalid CustomSkinLoader ownership entry"},
      {"[\"" + std::string(125, 'a') + ".png\"]", "Invalid CustomSkinLoader ownership entry"},
      {"{}", "Invalid CustomSkinLoader ownership manifest: invalid type: map, expected a sequence"},
      {"[1]", "Invalid CustomSkinLoader ownership manifest: invalid type: integer `1`, expected a string"},
  };
  for (const auto& [list, expected] : cases) {
    test::SkinScratch scratch;
    write_bytes(scratch.game_file(".quorvane_owned.json"), list);
    auto loaded = load_skin_ownership_manifest(hold(scratch.game_path()));
    EXPECT_EQ(loaded ? "" : loaded.error(), expected) << list;
  }
  // A missing manifest is not an error: the result is success holding nothing.
  test::SkinScratch scratch;
  auto none = load_skin_ownership_manifest(hold(scratch.game_path()));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

}  // namespace
}  // namespace qv
