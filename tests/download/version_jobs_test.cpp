/*
 * Tests the job lists that collect_version_jobs, asset_index_ref, asset_object_jobs and
 * merge_download_jobs build from version metadata and asset indexes, and the text that
 * profile_file_text produces. Jobs carry a URL, a relative target and an optional SHA1. The tests
 * compare them against real metadata fixtures on two platforms and against small hand-made
 * documents, expecting either a job list in order or an exact error text. All tests share one
 * InstallPaths built over a temporary tree.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "download/profile_file.h"
#include "download/version_jobs.h"
#include "fixture_files.h"
#include "fs/game_dir.h"
#include "temp_tree.h"

namespace qv {
namespace {

// Jobs name their targets below the game directory, which these tests never touch.
const testing::TempTree tree;
// Built once at static initialisation from the temporary root and version "1.20.1"; every job
// target checked below is relative to it.
const InstallPaths paths{*resolve_game_dir(tree.root().string(), false), *validate_version_id("1.20.1")};

RelativePath relative(std::string_view text) { return *RelativePath::parse(text); }

// A listing failure is recorded but does not abort, and the caller still gets whatever jobs were
// appended before it.
std::vector<DownloadJob> version_jobs(const Json& metadata, const Platform& platform) {
  std::vector<DownloadJob> jobs;
  auto listed = collect_version_jobs(metadata, paths, platform, jobs);
  EXPECT_TRUE(listed) << listed.error().display();
  return jobs;
}

// Plain substring search on each target, used to check which native jars were or were not picked.
bool has_path_containing(const std::vector<DownloadJob>& jobs, std::string_view text) {
  return std::ranges::any_of(jobs,
                             [&](const DownloadJob& job) { return job.target.text().find(text) != std::string::npos; });
}

TEST(VersionJobs, RealMetadataGivesClientLoggingAndTheHostsLibraries) {
  const Json metadata = test::fixture_json("mojang/versions/1.20.1.json");
  const auto windows = version_jobs(metadata, Platform::windows());
  ASSERT_GE(windows.size(), 2u);
  // The client jar comes first and the logging configuration second, ahead of every library.
  EXPECT_EQ(windows[0], (DownloadJob{
                            "https://piston-data.mojang.com/v1/objects/0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838/client.jar",
                            relative("versions/1.20.1/1.20.1.jar"), "0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838"}));
  EXPECT_EQ(windows[1].target.text(), "assets/log_configs/client-1.12.xml");
  EXPECT_EQ(windows[1].sha1, "bd65e7d2e3c237be76cfbef4c2405033d7f91521");
  // On Windows only the Windows lwjgl native is listed; the Linux and macOS natives and the
  // macOS-only bridge are dropped by the rules.
  EXPECT_TRUE(has_path_containing(windows, "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"));
  EXPECT_FALSE(has_path_containing(windows, "natives-linux"));
  EXPECT_FALSE(has_path_containing(windows, "natives-macos"));
  EXPECT_FALSE(has_path_containing(windows, "java-objc-bridge"));

  const auto linux_jobs = version_jobs(metadata, Platform::linux());
  EXPECT_TRUE(has_path_containing(linux_jobs, "lwjgl-3.3.1-natives-linux.jar"));
  EXPECT_FALSE(has_path_containing(linux_jobs, "natives-windows"));
}

TEST(VersionJobs, ClassifierNativesFollowTheHost) {
  const Json metadata = test::fixture_json("mojang/versions/1.12.2.json");
  const auto windows = version_jobs(metadata, Platform::windows());
  // The 1.12.2 fixture names natives through classifiers, and those follow the host platform too.
  EXPECT_TRUE(has_path_containing(windows, "lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar"));
  EXPECT_TRUE(has_path_containing(windows, "text2speech-1.10.3-natives-windows.jar"));
  EXPECT_FALSE(has_path_containing(windows, "natives-linux"));
  const auto linux_jobs = version_jobs(metadata, Platform::linux());
  EXPECT_TRUE(has_path_containing(linux_jobs, "jinput-platform-2.0.5-natives-linux.jar"));
  EXPECT_FALSE(has_path_containing(linux_jobs, "natives-windows"));
}

TEST(VersionJobs, SmallDocuments) {
  // An allow rule for Windows only, which keeps the library of the last case because every case
  // runs with Platform::windows().
  const Json windows_only = {{"os", {{"name", "windows"}}}, {"action", "allow"}};
  struct Case {
    const char* name;
    Json metadata;
    std::vector<std::string> paths;  // of the jobs, in order
    const char* error;
  } cases[] = {
      {"empty client url is still a job", {{"downloads", {{"client", {{"url", ""}}}}}}, {"versions/1.20.1/1.20.1.jar"}, nullptr},
      {"nothing at all", Json::object(), {}, nullptr},
      {"logging id climbing out",
       {{"logging", {{"client", {{"file", {{"id", "../x.xml"}, {"url", "https://piston-data.mojang.com/x"}}}}}}}},
       {},
       "Download error: Invalid logging configuration filename"},
      {"logging without url", {{"logging", {{"client", {{"file", {{"id", "x.xml"}}}}}}}}, {}, nullptr},
      {"unsafe library path",
       {{"libraries", {{{"downloads", {{"artifact", {{"url", "https://libraries.minecraft.net/a"}, {"path", "../a.jar"}}}}}}}}},
       {},
       "Download error: Unsafe library path in version metadata"},
      {"rules are checked before the path",
       {{"libraries",
         {{{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
           {"downloads", {{"artifact", {{"url", "https://libraries.minecraft.net/a"}, {"path", "../a.jar"}}}}}}}}},
       {},
       nullptr},
      {"empty library url skipped",
       {{"libraries", {{{"downloads", {{"artifact", {{"url", ""}, {"path", "a/a.jar"}}}}}}}}},
       {},
       nullptr},
      {"unsafe native path",
       {{"libraries",
         {{{"natives", {{"windows", "natives-windows"}}},
           {"downloads",
            {{"classifiers",
              {{"natives-windows", {{"url", "https://libraries.minecraft.net/n"}, {"path", "/abs/n.jar"}}}}}}}}}}},
       {},
       "Download error: Unsafe native path in version metadata"},
      {"artifact then native, path parts normalised",
       {{"libraries",
         {{{"rules", {windows_only}},
           {"natives", {{"windows", "natives-windows-${arch}"}}},
           {"downloads",
            {{"artifact", {{"url", "https://libraries.minecraft.net/a"}, {"path", "a//a.jar"}}},
             {"classifiers", {{"natives-windows-64", {{"url", "https://libraries.minecraft.net/n"}, {"path", "a/n.jar"}}}}}}}}}}},
       {"libraries/a/a.jar", "libraries/a/n.jar"},
       nullptr},
  };
  for (const auto& c : cases) {
    std::vector<DownloadJob> jobs;
    // The table shows that an empty client URL still makes a job while an empty library URL is
    // skipped. A logging file without url adds nothing, but a climbing id fails. Rules run before
    // path checks, so a disallowed library with an unsafe path is dropped silently. In the last
    // case "${arch}" becomes "64" and "a//a.jar" becomes "a/a.jar", giving the artifact job and
    // then the native job.
    auto listed = collect_version_jobs(c.metadata, paths, Platform::windows(), jobs);
    if (c.error) {
      ASSERT_FALSE(listed) << c.name;
      EXPECT_EQ(listed.error().display(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(listed) << c.name << ": " << listed.error().display();
    std::vector<std::string> got;
    for (const auto& job : jobs) got.push_back(job.target.text());
    // The comparison includes order, not just the set of targets.
    EXPECT_EQ(got, c.paths) << c.name;
  }
}

TEST(AssetJobs, IndexReference) {
  // A document without assetIndex succeeds with no reference, while an id containing a slash is an
  // error.
  auto none = asset_index_ref(Json::object());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto slash = asset_index_ref({{"assetIndex", {{"id", "a/b"}}}});
  ASSERT_FALSE(slash);
  EXPECT_EQ(slash.error().display(), "Download error: Invalid asset index ID");
  auto real = asset_index_ref(test::fixture_json("mojang/versions/1.20.1.json"));
  ASSERT_TRUE(real && *real);
  // The real fixture's index lands in file "5.json".
  EXPECT_EQ((*real)->file.text(), "5.json");
}

TEST(AssetJobs, RealIndexGivesOneJobPerObject) {
  const Json index = test::fixture_json("mojang/assets/5.json");
  // One job per object, whose URL and target both use the hash's first two characters as a folder,
  // with the hash itself as the expected SHA1.
  auto jobs = asset_object_jobs(index, relative("assets"));
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->size(), index["objects"].size());
  const std::string hash = index["objects"]["minecraft/sounds/ambient/cave/cave1.ogg"]["hash"];
  const DownloadJob expected{"https://resources.download.minecraft.net/" + hash.substr(0, 2) + "/" + hash,
                             relative("assets/objects/" + hash.substr(0, 2) + "/" + hash), hash};
  EXPECT_NE(std::ranges::find(*jobs, expected), jobs->end());
}

TEST(AssetJobs, HashRules) {
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
  // The non-string hash of "a" is skipped, while a 40-character upper-case hash is kept as it is,
  // giving folder "AB".
  auto kept = asset_object_jobs({{"objects", {{"b", {{"hash", upper}}}, {"a", {{"hash", 5}}}}}}, relative("assets"));
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].target.text(), "assets/objects/AB/" + upper);

  // A 39-character hash fails the whole index, not just that object.
  auto short_hash = asset_object_jobs({{"objects", {{"a", {{"hash", upper.substr(1)}}}}}}, relative("assets"));
  ASSERT_FALSE(short_hash);
  EXPECT_EQ(short_hash.error().display(), "Download error: Invalid asset hash in version metadata");
}

TEST(MergeJobs, DuplicateTargets) {
  const std::string sha = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string upper_sha = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  const RelativePath p = relative("p"), q = relative("q");
  struct Case {
    const char* name;
    std::vector<DownloadJob> jobs;
    std::vector<DownloadJob> merged;  // empty: the conflict
  } cases[] = {
      {"same sha1 once", {{"u1", p, sha}, {"u2", p, sha}}, {{"u1", p, sha}}},
      {"vanilla first keeps url and sha1", {{"u1", p, sha}, {"u2", p, std::nullopt}}, {{"u1", p, sha}}},
      {"first without sha1 takes the later one", {{"u1", p, std::nullopt}, {"u2", p, sha}}, {{"u1", p, sha}}},
      {"other paths stay", {{"u1", p, sha}, {"u2", q, std::nullopt}}, {{"u1", p, sha}, {"u2", q, std::nullopt}}},
      {"case differs", {{"u1", p, sha}, {"u2", p, upper_sha}}, {}},
  };
  for (auto& c : cases) {
    // For a shared target, the first job's URL wins and a later SHA1 fills in when the first has
    // none. Two different SHA1 strings conflict even if they differ only in case, and the error
    // names the absolute path under the game directory.
    auto merged = merge_download_jobs(c.jobs, paths.game_dir);
    if (c.merged.empty()) {
      ASSERT_FALSE(merged) << c.name;
      EXPECT_EQ(merged.error().display(),
                "Download error: Conflicting hashes for download target " + (tree.root() / "p").string());
      continue;
    }
    ASSERT_TRUE(merged) << c.name;
    EXPECT_EQ(*merged, c.merged) << c.name;
  }
}

TEST(ProfileFile, SortedPrettyWithoutFinalNewline) {
  Json value = Json::parse(R"({"b":{"z":1,"a":[]},"a":"é","B":{}})");
  // Keys are sorted by byte value, so "B" precedes "a" and "b". Indentation is two spaces, "é"
  // stays as it is, empty containers print as {} and [], and no final newline is added.
  auto text = profile_file_text(value);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\n  \"B\": {},\n  \"a\": \"é\",\n  \"b\": {\n    \"a\": [],\n    \"z\": 1\n  }\n}");
}

}  // namespace
}  // namespace qv
