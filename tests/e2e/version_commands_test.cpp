
/*
 * Runs qv-invoke's version commands against fixture documents served by the test internet, one
 * process per command. invoke hands back the first output line, split into ok, value and error.
 * The catalogue test checks that the manifest, Forge, Fabric, NeoForge and version-metadata
 * answers follow from the served documents, and that bad arguments give fixed error texts. Another
 * test feeds malformed and oversized manifests. The installed-version test builds a game directory
 * on disk and then lists, measures and deletes versions in it.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

#include "core/json.h"
#include "qv_invoke_run.h"
#include "test_internet.h"

namespace qv {
namespace {

// Reads the fixture as raw bytes. A file that cannot be opened yields an empty string, which then
// fails at parsing or comparison instead of here.
std::string read_fixture(std::string_view relative) {
  std::ifstream in(std::filesystem::path(QV_FIXTURES_DIR) / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}


// The decoded first answer line: value is filled only when ok is true, and error only when it is
// false.
struct Answer {
  bool ok = false;
  Json value;
  std::string error;
};

// One command through qv-invoke, its HTTPS sent to the test internet.
Answer invoke(const test::TestInternet& internet, const std::string& command, const Json& args = Json::object()) {
  std::vector<std::string> options = test::test_internet_options(internet);
  options.insert(options.end(), {command, args.dump()});
  const test::InvokeRun run = test::run_qv_invoke(QV_INVOKE_PATH, options);
  // A run with no output fails the test, and the default Answer with ok false is returned, so the
  // caller's own checks fail too instead of reading a missing line.
  EXPECT_FALSE(run.lines.empty());
  if (run.lines.empty()) return {};
  const Json& line = run.lines.front();
  Answer answer;
  answer.ok = line["ok"].get<bool>();
  if (answer.ok) answer.value = line["value"];
  else answer.error = line["error"].get<std::string>();
  return answer;
}

// Every manifest case routes its body under this URL, so fetch_version_manifest has to request
// exactly this address.
constexpr const char* kManifestUrl = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";

TEST(VersionCatalogueCommands, AnswerFromTheRealDocuments) {
  test::TestInternet internet;
  internet.route(kManifestUrl, test::Route::text(read_fixture("mojang/version_manifest_v2.json")));
  internet.route("https://files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json",
                 test::Route::text(read_fixture("forge/promotions_slim.json")));
  internet.route("https://meta.fabricmc.net/v2/versions/loader/1.20.1",
                 test::Route::text(read_fixture("fabric/meta-v2-versions-loader.json")));
  // The maven's API answer, built from its real maven-metadata.xml.
  const std::string metadata = read_fixture("neoforge/maven-metadata.xml");
  // Each <version> element becomes one array entry, in the order of the metadata file. The route
  // below serves them with isSnapshot beside them.
  Json neoforge_versions = Json::array();
  const std::regex version_tag("<version>([^<]+)</version>");
  for (auto it = std::sregex_iterator(metadata.begin(), metadata.end(), version_tag); it != std::sregex_iterator(); ++it) {
    neoforge_versions.push_back((*it)[1].str());
  }
  internet.route("https://maven.neoforged.net/api/maven/versions/releases/net/neoforged/neoforge",
                 test::Route::text(Json{{"isSnapshot", false}, {"versions", neoforge_versions}}.dump()));
  // fetch_version_meta receives this URL as an argument, so this route is what it downloads for
  // 1.20.1.
  const std::string meta_url =
      "https://piston-meta.mojang.com/v1/packages/0000000000000000000000000000000000000000/1.20.1.json";
  internet.route(meta_url, test::Route::text(read_fixture("mojang/versions/1.20.1.json")));

  const Json document = Json::parse(read_fixture("mojang/version_manifest_v2.json"));
  const Answer manifest = invoke(internet, "fetch_version_manifest");
  ASSERT_TRUE(manifest.ok) << manifest.error;
  EXPECT_EQ(manifest.value["latest"], document["latest"]);
  ASSERT_EQ(manifest.value["versions"].size(), document["versions"].size());
  // The answer keeps each version entry's fields except complianceLevel, so that field is erased
  // from the expected first entry before comparing.
  Json first = document["versions"][0];
  first.erase("complianceLevel");
  EXPECT_EQ(manifest.value["versions"][0], first);

  const Json promos = Json::parse(read_fixture("forge/promotions_slim.json"))["promos"];
  const Answer forge = invoke(internet, "fetch_forge_versions", {{"mcVersion", "1.20.1"}});
  ASSERT_TRUE(forge.ok) << forge.error;
  // The expected Forge list holds the latest promotion first, then the recommended one only when
  // it differs. A build named by both therefore appears once.
  Json expected_forge = Json::array({promos["1.20.1-latest"]});
  if (promos["1.20.1-recommended"] != promos["1.20.1-latest"]) expected_forge.push_back(promos["1.20.1-recommended"]);
  EXPECT_EQ(forge.value, expected_forge);

  const Answer fabric = invoke(internet, "fetch_fabric_versions", {{"mcVersion", "1.20.1"}});
  ASSERT_TRUE(fabric.ok) << fabric.error;
  // Fabric's loader list must come back exactly as the fixture serves it.
  EXPECT_EQ(fabric.value, Json::parse(read_fixture("fabric/meta-v2-versions-loader.json")));

  // Only versions starting with 21.1. belong to 1.21.1. Inserting each at the front reverses the
  // maven order: metadata listing 21.1.1 then 21.1.2 expects [21.1.2, 21.1.1].
  Json expected_neoforge = Json::array();
  for (const Json& version : neoforge_versions) {
    if (version.get_ref<const std::string&>().starts_with("21.1.")) expected_neoforge.insert(expected_neoforge.begin(), version);
  }
  // Without any 21.1 version in the fixture, the comparison below could pass on two empty lists.
  ASSERT_FALSE(expected_neoforge.empty());
  const Answer neoforge = invoke(internet, "fetch_neoforge_versions", {{"mcVersion", "1.21.1"}});
  ASSERT_TRUE(neoforge.ok) << neoforge.error;
  EXPECT_EQ(neoforge.value, expected_neoforge);

  const Answer meta = invoke(internet, "fetch_version_meta", {{"versionId", "1.20.1"}, {"url", meta_url}});
  ASSERT_TRUE(meta.ok) << meta.error;
  EXPECT_EQ(meta.value, Json::parse(read_fixture("mojang/versions/1.20.1.json")));

  // Each failure case is run as its own command and must answer false with exactly this text.
  struct Failure {
    std::string command;
    Json args;
    std::string error;
  };
  // The cases are: a metadata id that differs from the requested one, an http URL, a 65-character
  // version id, and a version with a leading space. 1.19 has no route, so its loader request gets
  // HTTP 404.
  const Failure failures[] = {
      {"fetch_version_meta", {{"versionId", "1.20.2"}, {"url", meta_url}},
       "Download error: Version metadata ID does not match the requested version"},
      {"fetch_version_meta", {{"versionId", "1.20.1"}, {"url", "http://piston-meta.mojang.com/v1/x.json"}},
       "Download error: Version metadata must use an official Mojang HTTPS URL"},
      {"fetch_version_meta", {{"versionId", std::string(65, '1')}, {"url", meta_url}},
       "Download error: Invalid Minecraft version"},
      {"fetch_fabric_versions", {{"mcVersion", " 1.21"}}, "Download error: Invalid Minecraft version"},
      {"fetch_fabric_versions", {{"mcVersion", "1.19"}},
       "Download error: Metadata request failed with HTTP 404 Not Found"},
  };
  for (const Failure& f : failures) {
    const Answer answer = invoke(internet, f.command, f.args);
    EXPECT_FALSE(answer.ok) << f.command;
    EXPECT_EQ(answer.error, f.error) << f.command;
  }
  // Refused before any network access.
  EXPECT_EQ(internet.request_count("meta.fabricmc.net", "/v2/versions/loader/ 1.21"), 0u);
}

// Each manifest breaks one rule: a version without sha1, no latest object, or id given twice. The
// error names that field. Routing the same URL again replaces the body for the next invoke.
TEST(VersionCatalogueCommands, RefuseAManifestWithAMissingOrRepeatedField) {
  test::TestInternet internet;
  const std::pair<std::string, std::string> cases[] = {
      {R"({"latest":{"release":"a","snapshot":"b"},"versions":[{"id":"1","type":"release","url":"u","time":"t","releaseTime":"r"}]})",
       "JSON error: missing field `sha1`"},
      {R"({"versions":[]})", "JSON error: missing field `latest`"},
      {R"({"latest":{"release":"a","snapshot":"b"},"versions":[{"id":"1","id":"2","type":"release","url":"u","time":"t","releaseTime":"r","sha1":"s"}]})",
       "JSON error: duplicate field `id`"},
  };
  for (const auto& [body, error] : cases) {
    internet.route(kManifestUrl, test::Route::text(body));
    const Answer answer = invoke(internet, "fetch_version_manifest");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, error);
  }
  // One byte over 8 MiB of spaces is refused for its size, with a download error rather than a
  // JSON error.
  internet.route(kManifestUrl, test::Route::text(std::string(8 * 1024 * 1024 + 1, ' ')));
  EXPECT_EQ(invoke(internet, "fetch_version_manifest").error, "Download error: Metadata response is too large");
}

// Builds a game directory by hand and checks which versions are listed, how their bytes are
// summed, and what a delete removes.
TEST(InstalledVersionCommands, ListMeasureAndRemoveVersions) {
  test::TestInternet internet;
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable buffer. The directory
  // it creates becomes the game directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-e2e-XXXXXX").string();
  const std::filesystem::path root = ::mkdtemp(pattern.data());
  const auto write = [&](const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << text;
  };
  // Version 1.20.1 holds the profile twice, once under another name, plus a 100001-byte jar.
  write("versions/1.20.1/1.20.1.json", read_fixture("mojang/versions/1.20.1.json"));
  write("versions/1.20.1/vanilla.json", read_fixture("mojang/versions/1.20.1.json"));
  write("versions/1.20.1/1.20.1.jar", std::string(100001, 'j'));
  // The Fabric profile has its own folder, yet it is reported and measured under 1.20.1, the
  // version it is built on.
  write("versions/fabric-loader-0.14.21-1.20.1/fabric-loader-0.14.21-1.20.1.json",
        read_fixture("fabric/fabric-loader-0.14.21-1.20.1.profile.json"));
  // A folder whose JSON is just "{" is left out of the installed list, but its 1 byte is still
  // counted in the sizes.
  write("versions/1.20.10/1.20.10.json", "{");
  // A symlink inside 1.20.1 that points back at the folder itself. The exact size below shows the
  // walk does not follow it.
  std::filesystem::create_directory_symlink(root / "versions/1.20.1", root / "versions/1.20.1/loop");
  const std::string game_dir = root.string();

  const Answer installed = invoke(internet, "get_installed_versions", {{"gameDir", game_dir}});
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.value, (Json{{"1.20.1",
                                    {{"installed", true},
                                     {"vanilla", true},
                                     {"fabric", true},
                                     {"forge", false},
                                     {"neoforge", false},
                                     {"optifine", false}}}}));

  const Answer sizes = invoke(internet, "get_installed_version_sizes", {{"gameDir", game_dir}});
  ASSERT_TRUE(sizes.ok) << sizes.error;
  const std::uint64_t profile_bytes = read_fixture("mojang/versions/1.20.1.json").size();
  const std::uint64_t fabric_bytes = read_fixture("fabric/fabric-loader-0.14.21-1.20.1.profile.json").size();
  // 1.20.1 sums both profile copies, the 100001-byte jar and the Fabric profile. 1.20.10 is only
  // its 1-byte file.
  EXPECT_EQ(sizes.value, (Json{{"1.20.1", 2 * profile_bytes + 100001 + fabric_bytes}, {"1.20.10", 1}}));

  // Deleting 1.20.1 also removes the Fabric folder built on it. It leaves 1.20.10, whose name
  // merely starts with 1.20.1.
  const Answer removed = invoke(internet, "delete_installed_version", {{"gameDir", game_dir}, {"versionId", "1.20.1"}});
  ASSERT_TRUE(removed.ok) << removed.error;
  EXPECT_EQ(removed.value, nullptr);
  EXPECT_FALSE(std::filesystem::exists(root / "versions/1.20.1"));
  EXPECT_FALSE(std::filesystem::exists(root / "versions/fabric-loader-0.14.21-1.20.1"));
  EXPECT_TRUE(std::filesystem::exists(root / "versions/1.20.10"));
  // A second delete finds nothing on disk, and a relative game directory is refused before any
  // lookup.
  EXPECT_EQ(invoke(internet, "delete_installed_version", {{"gameDir", game_dir}, {"versionId", "1.20.1"}}).error,
            "Version '1.20.1' was not found on disk");
  EXPECT_EQ(invoke(internet, "delete_installed_version", {{"gameDir", "relative"}, {"versionId", "1.20.1"}}).error,
            "Game directory path must be absolute");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qv
