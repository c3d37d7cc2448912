/*
 * Tests prepare_installer_profile, which downloads a loader installer jar and reads its version
 * and install-profile documents. It merges the version document into a vanilla profile in place
 * and appends library download jobs. The fixture routes jars through TestInternet, discards
 * events, and calls the step with a fresh vanilla profile and an empty job list each time. Cases
 * cover the current Forge form, the 1.12.2 and 1.7.10 forms, NeoForge, and each failure text.
 */
#include "download/installer_profile.h"

#include <gtest/gtest.h>

#include "download/installer_fetch.h"
#include "forge_fixture.h"
#include "net/redirect_policies.h"
#include "zip_builder.h"

namespace qv {
namespace {

// Discards every event, since these tests check only results.
struct NullSink final : EventSink {
  void emit(std::string_view, const Json&) override {}
};

// Keeps the profile and jobs, which the step fills in through references, beside its result.
struct Loaded {
  Result<PendingInstallerRun> pending;
  Json profile;
  std::vector<DownloadJob> jobs;
};

class InstallerProfile : public ::testing::Test {
 protected:
  test::TestInternet internet;
  NullSink events;

  Loaded load(LoaderKind loader, const std::string& game_version, const std::string& loader_version) {
    const net::HttpClient client(net::ClientConfig{.follow_redirect = net::trusted_download_redirect});
    // The profile starts as the vanilla document on every load, so merges never accumulate across
    // calls.
    Loaded loaded{.pending = fail(AppError::message("")), .profile = vanilla(), .jobs = {}};
    loaded.pending =
        prepare_installer_profile(game_version, loader, loader_version, loaded.profile, loaded.jobs, client, events);
    return loaded;
  }

  // One library and one argument of each kind let the size checks count exactly what the merge
  // appended.
  static Json vanilla() {
    return {{"id", "1.20.1"},
            {"mainClass", "net.minecraft.client.main.Main"},
            {"libraries", Json::array({Json{{"name", "vanilla:lib:1"}}})},
            {"arguments", {{"game", Json::array({"--demo"})}, {"jvm", Json::array({"-Xss1M"})}}}};
  }

