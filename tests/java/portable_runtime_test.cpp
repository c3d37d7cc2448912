/*
 * Tests ensure_portable_java end to end against a fake download service. FakeRuntimeService builds
 * a manifest of files, directories and links. Its serve() routes each file body, the manifest, and
 * a copy of the recorded index whose first Linux java-runtime-delta entry points at that manifest.
 * The PortableJava fixture keeps every Java of the machine out of the search, so each call must
 * install into game/.quorvane/java/java-21 and report progress to a recording sink. Tests change
 * the service before serve(), call ensure(), then check the returned path or error text, what is
 * left under the base folder, the requests made and the events sent.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>
#include <fstream>
#include <cctype>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "fake_java.h"
#include "java/portable_runtime.h"
#include "java/runtime_index.h"
#include "net/body_parts.h"
#include "test_internet.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

// Collects progress events from whichever thread emits them; every event must carry the one event
// name the installer uses.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(name, "java-runtime-progress");
    events_.push_back(payload);
  }
  // Returns a copy taken under the lock, so a test can read it while another thread may still be
  // emitting.
  std::vector<Json> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Json> events_;
};

Json read_fixture(const std::string& name) {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/mojang/java-runtime/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

std::string sha1(std::string_view bytes) { return net::digest_hex(net::DigestKind::Sha1, bytes); }

// The body of the fake java; its length is part of the expected download totals below.
const std::string java_script = "#!/bin/sh\necho 'openjdk version \"21.0.3\" 2024-04-16' >&2\n";

// A small runtime in the shapes of Mojang's real index and manifest, served by
// the test internet. Tests change `files` (and the routes) before serve().
struct FakeRuntimeService {
  test::TestInternet& internet;
  Json files = Json::object();
  std::map<std::string, std::string> bodies;  // manifest key -> served bytes
  std::set<std::string> chunked;              // keys served without a declared length

  explicit FakeRuntimeService(test::TestInternet& net) : internet(net) {
    add_directory("bin");
    add_file("bin/java", java_script, true);
    add_file("legal/java.base/LICENSE", "licence text\n");
    add_link("legal/java.desktop/LICENSE", "../java.base/LICENSE");
    // The 3000-byte modules file is the entry the fault cases below alter.
    add_file("lib/modules", std::string(3000, 'm'));
    // An empty file still goes through the size and digest checks; the test below confirms it
    // lands with size 0.
    add_file("release", "");
  }

  // Builds the object URL from the digest and the last path part, e.g. key "lib/modules" with
  // digest d gives .../v1/objects/d/modules. For a key without a slash, rfind gives npos, npos + 1
  // wraps to 0, and the whole key is used.
  static std::string file_url(const std::string& key, const std::string& digest) {
    return "https://piston-data.mojang.com/v1/objects/" + digest + "/" + key.substr(key.rfind('/') + 1);
  }

  void add_directory(const std::string& key) { files[key] = {{"type", "directory"}}; }
  void add_link(const std::string& key, const std::string& target) {
    files[key] = {{"type", "link"}, {"target", target}};
  }
  void add_file(const std::string& key, const std::string& body, bool executable = false) {
    const std::string digest = sha1(body);
    // Each file also lists an lzma download whose digest and size don't match the body; only raw
    // URLs are routed, so a successful install shows the raw download is the one fetched.
    files[key] = {{"downloads",
                   {{"lzma", {{"sha1", std::string(40, '0')}, {"size", 1}, {"url", file_url(key, std::string(40, '0'))}}},
                    {"raw", {{"sha1", digest}, {"size", body.size()}, {"url", file_url(key, digest)}}}}},
                  {"executable", executable},
                  {"type", "file"}};
    // Adding an existing key again, as the failing-java case does with bin/java, replaces both its
    // manifest entry and its served body.
    bodies[key] = body;
  }

  // Routes every file, the manifest and the real index with our manifest in
  // place of the Linux Java 21 entry.
  void serve() {
    // URLs and the chunked flag are read here at serve time, so changes made before serve() take
    // effect; chunked keys are served without a declared length.
    for (const auto& [key, body] : bodies) {
      internet.route(files[key]["downloads"]["raw"]["url"].get<std::string>(),
                     test::Route{.body = body, .chunked = chunked.contains(key)});
    }
    const std::string manifest = Json{{"files", files}}.dump();
    // The manifest is served under its own SHA-1, and the index entry gets that same digest and
    // its size, so it matches what the index declares.
    const std::string digest = sha1(manifest);
    const std::string manifest_url = "https://piston-meta.mojang.com/v1/packages/" + digest + "/manifest.json";
    internet.route(manifest_url, test::Route::text(manifest));
    Json index = read_fixture("all-2024-05.json");
    index["linux"]["java-runtime-delta"][0]["manifest"] = {{"sha1", digest}, {"size", manifest.size()}, {"url", manifest_url}};
    internet.route(std::string(java_runtime_index_url), test::Route::text(index.dump()));
  }
};

class PortableJava : public testing::Test {
 protected:
  TempDir temp;
  std::filesystem::path game = temp.path() / "game";
  std::filesystem::path base = game / ".quorvane" / "java";
  test::TestInternet internet;
  FakeRuntimeService service{internet};
  RecordingSink events;
  // Built once per test by an immediately invoked lambda; tests may still change fields such as
  // links_as_symlinks or vendor_folders before calling ensure().
  PortableJavaSetup setup = [] {
    PortableJavaSetup s = PortableJavaSetup::for_platform(Platform::linux());
    // No Java of the machine takes part: every call goes to the portable runtime.
    s.search.vendor_folders.clear();
    s.search.getenv = [](const char*) { return std::optional<std::string>(); };
    s.search.probe_timeout = 5s;
    s.client.connect_timeout = 5s;
    s.client.total_timeout = 20s;
    return s;
  }();

  void SetUp() override { std::filesystem::create_directories(game); }

  // Folds both outcomes into one string, the Java path or the error's display text, so each test
  // compares a single value.
  std::string ensure(std::uint32_t major = 21) {
    auto java = ensure_portable_java(events, game, major, setup);
    return java ? *java : java.error().display();
  }

  // Sorted so comparisons with an expected list don't depend on directory order.
  std::vector<std::string> base_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(base)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(PortableJava, InstallsVerifiedRuntimeWithLinksAndModes) {
  // A digest in capital letters is the same digest.
  auto& digest = service.files["lib/modules"]["downloads"]["raw"]["sha1"];
  std::string upper = digest.get<std::string>();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  digest = upper;
  service.serve();
  const std::string java = (base / "java-21" / "bin" / "java").string();
  ASSERT_EQ(ensure(), java);

  const auto runtime = base / "java-21";
  EXPECT_EQ(base_entries(), std::vector<std::string>{"java-21"});
  struct stat info{};
  ASSERT_EQ(::stat(java.c_str(), &info), 0);
  // Masking with 07777 drops the file-type bits: the executable entry gets 0755, the other files
  // 0644.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((runtime / "lib" / "modules").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(info.st_size, 3000);
  ASSERT_EQ(::stat((runtime / "release").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  const auto link = runtime / "legal" / "java.desktop" / "LICENSE";
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "../java.base/LICENSE");
  std::ifstream licence(link);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(licence), {}), "licence text\n");

  const auto sent = events.events();
  ASSERT_GE(sent.size(), 2u);
  // The total is the sum of raw sizes: the script, 13 bytes of "licence text\n", 3000 for modules
  // and 0 for release; the directory and the link add nothing.
  const std::uint64_t total = java_script.size() + 13 + 3000;
  EXPECT_EQ(sent.front(), (Json{{"downloaded", 0}, {"total", 0}, {"percent", 0}, {"file", "Получение списка файлов Java"}}));
  EXPECT_EQ(sent.back(), (Json{{"downloaded", total}, {"total", total}, {"percent", 100}, {"file", "Java готова"}}));
  // One event per verified file, in key order, between the two.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[1]["file"], "bin/java");
  EXPECT_EQ(sent[2]["file"], "legal/java.base/LICENSE");
  EXPECT_EQ(sent[3]["file"], "lib/modules");
  EXPECT_EQ(sent[4]["file"], "release");
  // release is the last file and adds zero bytes, so its event already shows the full total.
  EXPECT_EQ(sent[4]["downloaded"], total);

  // In place: the next call answers from the probe alone.
  const auto requests = internet.requests().size();
  EXPECT_EQ(ensure(), java);
  EXPECT_EQ(internet.requests().size(), requests);
  EXPECT_EQ(events.events().size(), 6u);
}

// Each case builds its own TestInternet and service, changes one thing, serves it, and expects a
// fixed error text and an empty base folder.
TEST_F(PortableJava, EveryFaultIsRefusedWithNothingLeftBehind) {
  struct Case {
    const char* what;
    std::function<void(FakeRuntimeService&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"wrong digest",
       [](FakeRuntimeService& s) {
         s.files["lib/modules"]["downloads"]["raw"]["sha1"] = std::string(40, 'A');
       },
       "Download error: Java runtime file failed integrity verification: lib/modules"},
      {"declared size differs",
       [](FakeRuntimeService& s) { s.files["lib/modules"]["downloads"]["raw"]["size"] = 2999; },
       "Download error: Java runtime file has an unexpected size: lib/modules"},
      {"longer body than its size",
       [](FakeRuntimeService& s) {
         // The body is 3000 bytes but declares 2999 and is chunked, so no length header shows the
         // mismatch; the error comes while reading, unlike the unchunked case above.
         s.files["lib/modules"]["downloads"]["raw"]["size"] = 2999;
         s.chunked.insert("lib/modules");
       },
       "Download error: Java runtime file exceeded its size limit: lib/modules"},
      {"shorter body than its size",
       [](FakeRuntimeService& s) {
         // One byte short of the declared 3001, so the body stays under the limit and only the
         // digest check catches it.
         s.files["lib/modules"]["downloads"]["raw"]["size"] = 3001;
         s.chunked.insert("lib/modules");
       },
       "Download error: Java runtime file failed integrity verification: lib/modules"},
      {"link target escapes", [](FakeRuntimeService& s) { s.add_link("legal/x", "../../../../etc/passwd"); },
       "Download error: Java runtime contains an unsupported symbolic link"},
      {"absolute link target", [](FakeRuntimeService& s) { s.add_link("legal/x", "/etc/passwd"); },
       "Download error: Java runtime contains an unsupported symbolic link"},
      {"link climbing back through a name", [](FakeRuntimeService& s) { s.add_link("legal/x", "../bin/../../.."); },
       "Download error: Java runtime contains an unsupported symbolic link"},
      {"file path climbs out", [](FakeRuntimeService& s) { s.add_file("../../escaped", "x"); },
       "Download error: Java runtime manifest contains an unsafe path"},
      {"file path through a link",
       [](FakeRuntimeService& s) {
         // The file is placed under the link "a"; the error comes from the operating system as
         // ENOTDIR rather than from a manifest check.
         s.add_link("a", "legal");
         s.add_file("a/x", "x");
       },
       "IO error: Not a directory (os error 20)"},
      {"file on another host",
       [](FakeRuntimeService& s) {
         s.files["lib/modules"]["downloads"]["raw"]["url"] = "https://evil.example/v1/objects/x/modules";
       },
       "Download error: Java runtime file failed validation"},
      {"unknown entry type", [](FakeRuntimeService& s) { s.files["zzz"] = {{"type", "pipe"}}; },
       "Download error: Java runtime contains an unknown entry type"},
      {"a java that does not answer",
       [](FakeRuntimeService& s) { s.add_file("bin/java", "#!/bin/sh\nexit 1\n", true); },
       "Java not found: Скачанная Java не прошла проверку запуска"},
  };
  for (const Case& c : cases) {
    test::TestInternet net;
    FakeRuntimeService faulty(net);
    c.change(faulty);
    faulty.serve();
    EXPECT_EQ(ensure(), c.error) << c.what;
    // After every failure the base folder is left with no entries at all.
    EXPECT_EQ(base_entries(), std::vector<std::string>{}) << c.what;
  }
  EXPECT_TRUE(events.events().size() > 0);
}

TEST_F(PortableJava, ManifestChecksBeforeAnythingIsWritten) {
  // Two bad entries, the later key first in the document: the plan visits keys in order.
  service.files["lib/zz-huge"] = {
      {"type", "file"}, {"downloads", {{"raw", {{"sha1", std::string(40, 'a')}, {"size", 536870913}, {"url", "x"}}}}}};
  service.files["lib/aa-nosize"] = {{"type", "file"}, {"downloads", {{"raw", {{"sha1", std::string(40, 'a')}}}}}};
  service.serve();
  // lib/aa-nosize sorts before lib/zz-huge, so the missing size is reported although zz-huge was
  // added first.
  EXPECT_EQ(ensure(), "Download error: Java runtime file has no size");
  service.files.erase("lib/zz-huge");
  service.files.erase("lib/aa-nosize");

  // 536870913 is one byte over 512 MiB (536870912), so a single file of that size is refused.
  service.files["lib/huge"] = {{"type", "file"},
                               {"downloads", {{"raw", {{"sha1", std::string(40, 'a')}, {"size", 536870913}, {"url", "x"}}}}}};
  service.serve();
  EXPECT_EQ(ensure(), "Download error: Java runtime contains an oversized file");
  service.files.erase("lib/huge");
  service.files["lib/nosize"] = {{"type", "file"}, {"downloads", {{"raw", {{"sha1", std::string(40, 'a')}}}}}};
  service.serve();
  EXPECT_EQ(ensure(), "Download error: Java runtime file has no size");
  service.files.erase("lib/nosize");
  // Four files of exactly 512 MiB each pass the per-file limit, but together they make 2 GiB,
  // which is over the total allowance.
  for (int i = 0; i < 4; ++i) {
    service.files["lib/big" + std::to_string(i)] = {
        {"type", "file"}, {"downloads", {{"raw", {{"sha1", std::string(40, 'a')}, {"size", 536870912}, {"url", "x"}}}}}};
  }
  service.serve();
  EXPECT_EQ(ensure(), "Download error: Java runtime exceeds the allowed size");
  service.files = Json::object();
  service.bodies.clear();
  // 20,001 entries, all directories, are refused, so directories count toward the entry limit.
  for (int i = 0; i < 20'001; ++i) service.files[fmt::format("d{}", i)] = {{"type", "directory"}};
  service.serve();
  EXPECT_EQ(ensure(), "Download error: Java runtime contains too many files");
  // None of these manifest refusals wrote anything under the base folder.
  EXPECT_EQ(base_entries(), std::vector<std::string>{});
  // Major 99 has no entry in the index.
  EXPECT_EQ(ensure(99), "Java not found: Mojang не предоставляет Java 99 для этого компьютера");
}

TEST_F(PortableJava, WhereLinksAreNotSupportedALinkEntryFailsTheInstall) {
  service.serve();
  // Set after serve(); only the installer's handling of link entries changes.
  setup.links_as_symlinks = false;
  EXPECT_EQ(ensure(), "Download error: Java runtime contains an unsupported symbolic link");
  EXPECT_EQ(base_entries(), std::vector<std::string>{});
  // The files that sort before the link were fetched first.
  EXPECT_EQ(internet.request_count("piston-data.mojang.com", "/v1/objects/" + sha1(java_script) + "/java"), 1u);
}

TEST_F(PortableJava, RuntimeFolderThatIsALinkIsLeftAlone) {
  service.serve();
  std::filesystem::create_directories(base);
  const auto elsewhere = temp.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep") << "mine";
  // base/java-21 is a link to a folder holding a file the test owns; the install must refuse and
  // keep both the link and that file.
  std::filesystem::create_directory_symlink(elsewhere, base / "java-21");
  EXPECT_EQ(ensure(), "Storage error: Portable Java directory is not a regular directory");
  EXPECT_EQ(base_entries(), std::vector<std::string>{"java-21"});
  EXPECT_TRUE(std::filesystem::is_symlink(base / "java-21"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "keep"));
}

TEST_F(PortableJava, WrongVersionInTheRuntimeFolderIsReplaced) {
  service.serve();
  // A java reporting 17 in the java-21 folder fails the probe; the whole folder is replaced, so
  // the stray file goes with it.
  testing_support::write_fake_java(base / "java-21" / "bin" / "java", testing_support::openjdk_line("17.0.2"));
  std::ofstream(base / "java-21" / "stale") << "old";
  ASSERT_EQ(ensure(), (base / "java-21" / "bin" / "java").string());
  EXPECT_FALSE(std::filesystem::exists(base / "java-21" / "stale"));
  EXPECT_EQ(base_entries(), std::vector<std::string>{"java-21"});
}

TEST_F(PortableJava, InstalledJavaOfTheMajorIsUsedWithoutCreatingAnything) {
  // A Java 21 in a vendor folder is chosen, so no .quorvane folder is made and no request goes
  // out.
  testing_support::write_fake_java(temp.path() / "jvm" / "jdk-21" / "bin" / "java",
                                   testing_support::openjdk_line("21.0.1"));
  setup.search.vendor_folders = {temp.path() / "jvm"};
  EXPECT_EQ(ensure(), (temp.path() / "jvm" / "jdk-21" / "bin" / "java").string());
  EXPECT_FALSE(std::filesystem::exists(game / ".quorvane"));
  EXPECT_TRUE(internet.requests().empty());
}

TEST_F(PortableJava, TwoInstallsOfOneRuntimeDoNotRunSideBySide) {
  service.serve();
  std::filesystem::create_directories(base);
  std::string first, second;
  std::thread a([&] { first = ensure(); });
  std::thread b([&] { second = ensure(); });
  a.join();
  b.join();
  const std::string java = (base / "java-21" / "bin" / "java").string();
  EXPECT_EQ(first, java);
  EXPECT_EQ(second, java);
  // A single request for bin/java shows the two installs did not both download; the second ends
  // with the same path.
  EXPECT_EQ(internet.request_count("piston-data.mojang.com", "/v1/objects/" + sha1(java_script) + "/java"), 1u);
  EXPECT_EQ(base_entries(), std::vector<std::string>{"java-21"});
}

// With marks every 524288 bytes, 1,500,000 bytes pass 524,288 and 1,048,576 but not 1,572,864.
// That gives two progress events, then one for the verified file. Counts start after bin/java,
// which sorts first, so each is offset by the script's length.
TEST_F(PortableJava, ProgressOfALargeFileEveryHalfMebibyte) {
  service.files = Json::object();
  service.bodies.clear();
  service.add_file("bin/java", java_script, true);
  service.add_file("lib/modules", std::string(1'500'000, 'x'));
  service.serve();
  ASSERT_EQ(ensure(), (base / "java-21" / "bin" / "java").string());
  const auto sent = events.events();
  std::vector<std::uint64_t> during;
  for (const Json& event : sent) {
    if (event["file"] == "lib/modules") during.push_back(event["downloaded"].get<std::uint64_t>());
  }
  const std::uint64_t start = java_script.size();
  ASSERT_EQ(during.size(), 3u) << "two marks passed, then the verified file";
  // GE because an event is sent once a chunk has passed the mark, not at the exact byte.
  EXPECT_GE(during[0], start + 524288);
  EXPECT_GE(during[1], during[0] + 524288);
  EXPECT_EQ(during[2], start + 1'500'000);
  EXPECT_EQ(sent.back()["percent"], 100);
}

}  // namespace
}  // namespace qv
