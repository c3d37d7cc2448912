/*
 * Tests how request paths map to embedded page files and their content types, how the content
 * policy carries a hash for each module script, how the script hash treats line ends, and which
 * navigation URIs count as the app's own.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/app_config.h"
#include "shell/main_window.h"
#include "shell/page_files.h"

namespace qv::shell {
namespace {

// An exact key comes first, then the path plus ".html", then the folder's "/index.html", and
// otherwise "/index.html". A leading slash is added when absent, and a path that climbs above the
// root falls back to "/index.html".
TEST(PageKey, FallsBackThroughHtmlAndFolderIndexToThePage) {
  const std::set<std::string> files = {"/index.html", "/js/app.js", "/about.html", "/docs/index.html",
                                        "/assets/fonts/a b.woff2"};
  auto exists = [&](const std::string& key) { return files.contains(key); };
  struct Case {
    std::string path;
    std::string key;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "/index.html"},
           {"/", "/index.html"},
           {"/js/app.js", "/js/app.js"},
           {"js/app.js", "/js/app.js"},
           {"/about", "/about.html"},
           {"/docs", "/docs/index.html"},
           {"/docs/", "/docs/index.html"},
           {"/assets/fonts/a b.woff2", "/assets/fonts/a b.woff2"},
           {"/missing", "/index.html"},
           {"/js/../../etc/passwd", "/index.html"},
       })
    EXPECT_EQ(resolve_page_key(c.path, exists), c.key) << c.path;
}

TEST(PageKey, ContentTypesMatchWhatTheWebViewNeeds) {
  EXPECT_EQ(page_content_type("/js/app.js"), "text/javascript");  // module scripts refuse other types
  EXPECT_EQ(page_content_type("/index.html"), "text/html");
  EXPECT_EQ(page_content_type("/styles/main.css"), "text/css");
  EXPECT_EQ(page_content_type("/assets/icons/launch.svg"), "image/svg+xml");
  EXPECT_EQ(page_content_type("/assets/fonts/x.woff2"), "font/woff2");
  // Known extensions map to fixed types; a name with no known extension gets
  // application/octet-stream.
  EXPECT_EQ(page_content_type("/assets/fonts/OFL.txt"), "text/plain");
  EXPECT_EQ(page_content_type("/blob"), "application/octet-stream");
}

TEST(EmbeddedPage, HoldsTheIndexAndEveryModuleGetsAPolicyHash) {
  // Built from the embedded files; each "/js/" module's hash must appear as 'sha256-…' in the
  // content policy.
  auto config = build_app_config(embedded_page_files());
  ASSERT_TRUE(config) << config.error().display();
  auto index = read_page_file(config->page_files, "/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<html"), std::string::npos);
  auto modules = page_file_keys(config->page_files, "/js/");
  ASSERT_FALSE(modules.empty());
  for (const auto& key : modules) {
    auto text = read_page_file(config->page_files, key);
    ASSERT_TRUE(text) << key;
    EXPECT_NE(config->content_policy.find("'sha256-" + script_hash(*text) + "'"), std::string::npos) << key;
  }
}

TEST(ContentPolicy, KeepsScriptsOnTheAppOrigin) {
  // With no hashes, scripts and all other content come only from the app origin, inline styles are
  // allowed, eval never appears, and fetches may also go to the Modrinth API.
  std::string policy = content_policy({});
  EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' "));
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(policy.find("connect-src 'self' https://api.modrinth.com"), std::string::npos);
}

TEST(ScriptHash, ReadsCrLfAsLf) {
  // printf 'a\nb\n' | sha256sum | xxd -r -p | base64
  EXPECT_EQ(script_hash("a\nb\n"), "kRFp3arxRq/1OfWMJsSJrzuJLf8P4oPBwmTGWuWqWaI=");
  // CRLF is read as LF before hashing, but a lone CR is kept, so that hash differs.
  EXPECT_EQ(script_hash("a\r\nb\r\n"), script_hash("a\nb\n"));
  EXPECT_NE(script_hash("a\rb\n"), script_hash("a\nb\n"));
}

TEST(Navigation, OnlyTheAppOriginIsAllowed) {
  // The scheme must be quorvane and the host exactly localhost; "localhost.evil" is rejected.
  EXPECT_TRUE(is_app_uri("quorvane://localhost/index.html"));
  EXPECT_TRUE(is_app_uri("quorvane://localhost"));
  EXPECT_FALSE(is_app_uri("quorvane://localhost.evil/index.html"));
  EXPECT_FALSE(is_app_uri("file:///home/player/mod.jar"));
  EXPECT_FALSE(is_app_uri("https://example.com/"));
  EXPECT_FALSE(is_app_uri("about:blank"));
}

}  // namespace
}  // namespace qv::shell