  std::string serve(const std::string& url, const std::string& version_json, const std::string& install_profile) {
    std::vector<std::pair<std::string, std::string>> documents;
    // Empty documents are left out of the jar, so a case can omit one.
    if (!version_json.empty()) documents.emplace_back("version.json", version_json);
    if (!install_profile.empty()) documents.emplace_back("install_profile.json", install_profile);
    const std::string jar = test::installer_jar("exit 0\n", documents);
    internet.route(url, test::Route::text(jar));
    return jar;
  }
};

std::vector<std::string> job_urls(const std::vector<DownloadJob>& jobs) {
  std::vector<std::string> urls;
  for (const auto& job : jobs) urls.push_back(job.url);
  return urls;
}

TEST_F(InstallerProfile, NewFormForgeMergesTheVersionDocumentAndListsBothLibrarySets) {
  const Json version = test::fixture_document("forge/1.20.1-47.4.10.version.json");
  const Json install = test::fixture_document("forge/1.20.1-47.4.10.install_profile.json");
  const std::string url =
      "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.4.10/forge-1.20.1-47.4.10-installer.jar";
  const std::string jar = serve(url, version.dump(), install.dump());
  auto loaded = load(LoaderKind::Forge, "1.20.1", "47.4.10");
  ASSERT_TRUE(loaded.pending) << loaded.pending.error().display();

  std::vector<std::string> expected;
  // Jobs follow the version's libraries and then the install profile's, skipping artifacts with an
  // empty URL.
  for (const Json* document : {&version, &install}) {
    for (const Json& library : (*document)["libraries"]) {
      const Json& artifact = library["downloads"]["artifact"];
      if (!artifact["url"].get<std::string>().empty()) expected.push_back(artifact["url"]);
    }
  }
  EXPECT_EQ(job_urls(loaded.jobs), expected);
  // Targets are relative paths under libraries/ and carry the artifact's sha1.
  EXPECT_EQ(loaded.jobs[0].target.text(),
            "libraries/" + version["libraries"][0]["downloads"]["artifact"]["path"].get<std::string>());
  EXPECT_EQ(loaded.jobs[0].sha1, version["libraries"][0]["downloads"]["artifact"]["sha1"]);

  const Json& profile = loaded.profile;
  // The merge takes mainClass from the version document, adds the loader-version marker and keeps
  // the vanilla id. It also appends libraries and game arguments after the vanilla ones and does
  // not copy processors.
  EXPECT_EQ(profile["mainClass"], "cpw.mods.bootstraplauncher.BootstrapLauncher");
  EXPECT_EQ(profile["_forge_version"], "47.4.10");
  EXPECT_EQ(profile["id"], "1.20.1");
  EXPECT_EQ(profile["libraries"].size(), 1 + version["libraries"].size());
  EXPECT_EQ(profile["arguments"]["game"].size(), 1 + version["arguments"]["game"].size());
  EXPECT_FALSE(profile.contains("processors"));
  EXPECT_EQ(loaded.pending->loader_label, "Forge");
  // The install profile and the raw jar bytes are carried on for the later installer run.
  EXPECT_EQ(loaded.pending->install_profile, install);
  EXPECT_EQ(loaded.pending->installer_bytes, jar);
}

TEST_F(InstallerProfile, OlderFormsAndNeoForge) {
  // 1.12.2: version.json beside install_profile.json, minecraftArguments, an artifact the installer makes.
  const Json legacy_version = test::fixture_document("forge/1.12.2-14.23.5.2859.version.json");
  serve(
      "https://maven.minecraftforge.net/net/minecraftforge/forge/1.12.2-14.23.5.2859/"
      "forge-1.12.2-14.23.5.2859-installer.jar",
      legacy_version.dump(),
      test::read_file(std::string(QV_FIXTURES_DIR) + "/forge/1.12.2-14.23.5.2859.install_profile.json"));
  auto legacy = load(LoaderKind::Forge, "1.12.2", "14.23.5.2859");
  ASSERT_TRUE(legacy.pending) << legacy.pending.error().display();
  // The legacy form copies minecraftArguments and appends its libraries after the vanilla one.
  EXPECT_EQ(legacy.profile["minecraftArguments"], legacy_version["minecraftArguments"]);
  EXPECT_EQ(legacy.profile["libraries"].size(), 1 + legacy_version["libraries"].size());
  EXPECT_EQ(legacy.jobs.size(), 22u + 1u);

  // 1.7.10: the old install/versionInfo form, with version.json only in a subfolder.
  const Json old = test::fixture_document("forge/1.7.10-10.13.4.1614.install_profile.json");
  internet.route(
      "https://maven.minecraftforge.net/net/minecraftforge/forge/1.7.10-10.13.4.1614/"
      "forge-1.7.10-10.13.4.1614-installer.jar",
      test::Route::text(test::installer_jar(
          "", {{"install_profile.json", old.dump()}, {"data/version.json", "{\"mainClass\": \"wrong\"}"}})));
  auto oldest = load(LoaderKind::Forge, "1.7.10", "10.13.4.1614");
  ASSERT_TRUE(oldest.pending) << oldest.pending.error().display();
  EXPECT_EQ(oldest.profile["mainClass"], old["versionInfo"]["mainClass"]);
  std::size_t maven_entries = 0;
  // In this form only libraries with a url get jobs.
  for (const Json& library : old["versionInfo"]["libraries"]) maven_entries += library.contains("url") ? 1 : 0;
  ASSERT_EQ(oldest.jobs.size(), maven_entries);
  // These jobs have no sha1, and each URL ends with its target path minus "libraries/".
  EXPECT_FALSE(oldest.jobs[0].sha1);
  EXPECT_TRUE(oldest.jobs[0].url.ends_with(oldest.jobs[0].target.text().substr(std::string("libraries/").size())));

  const Json neo_version = test::fixture_document("neoforge/21.1.248.version.json");
  serve("https://maven.neoforged.net/releases/net/neoforged/neoforge/21.1.248/neoforge-21.1.248-installer.jar",
        neo_version.dump(), test::read_file(std::string(QV_FIXTURES_DIR) + "/neoforge/21.1.248.install_profile.json"));
  auto neo = load(LoaderKind::NeoForge, "1.21.1", "21.1.248");
  ASSERT_TRUE(neo.pending) << neo.pending.error().display();
  // NeoForge gets its own marker key and not the Forge one.
  EXPECT_EQ(neo.profile["_neoforge_version"], "21.1.248");
  EXPECT_FALSE(neo.profile.contains("_forge_version"));
  EXPECT_EQ(neo.profile["mainClass"], neo_version["mainClass"]);
  EXPECT_EQ(neo.pending->loader_label, "NeoForge");
}

TEST_F(InstallerProfile, FailuresEndTheStepWithTheirTexts) {
  const std::string forge_url =
      "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-1.0/forge-1.20.1-1.0-installer.jar";
  testing::RawZipEntry lying = testing::zip_entry("install_profile.json", "{}");
  const std::string huge = "[" + std::string(installer_entry_max_bytes, ' ') + "]";
  lying = testing::zip_entry("install_profile.json", huge, 8, testing::deflate_bytes(huge));
  // The header claims 2 bytes while the body inflates to installer_entry_max_bytes + 2.
  lying.uncompressed_size = 2;
  // A name with no colons is not a Maven coordinate.
  const Json bad_library = {{"libraries", Json::array({Json{{"name", "no-colons"}, {"url", "https://x/"}}})}};
  // Errors are matched by prefix, since some texts end with a detail from the zip layer. In the
  // declared-size case, the declared length alone exceeds installer_max_bytes, and the two-byte
  // body is rejected.
  struct Case {
    const char* name;
    test::Route route;
    std::string error;
  } cases[] = {
      {"missing", test::Route::text("gone", 404),
       "Download error: Failed to download Forge installer (HTTP 404 Not Found)"},
      {"declared too large", test::Route{.body = "PK", .declared_length = installer_max_bytes + 1},
       "Download error: Forge installer is too large"},
      {"not a zip", test::Route::text("not a zip at all"), "Download error: Failed to open Forge installer ZIP: "},
      {"no version document", test::Route::text(test::installer_jar("", {{"install_profile.json", "{}"}})),
       "Download error: Neither version.json nor versionInfo found in Forge installer"},
      {"no install profile", test::Route::text(test::installer_jar("", {{"version.json", "{}"}})),
       "Download error: install_profile.json not in Forge installer: "},
      {"lying entry size", test::Route::text(testing::build_zip({lying})),
       "Download error: install_profile.json in Forge installer is too large"},
      {"bad coordinate",
       test::Route::text(
           test::installer_jar("", {{"install_profile.json", "{}"}, {"version.json", bad_library.dump()}})),
       "Download error: Invalid Forge Maven coordinate"},
  };
  for (auto& c : cases) {
    // Each case replaces the route at the same URL.
    internet.route(forge_url, c.route);
    auto loaded = load(LoaderKind::Forge, "1.20.1", "1.0");
    ASSERT_FALSE(loaded.pending) << c.name;
    EXPECT_TRUE(loaded.pending.error().display().starts_with(c.error))
        << c.name << ": " << loaded.pending.error().display();
  }
  // Without version.json, NeoForge is expected to fail with a missing-entry text rather than
  // Forge's "Neither version.json nor versionInfo".
  internet.route("https://maven.neoforged.net/releases/net/neoforged/neoforge/1.0/neoforge-1.0-installer.jar",
                 test::Route::text(test::installer_jar("", {{"install_profile.json", "{}"}})));
  auto neo = load(LoaderKind::NeoForge, "1.20.1", "1.0");
  ASSERT_FALSE(neo.pending);
  EXPECT_TRUE(neo.pending.error().display().starts_with("Download error: version.json not in NeoForge installer: "));
}

}  // namespace
}  // namespace qv
