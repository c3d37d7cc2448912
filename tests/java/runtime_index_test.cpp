/*
 * Tests three parts of the runtime index code. read_runtime_entry picks a manifest from an index
 * by platform and major. check_runtime_relative_path normalises or refuses manifest paths.
 * fetch_java_runtime_metadata fetches with a size cap and a URL check. The choice tests use
 * recorded index files and small indexes built by entry(); the fetch tests serve bodies from a
 * TestInternet through a real HttpClient.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "java/runtime_index.h"
#include "net/body_parts.h"
#include "test_internet.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

Json read_fixture(const std::string& name) {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/mojang/java-runtime/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// Builds one index entry holding only a version name, a release text and a manifest URL and
// digest; tests erase parts of it to make malformed entries.
Json entry(const std::string& name, const std::string& released, const std::string& sha1) {
  return Json{{"version", {{"name", name}, {"released", released}}},
              {"manifest", {{"url", "https://piston-meta.mojang.com/" + sha1}, {"sha1", sha1}}}};
}

const std::string sha_a(40, 'a');
const std::string sha_b(40, 'b');
const std::string sha_c(40, 'c');

TEST(RuntimeIndex, RealIndexes) {
  const Json index = read_fixture("all.json");
  EXPECT_EQ(read_runtime_entry(index, "linux", 21)->sha1, "06a3884df3d9d4072b9b6df541495d81878ad2de");
  EXPECT_EQ(read_runtime_entry(index, "linux", 17)->sha1, "71651340afda9fe593026fa7c56b1d9e2dbc1292");
  EXPECT_TRUE(read_runtime_entry(index, "windows-x64", 8));
  // A missing major and an unknown platform both give an empty result.
  EXPECT_FALSE(read_runtime_entry(index, "linux", 11));
  EXPECT_FALSE(read_runtime_entry(index, "plan9", 21));
  const auto older = read_runtime_entry(read_fixture("all-2024-05.json"), "linux", 21);
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->sha1.starts_with("8adc688f")) << older->sha1;
  EXPECT_EQ(older->url, "https://piston-meta.mojang.com/v1/packages/" + older->sha1 + "/manifest.json");
}

TEST(RuntimeIndex, ChoiceTable) {
  struct Case {
    const char* what;
    Json platform;
    std::uint32_t major;
    std::optional<std::string> sha1;
  };
  Json no_manifest = entry("21.0.1", "2024", sha_a);
  no_manifest.erase("manifest");
  Json no_name = entry("21.0.1", "2024", sha_a);
  no_name["version"].erase("name");
  Json unreleased = entry("17.0.1", "", sha_c);
  unreleased["version"].erase("released");
  const Case cases[] = {
      {"latest release wins across components",
       {{"a", {entry("17.0.9", "2024-01-16T00:00:00+00:00", sha_a)}},
        {"b", {entry("17.0.8", "2023-10-17T00:00:00+00:00", sha_b)}}},
       17, sha_a},
      {"the same, components the other way round",
       {{"a", {entry("17.0.8", "2023-10-17T00:00:00+00:00", sha_b)}},
        {"b", {entry("17.0.9", "2024-01-16T00:00:00+00:00", sha_a)}}},
       17, sha_a},
      {"a tie goes to the later component key",
       {{"b", {entry("21.0.1", "2024", sha_b)}}, {"a", {entry("21.0.2", "2024", sha_a)}}}, 21, sha_b},
      {"another major without a manifest is skipped", {{"a", {no_manifest, entry("17", "1", sha_a)}}}, 17, sha_a},
      {"the required major without a manifest ends the choice",
       {{"a", {no_manifest}}, {"b", {entry("21", "9", sha_a)}}}, 21, std::nullopt},
      {"no version name anywhere ends the choice", {{"a", {entry("17", "1", sha_a)}}, {"b", {no_name}}}, 17,
       std::nullopt},
      {"a component that is not an array ends the choice", {{"a", {entry("17", "1", sha_a)}}, {"b", 3}}, 17,
       std::nullopt},
      {"old version names", {{"a", {entry("8u51", "1", sha_a), entry("1.8.0_51", "2", sha_b)}}}, 8, sha_b},
      {"capital digests are read in lower case", {{"a", {entry("17", "1", std::string(40, 'C'))}}}, 17, sha_c},
      {"a malformed digest is skipped", {{"a", {entry("17", "2", "abc"), entry("17", "1", sha_a)}}}, 17, sha_a},
      {"an entry without a release text wins only alone", {{"a", {entry("17", "1", sha_a), unreleased}}}, 17, sha_a},
  };
  for (const Case& c : cases) {
    const Json index{{"linux", c.platform}};
    const auto chosen = read_runtime_entry(index, "linux", c.major);
    EXPECT_EQ(chosen ? std::optional(chosen->sha1) : std::nullopt, c.sha1) << c.what;
  }
}

TEST(RuntimeIndex, RelativePaths) {
  const std::pair<std::string, std::string> cases[] = {
      {"bin/java", "bin/java"},
      {"a/./b", "a/b"},
      {"a//b", "a/b"},
      {"lib/server/libjvm.so", "lib/server/libjvm.so"},
      {"bin\\java.exe", "Download error: Java runtime manifest contains an invalid path"},
      {"", "Download error: Java runtime manifest contains an invalid path"},
      {std::string(4097, 'a'), "Download error: Java runtime manifest contains an invalid path"},
      {"a\nb", "Download error: Java runtime manifest contains an invalid path"},
      {"a\xc2\x85" "b", "Download error: Java runtime manifest contains an invalid path"},
      {"/bin/java", "Download error: Java runtime manifest contains an unsafe path"},
      {"C:/x", "Download error: Java runtime manifest contains an unsafe path"},
      {"../x", "Download error: Java runtime manifest contains an unsafe path"},
      {"a/../b", "Download error: Java runtime manifest contains an unsafe path"},
      {"./a", "Download error: Java runtime manifest contains an unsafe path"},
  };
  for (const auto& [text, answer] : cases) {
    const auto path = check_runtime_relative_path(text);
    // Only the first 20 characters go into a failure message, which keeps the 4097-character case
    // short.
    EXPECT_EQ(path ? path->text() : path.error().display(), answer) << text.substr(0, 20);
  }
}

class RuntimeMetadataFetch : public testing::Test {
 protected:
  static constexpr const char* url = "https://piston-meta.mojang.com/v1/packages/x/manifest.json";
  test::TestInternet internet;
  net::HttpClient client{net::ClientConfig{.user_agent = "Quorvane/1.2.0",
                                           .connect_timeout = 5s,
                                           .total_timeout = 20s,
                                           .follow_redirect = {}}};

  std::string fetch(std::uint64_t cap, const std::string& target = url) {
    auto bytes = fetch_java_runtime_metadata(target, cap, client);
    return bytes ? *bytes : bytes.error().display();
  }
};

TEST_F(RuntimeMetadataFetch, CapsAndStatuses) {
  // A 10-byte body passes a cap of 10 and fails a cap of 9. With a declared length it is refused
  // up front ("too large"); chunked, it is refused while reading ("exceeded its size limit").
  internet.route(url, test::Route::text("0123456789"));
  EXPECT_EQ(fetch(10), "0123456789");
  EXPECT_EQ(fetch(9), "Download error: Java runtime metadata is too large");
  internet.route(url, test::Route{.body = "0123456789", .chunked = true});
  EXPECT_EQ(fetch(10), "0123456789");
  EXPECT_EQ(fetch(9), "Download error: Java runtime metadata exceeded its size limit");
  internet.route(url, test::Route::text("missing", 404));
  EXPECT_EQ(fetch(100),
            "Network error: HTTP status client error (404 Not Found) for url (https://piston-meta.mojang.com/v1/packages/"
            "x/manifest.json)");
}

TEST_F(RuntimeMetadataFetch, UntrustedAddressesAreNeverRequested) {
  // Plain http, a non-default port, another host, a user part and unparsable text are all refused
  // before any request is made.
  for (const char* target : {"http://piston-meta.mojang.com/a", "https://piston-meta.mojang.com:8443/a",
                             "https://evil.example/a", "https://user@piston-data.mojang.com/a", "not a url"}) {
    EXPECT_EQ(fetch(100, target), "Download error: Java runtime URL is not trusted") << target;
  }
  EXPECT_TRUE(internet.requests().empty());
}

}  // namespace
}  // namespace qv
