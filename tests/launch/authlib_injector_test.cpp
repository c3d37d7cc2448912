/*
 * Tests ensure_authlib_injector against a scripted internet. It reads a release document, checks
 * its download URL and SHA-256 checksum, and downloads the agent into the game folder unless a
 * matching file is already there. The fixture serves a 60002-byte agent and counts requests for
 * its path, so each test can tell a download from a reuse. Results collapse to "ok" or the error's
 * display text.
 */
#include "launch/authlib_injector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>

#include "core/json.h"
#include "net/body_parts.h"
#include "temp_tree.h"
#include "test_internet.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::Route;

constexpr const char* kMetadataUrl = "https://authlib-injector.yushi.moe/artifact/latest.json";
constexpr const char* kJarUrl = "https://authlib-injector.yushi.moe/artifact/53/authlib-injector-1.2.5.jar";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::string sha256(std::string_view bytes) { return net::digest_hex(net::DigestKind::Sha256, bytes); }

// A release document shaped as the code reads it: build number, download URL and a sha256 entry
// under checksums.
std::string release(std::string_view url, std::string_view checksum) {
  return Json{{"build_number", 53}, {"download_url", url}, {"checksums", {{"sha256", checksum}}}}.dump();
}

std::string display(const Result<std::string>& result) { return result ? "ok" : result.error().display(); }

class AuthlibInjector : public ::testing::Test {
 protected:
  test::TestInternet internet;
  testing::TempTree tree;
  const fs::path jar = tree.root() / "authlib-injector.jar";
  const std::string agent = std::string("PK") + std::string(60000, 'a');

  GameDir game_dir() const { return *resolve_game_dir(tree.root().string(), false); }
  // Routes both answers. Calling it again replaces them, which the tests rely on between steps.
  void serve(std::string_view checksum) {
    internet.route(kMetadataUrl, Route::text(release(kJarUrl, checksum)));
    internet.route(kJarUrl, Route::text(agent));
  }
  std::size_t jar_requests() const {
    return internet.request_count("authlib-injector.yushi.moe", "/artifact/53/authlib-injector-1.2.5.jar");
  }
};

TEST_F(AuthlibInjector, DownloadsTheVerifiedReleaseThroughAHiddenSiblingAndKeepsAMatchingOne) {
  serve(sha256(agent));
  auto path = ensure_authlib_injector(game_dir());
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_EQ(*path, jar.string());
  EXPECT_TRUE(read_text(jar) == agent);
  // Exactly one entry remains in the folder, so the temporary file written beside the JAR did not
  // stay behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(tree.root()), fs::directory_iterator()), 1);

  // The published checksum in capitals matches the file as it is: no download.
  std::string upper = sha256(agent);
  // Upper-cases the hex digest, since the published checksum must match regardless of case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  serve(upper);
  EXPECT_EQ(display(ensure_authlib_injector(game_dir())), "ok");
  // The JAR is fetched once over both calls, while the release document is fetched on each call.
  EXPECT_EQ(jar_requests(), 1u);
  EXPECT_EQ(internet.request_count("authlib-injector.yushi.moe", "/artifact/latest.json"), 2u);
}

TEST_F(AuthlibInjector, AnOutdatedOrTooSmallJarIsReplaced) {
  // The 60000-byte file is replaced because its digest differs from the release. The 49999-byte
  // file falls below the 50000-byte floor, so it is downloaded over despite a matching digest. The
  // download then fails that digest and the old file is kept.
  for (const std::string& old : {std::string(60000, 'o'), std::string(49999, 'm')}) {
    write_text(jar, old);
    // A small file counts as no release even when its digest is the published one.
    serve(old.size() < 50000 ? sha256(old) : sha256(agent));
    const auto result = ensure_authlib_injector(game_dir());
    if (old.size() < 50000) {
      EXPECT_EQ(display(result), "Launch error: authlib-injector checksum verification failed");
      EXPECT_TRUE(read_text(jar) == old);
    } else {
      EXPECT_EQ(display(result), "ok");
      EXPECT_TRUE(read_text(jar) == agent);
    }
  }
  // One download per iteration.
  EXPECT_EQ(jar_requests(), 2u);
}

