/*
 * Network tests of the server catalogues and downloads, run against TestInternet, which serves
 * routed URLs and records the requests made. The fixture builds Paper answers from real-shaped
 * fixture files and serves a JAR as Paper 1.21.6's stable build with a chosen checksum. It also
 * flattens version lists and install results into strings. The tests cover catalogue lists and
 * their failures, checked Paper installs, direct Purpur installs, refused downloads, and build
 * lists that point outside the allowed hosts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "core/build_settings.h"
#include "fake_server.h"
#include "net/body_parts.h"
#include "server/server_install.h"
#include "server/server_versions.h"
#include "temp_tree.h"
#include "test_internet.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Route;

// The catalogue URLs the code under test is expected to request; only these are routed.
constexpr std::string_view kPaperCatalogue = "https://fill.papermc.io/v3/projects/paper";
constexpr std::string_view kPurpurCatalogue = "https://api.purpurmc.org/v2/purpur/";

Json fixture(const std::string& relative) {
  return Json::parse(test::read_file(std::string(QV_FIXTURES_DIR) + "/" + relative));
}

// The project answer of the Fill v3 API, its versions grouped by minor
// version, made of the version ids that the real versions answers list.
Json paper_project_answer() {
  Json groups = Json::object();
  for (const char* file : {"paper/v3/projects_paper_versions_with_alphas.json", "paper/v3/response_paper_project.json"}) {
    const Json answer = fixture(file);
    for (const Json& entry : answer["versions"]) {
      const std::string id = entry["version"]["id"];
      // The group key is the id up to the first '.' found from index 2. For example, "1.21.6"
      // finds the dot at 4 and groups under "1.21", while "1.21" finds none and is its own key.
      groups[id.substr(0, id.find('.', 2))].push_back(id);
    }
  }
  return Json{{"project", {{"id", "paper"}, {"name", "Paper"}}}, {"versions", groups}};
}

// A builds list of the real shape: an alpha build, then the stable build 46
// of 1.21.6 pointing at `url` with `sha256`.
Json paper_builds(const std::string& url, const std::string& sha256) {
  // The alpha build comes first, so the install has to skip past it to reach the stable build.
  Json stable = fixture("paper/v3/projects_paper_1_21_6_builds_46.json");
  stable["downloads"]["server:default"]["url"] = url;
  stable["downloads"]["server:default"]["checksums"]["sha256"] = sha256;
  return Json::array({fixture("paper/v3/projects_paper_1_21_9-rc1_builds_36.json"), stable});
}

// Used to check that the checksum comparison ignores hex case.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class ServerNetworkTest : public ::testing::Test {
 protected:
  test::TestInternet internet;
  testing::TempTree tree;
  const fs::path game = tree.dir("game");
  ServerClientSettings settings{.connect_timeout = 5s, .total_timeout = 20s};

  std::string versions_text(std::string_view platform) {
    auto versions = server_versions(platform, settings);
    // The version list is dumped as a JSON array so whole lists compare as one string.
    return versions ? Json(*versions).dump() : versions.error();
  }
  std::string install(std::string_view server_id) {
    auto installed = server_install(game.string(), server_id, settings);
    return installed ? "ok" : installed.error();
  }
  // Serves `jar` as Paper 1.21.6's stable build with the given checksum.
  void serve_paper(Route jar, std::string sha256, const std::string& path = "/v1/objects/a/paper-1.21.6-46.jar") {
    const std::string url = "https://fill-data.papermc.io" + path;
    internet.route("https://fill.papermc.io/v3/projects/paper/versions/1.21.6/builds",
                   Route::text(paper_builds(url, std::move(sha256)).dump()));
    internet.route(url, std::move(jar));
  }
  std::vector<std::string> server_folder_names(std::string_view id) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(game / "servers" / id)) names.push_back(entry.path().filename());
    return names;
  }
};

TEST_F(ServerNetworkTest, CataloguesOfPaperAndPurpur) {
  internet.route(std::string(kPaperCatalogue), Route::text(paper_project_answer().dump()));
  internet.route(std::string(kPurpurCatalogue),
                 Route::text(R"({"project":"purpur","metadata":{"current":"1.21.8"},)"
                             R"("versions":["1.14.1","1.19.4","1.21.10","1.21.8","1.21"]})"));
  EXPECT_EQ(versions_text("paper"), R"(["1.21.9","1.21.8","1.21.7","1.21.6","1.21.5"])");
  EXPECT_EQ(versions_text("purpur"), R"(["1.21.10","1.21.8","1.21","1.19.4","1.14.1"])");
  // Every request carries the site user agent.
  for (const auto& request : internet.requests()) EXPECT_EQ(request.headers.at("user-agent"), site_user_agent);
  EXPECT_TRUE(std::string_view(site_user_agent).starts_with("Quorvane/1.4.0 (https://"));

  // Platforms without a catalogue give an empty list without any request; the count of 2 shows
  // that.
  for (std::string_view other : {"spigot", "craftbukkit", "Paper", "folia"}) EXPECT_EQ(versions_text(other), "[]");
  EXPECT_EQ(internet.requests().size(), 2u);
}

TEST_F(ServerNetworkTest, CatalogueFailures) {
  const std::string catalogue(kPaperCatalogue);
  settings.catalogue_max_bytes = 1000;
  struct Case {
    Route route;
    std::string expected;
  };
  // big is 1 + 997 + 2 = 1000 bytes, exactly the cap, and parses to [1]. With one more space it is
  // 1001 bytes and refused.
  const std::string big = fmt::format("[{}1]", std::string(997, ' '));
  // Failing statuses and redirects are reported with their reason phrase. A declared length of
  // 1001 is refused before the body is read, and a chunked body is refused once it passes the cap.
  // A non-object answer yields [], and broken JSON reports the parser's error.
  const Case cases[] = {
      {Route::text("{}", 404), "Server catalog returned HTTP 404 Not Found"},
      {Route::text("{}", 599), "Server catalog returned HTTP 599 <unknown status code>"},
      {Route::redirect("https://example.org/paper"), "Server catalog returned HTTP 302 Found"},
      {Route{.body = "{}", .declared_length = 1001}, "Server catalog is too large"},
      {Route{.body = big + " ", .chunked = true}, "Server catalog is too large"},
      {Route{.body = big, .chunked = true}, "[]"},
      {Route::text("{\"versions\": {}"), "EOF while parsing an object at line 1 column 15"},
  };
  for (const auto& [route, expected] : cases) {
    internet.route(catalogue, route);
    EXPECT_EQ(versions_text("paper"), expected);
  }
}

TEST_F(ServerNetworkTest, PaperInstallTakesTheFirstStableBuildVerified) {
  const std::string jar = test::jar_body(250000);
  const std::string digest = net::digest_hex(net::DigestKind::Sha256, jar);
  // The digest is served uppercase and the install still passes.
  serve_paper(Route::text(jar), upper(digest), "/v1/objects/" + digest + "/paper-1.21.6-46.jar");
  EXPECT_EQ(install("paper-1.21.6"), "ok");
  EXPECT_EQ(test::read_file(game / "servers" / "paper-1.21.6" / "server.jar"), jar);
  EXPECT_EQ(server_folder_names("paper-1.21.6"), std::vector<std::string>{"server.jar"});
  EXPECT_EQ(internet.request_count("fill-data.papermc.io", "/v1/objects/" + digest + "/paper-1.21.6-46.jar"), 1u);

  // The second install is refused before any request: the total stays at two, the builds list and
  // the JAR.
  EXPECT_EQ(install("paper-1.21.6"), "Server already installed");
  EXPECT_EQ(internet.requests().size(), 2u);
}

TEST_F(ServerNetworkTest, PurpurInstallGoesStraightToItsDownload) {
  const std::string jar = test::jar_body(100000);
  internet.route("https://api.purpurmc.org/v2/purpur/1.21.8/latest/download", Route::text(jar));
  EXPECT_EQ(install("purpur-1.21.8"), "ok");
  EXPECT_EQ(test::read_file(game / "servers" / "purpur-1.21.8" / "server.jar"), jar);
  // Purpur needs one request, to its latest download URL, with no catalogue or builds lookup.
  ASSERT_EQ(internet.requests().size(), 1u);
  EXPECT_EQ(internet.requests()[0].target, "/v2/purpur/1.21.8/latest/download");
}

TEST_F(ServerNetworkTest, DownloadsThatAreNoServerJarLeaveTheFolderEmpty) {
  settings.jar_max_bytes = 300000;
  const std::string jar = test::jar_body(300000);
  const std::string digest = net::digest_hex(net::DigestKind::Sha256, jar);
  const std::string file = "https://fill-data.papermc.io/v1/objects/a/paper-1.21.6-46.jar";
  auto hop = [](int n) { return "https://api.papermc.io/hop" + std::to_string(n); };
  struct Case {
    std::string name;
    Route jar;
    std::string sha256;
    std::string expected;
  };
  // For "fourth redirect hop" the path is file to hop 1 (301), to hop 2 (302), to hop 3 (303). The
  // 307 toward hop 4 would be the fourth redirect, so it is not followed and is reported.
  const std::vector<Case> cases = {
      {"under the minimum", Route::text(test::jar_body(99999)), net::digest_hex(net::DigestKind::Sha256, test::jar_body(99999)),
       "Downloaded file is not a server JAR"},
      {"no PK signature", Route::text(std::string(200000, 'x')),
       net::digest_hex(net::DigestKind::Sha256, std::string(200000, 'x')), "Downloaded file is not a server JAR"},
      {"declared over the cap", Route{.body = jar, .declared_length = 300001}, digest, "Server JAR is too large"},
      {"streamed over the cap", Route{.body = jar + "j", .chunked = true}, digest, "Server JAR is too large"},
      {"another build's digest", Route::text(jar), std::string(64, '0'), "Server JAR checksum mismatch"},
      {"server error", Route::text("", 500), digest, "Server download failed: HTTP 500 Internal Server Error"},
      {"redirect off the hosts", Route::redirect("https://example.org/paper.jar"), digest,
       "Server download failed: HTTP 302 Found"},
      {"fourth redirect hop", Route::redirect(hop(1), 301), digest, "Server download failed: HTTP 307 Temporary Redirect"},
  };
  internet.route(hop(1), Route::redirect(hop(2), 302));
  internet.route(hop(2), Route::redirect(hop(3), 303));
  internet.route(hop(3), Route::redirect(hop(4), 307));
  internet.route(hop(4), Route::text(jar));
  for (const auto& [name, route, sha256, expected] : cases) {
    serve_paper(route, sha256);
    EXPECT_EQ(install("paper-1.21.6"), expected) << name;
    // Each refused download leaves the server folder empty, with no partial or temporary file.
    EXPECT_TRUE(fs::is_empty(game / "servers" / "paper-1.21.6")) << name;
  }
  // Three hops are followed.
  internet.route(file, Route::redirect(hop(2), 308));
  // The file redirects to hop 2, then hop 3, then hop 4, which is three redirects, and hop 4
  // serves the JAR.
  EXPECT_EQ(install("paper-1.21.6"), "ok");
  EXPECT_EQ(test::read_file(game / "servers" / "paper-1.21.6" / "server.jar"), jar);
}

TEST_F(ServerNetworkTest, BuildListsThatPointElsewhereAreRefusedBeforeAnyDownload) {
  const std::string digest(64, 'a');
  const std::string builds = "https://fill.papermc.io/v3/projects/paper/versions/1.21.6/builds";
  for (const std::string url : {"https://evil.example/paper.jar", "http://fill-data.papermc.io/paper.jar",
                                "https://user@fill-data.papermc.io/paper.jar", "https://api.purpurmc.org/paper.jar"}) {
    // Each builds list names an off-platform host, plain http, user info, or the other platform's
    // host, and each is refused before the JAR is fetched.
    internet.route(builds, Route::text(paper_builds(url, digest).dump()));
    EXPECT_EQ(install("paper-1.21.6"), "Untrusted server download URL") << url;
  }
  internet.route(builds, Route::text("[]"));
  EXPECT_EQ(install("paper-1.21.6"), "No stable Paper build for this Minecraft version");
  internet.route(builds, Route::text("{}", 404));
  EXPECT_EQ(install("paper-1.21.6"), "Server catalog returned HTTP 404 Not Found");
  // Only the builds URL was ever requested, so no download was attempted in any case.
  for (const auto& request : internet.requests()) EXPECT_EQ(request.target, "/v3/projects/paper/versions/1.21.6/builds");
}

}  // namespace
}  // namespace qv
