/*
 * Tests read_version_profile and read_profile_quietly on files made in a scratch tree. The tests
 * cover the inclusive size cap kMaxVersionProfileBytes, refusal of anything other than a regular
 * file holding one JSON object, and the nesting limit. They also cover which inputs the quiet
 * variant turns into an empty result. Error texts are compared whole, including the file path.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_tree.h"
#include "version/profile_read.h"

namespace qv {
namespace {

// A valid object of exactly `size` bytes: {"k":"xxx…"}.
std::string object_of_size(std::size_t size) { return "{\"k\":\"" + std::string(size - 8, 'x') + "\"}"; }

TEST(ReadVersionProfile, ReadsObjectsUpToTheCapAndNothingForAMissingFile) {
  testing::TempTree tree;
  // The file is exactly the cap, so the cap is inclusive. The 8 bytes removed are the braces, the
  // key and the quotes around the padding.
  const auto exact = tree.write("exact.json", object_of_size(kMaxVersionProfileBytes));
  auto read = read_version_profile(exact);
  ASSERT_TRUE(read) << read.error().display();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((**read)["k"].get_ref<const std::string&>().size(), kMaxVersionProfileBytes - 8);

  // A missing file succeeds with an empty optional rather than failing, so callers can tell absent
  // from broken.
  auto missing = read_version_profile(tree / "missing.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST(ReadVersionProfile, RefusesWhatIsNotASmallJsonObjectFile) {
  testing::TempTree tree;
  const auto target = tree.write_json("target.json", Json{{"mainClass", "net.minecraft.client.main.Main"}});
  // The link is refused even though its target is a valid profile.
  std::filesystem::create_symlink(target, tree / "link.json");
  tree.folder("folder.json");
  // A named pipe, made with POSIX mkfifo, checks that special files are refused by type.
  ASSERT_EQ(::mkfifo((tree / "fifo.json").c_str(), 0600), 0);
  tree.write("large.json", object_of_size(kMaxVersionProfileBytes + 1));
  tree.write("array.json", "[1, 2]");
  tree.write("broken.json", "{\n  \"mainClass\": \n}");
  // 128 nested arrays exceed the limit, and the error points at column 128, the first bracket past
  // it.
  tree.write("deep.json", std::string(128, '[') + std::string(128, ']'));
  // Far deeper than any stack would survive in a recursive reader.
  tree.write("very-deep.json", std::string(4'000'000, '['));

  const auto at = [&](std::string_view name) { return (tree / name).string(); };
  // very-deep.json is never closed, yet it gives the same column-128 error, so reading stops at
  // the limit instead of running to the end of the input.
  const std::pair<std::string, std::string> cases[] = {
      {"link.json", "Launch error: Version profile is not a regular file: " + at("link.json")},
      {"folder.json", "Launch error: Version profile is not a regular file: " + at("folder.json")},
      {"fifo.json", "Launch error: Version profile is not a regular file: " + at("fifo.json")},
      {"large.json", "Launch error: Version profile is too large: " + at("large.json")},
      {"array.json", "Launch error: Version profile is not a JSON object: " + at("array.json")},
      {"broken.json", "Launch error: Invalid version profile " + at("broken.json") +
                          ": expected value at line 3 column 1"},
      {"deep.json", "Launch error: Invalid version profile " + at("deep.json") +
                        ": recursion limit exceeded at line 1 column 128"},
      {"very-deep.json", "Launch error: Invalid version profile " + at("very-deep.json") +
                             ": recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& [name, error] : cases) {
    auto read = read_version_profile(tree / name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().display(), error);
  }
}

TEST(ReadVersionProfile, AcceptsNestingUpToTheLimit) {
  testing::TempTree tree;
  // One object plus 126 arrays makes 127 levels, one below the 128 that fails above.
  const auto path = tree.write("nested.json", "{\"a\":" + std::string(126, '[') + std::string(126, ']') + "}");
  auto read = read_version_profile(path);
  EXPECT_TRUE(read) << read.error().display();
}

TEST(ReadProfileQuietly, GivesNothingForEveryFailure) {
  testing::TempTree tree;
  // Quiet reading gives a value for the link to an array. Only the oversized file, the invalid
  // UTF-8 byte and the missing file give nothing.
  const auto target = tree.write("target.json", "[1]");
  std::filesystem::create_symlink(target, tree / "link.json");
  tree.write("large.json", object_of_size(kMaxVersionProfileBytes + 1));
  tree.write("bad.json", "{\"a\":\"\xff\"}");
  ASSERT_TRUE(read_profile_quietly(tree / "link.json"));
  EXPECT_FALSE(read_profile_quietly(tree / "large.json"));
  EXPECT_FALSE(read_profile_quietly(tree / "bad.json"));
  EXPECT_FALSE(read_profile_quietly(tree / "missing.json"));
}

}  // namespace
}  // namespace qv