TEST_F(AuthlibInjector, RefusesWhatItCannotTrust) {
  struct Case {
    std::string metadata;
    std::string error;
  };
  const std::string checksum = sha256(agent);
  // Refused URLs are: a plain http scheme, a host that only ends with the trusted name, the
  // trusted name inside a longer host, and a missing URL. Checksums of 63 characters or with a
  // non-hex digit are malformed. A well-formed but wrong digest fails only after the download.
  // Cut-off JSON gives a JSON error.
  const std::vector<Case> cases = {
      {release("http://authlib-injector.yushi.moe/a.jar", checksum), "Launch error: Untrusted authlib-injector download URL"},
      {release("https://evilyushi.moe/a.jar", checksum), "Launch error: Untrusted authlib-injector download URL"},
      {release("https://yushi.moe.example.org/a.jar", checksum), "Launch error: Untrusted authlib-injector download URL"},
      {Json{{"checksums", {{"sha256", checksum}}}}.dump(), "Launch error: Untrusted authlib-injector download URL"},
      {release(kJarUrl, checksum.substr(1)), "Launch error: Invalid authlib-injector checksum"},
      {release(kJarUrl, fmt::format("g{}", checksum.substr(1))), "Launch error: Invalid authlib-injector checksum"},
      {release(kJarUrl, sha256("another release")), "Launch error: authlib-injector checksum verification failed"},
      {"{\"download_url\":", "JSON error: "},
  };
  for (const Case& c : cases) {
    internet.route(kMetadataUrl, Route::text(c.metadata));
    internet.route(kJarUrl, Route::text(agent));
    EXPECT_TRUE(display(ensure_authlib_injector(game_dir())).starts_with(c.error)) << c.metadata;
    EXPECT_FALSE(fs::exists(jar));
  }
  // Only the wrong-digest case reaches the JAR; every other case stops before downloading, and
  // none leaves a file.
  EXPECT_EQ(jar_requests(), 1u);
}

TEST_F(AuthlibInjector, AnswersOutsideTheirBoundsFailWithTheirLabel) {
  internet.route(kMetadataUrl, Route::text("", 404));
  EXPECT_EQ(display(ensure_authlib_injector(game_dir())), "Launch error: authlib-injector metadata failed with HTTP 404 Not Found");

  // A body of exactly the cap is read; one byte more is not.
  std::string metadata = release(kJarUrl, sha256(agent));
  // The cap is 262144 bytes, and trailing spaces after the JSON value keep the document valid.
  metadata.resize(262144, ' ');
  internet.route(kMetadataUrl, Route::text(metadata));
  internet.route(kJarUrl, Route::text(agent));
  EXPECT_EQ(display(ensure_authlib_injector(game_dir())), "ok");
  internet.route(kMetadataUrl, Route::text(metadata + " "));
  EXPECT_EQ(display(ensure_authlib_injector(game_dir())), "Launch error: authlib-injector metadata is too large");

  fs::remove(jar);
  internet.route(kMetadataUrl, Route::text(release(kJarUrl, sha256(agent))));
  // A redirect is not followed: its 302 status is reported as a failure.
  internet.route(kJarUrl, Route::redirect("https://example.org/authlib-injector.jar"));
  EXPECT_EQ(display(ensure_authlib_injector(game_dir())), "Launch error: authlib-injector JAR failed with HTTP 302 Found");
  // A declared length of one byte over 32 MiB (33554432) is refused, and nothing is written.
  internet.route(kJarUrl, Route{.declared_length = 33554433});
  EXPECT_EQ(display(ensure_authlib_injector(game_dir())), "Launch error: authlib-injector JAR is too large");
  EXPECT_FALSE(fs::exists(jar));
}

// Neither a folder nor a symlink in the JAR's place is replaced or read through. The linked file
// keeps its text, and the JAR is never requested.
TEST_F(AuthlibInjector, AFolderOrLinkInTheJarsPlaceIsRefusedAndNeverFollowed) {
  serve(sha256(agent));
  fs::create_directory(jar);
  EXPECT_EQ(display(ensure_authlib_injector(game_dir())), "Launch error: authlib-injector path is not a regular file");
  fs::remove(jar);
  const fs::path elsewhere = tree.root() / "elsewhere.jar";
  write_text(elsewhere, "the player's own file");
  fs::create_symlink(elsewhere, jar);
  EXPECT_EQ(display(ensure_authlib_injector(game_dir())), "Launch error: authlib-injector path is not a regular file");
  EXPECT_EQ(read_text(elsewhere), "the player's own file");
  EXPECT_EQ(jar_requests(), 0u);
}

}  // namespace
}  // namespace qv
