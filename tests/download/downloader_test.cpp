/*
 * Drives download_files against the in-process test internet and a per-process temporary game
 * directory, checking the downloaded bytes, the download-progress events the recording sink keeps,
 * and what is left on disk. Each test serves bodies through served(), builds DownloadJob values of
 * URL, game-relative target and optional SHA-1, and calls run(), which builds a fresh HTTP client
 * and DownloadContext for that batch. The cases cover cold and warm installs, digest handling,
 * failures that must keep the old file, non-regular targets and linked parents, which failure wins
 * among concurrent jobs, cleanup after a dead process, and a target written by someone else
 * mid-download.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <thread>

#include "download/downloader.h"
#include "fs/game_dir.h"
#include "net/body_parts.h"
#include "net/redirect_policies.h"
#include "recording_sink.h"
#include "test_internet.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using test::Route;

// Hex SHA-1 of the bytes, in the same form the jobs and the error messages carry.
std::string sha1_of(std::string_view bytes) { return net::digest_hex(net::DigestKind::Sha1, bytes); }

// A file that cannot be opened yields an empty string rather than an error.
std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates any missing parent folders first, then overwrites the file with the bytes.
void write_file(const stdfs::path& path, std::string_view bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The cast to unsigned char keeps toupper defined for bytes above 127.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The parse result is dereferenced unchecked, so only text known to parse belongs here.
RelativePath relative(std::string_view text) { return *RelativePath::parse(text); }

class DownloaderTest : public ::testing::Test {
 protected:
  test::TestInternet internet;
  // The process id keeps concurrent test processes in separate folders, and TearDown removes the
  // whole folder.
  stdfs::path dir = stdfs::temp_directory_path() / ("qv-downloader-" + std::to_string(::getpid()));
  test::RecordingSink events;
  std::optional<GameDir> game_dir;

  void SetUp() override { game_dir = *resolve_game_dir(dir.string(), true); }
  void TearDown() override { stdfs::remove_all(dir); }

  Result<void> run(const std::vector<DownloadJob>& jobs) {
    // A new client per call, with short timeouts and the trusted redirect policy, so a redirect to
    // a host outside that policy is refused as in the failure cases below.
    const net::HttpClient client(net::ClientConfig{
        .user_agent = "Ferrowick/1.0", .connect_timeout = 2s, .total_timeout = 5s,
        .follow_redirect = net::trusted_download_redirect});
    // The context is given the job count up front; it appears as files_total in every progress
    // event.
    DownloadContext context(client, *game_dir, events, jobs.size());
    return download_files(jobs, context);
  }

  // Serves `body` at a libraries-host path and gives the job for it.
  DownloadJob served(const std::string& name, const std::string& body, Route route = {}) {
    // Each served file sits on the libraries host over https and lands under sub/ with its body's
    // SHA-1, so a job passes the URL check unless a test changes it.
    const std::string url = "https://libraries.minecraft.net/" + name;
    // The caller's route keeps its other settings, such as delays or chunking; only its body is
    // replaced.
    route.body = body;
    internet.route(url, route);
    return {url, relative("sub/" + name), sha1_of(body)};
  }

  // Targets are read through the plain test folder path, not through game_dir.
  stdfs::path path_of(const DownloadJob& job) const { return dir / job.target.text(); }

  // Nothing but the targets: no hidden temporary file stays behind.
  std::vector<std::string> hidden_files() const {
    std::vector<std::string> hidden;
    // Any entry whose name starts with a dot counts, folders included.
    for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with(".")) hidden.push_back(entry.path().string());
    }
    return hidden;
  }
};

TEST_F(DownloaderTest, ColdThenWarmInstall) {
  std::vector<DownloadJob> jobs;
  // Thirty files whose lengths run from 1000 to 1029, so each body and digest differs.
  for (int i = 0; i < 30; ++i) jobs.push_back(served(fmt::format("f{}", i), std::string(1000 + i, char('a' + i % 26))));
  ASSERT_TRUE(run(jobs));

  auto progress = events.payloads("download-progress");
  // One event per job, with files_done rising by one per event from 1 to 30.
  ASSERT_EQ(progress.size(), jobs.size());
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i]["files_done"], i + 1);
    EXPECT_EQ(progress[i]["files_total"], jobs.size());
    EXPECT_EQ(progress[i]["status"], "downloading");
    EXPECT_EQ(progress[i]["speed_kbps"], 0.0);
    // With a declared length, downloaded equals total by the time a file's event is sent.
    EXPECT_EQ(progress[i]["downloaded"], progress[i]["total"]);
  }
  // The payload keeps insertion order, and file must be its first field.
  EXPECT_EQ(progress[0].begin().key(), "file");
  for (const auto& job : jobs) EXPECT_EQ(sha1_of(read_file(path_of(job))), job.sha1);
  EXPECT_TRUE(hidden_files().empty());

  // The second run must verify every file on disk by digest and send no request at all.
  const auto requests_before = internet.requests().size();
  events.clear();
  // An untrusted URL does not matter for a file already in place.
  jobs[0].url = "https://example.com/f0";
  ASSERT_TRUE(run(jobs));
  EXPECT_EQ(internet.requests().size(), requests_before);
  progress = events.payloads("download-progress");
  ASSERT_EQ(progress.size(), jobs.size());
  for (const auto& payload : progress) {
    // Present, matching files report verified instead of downloading.
    EXPECT_EQ(payload["status"], "verified");
    EXPECT_EQ(payload["downloaded"], payload["total"]);
  }
}

TEST_F(DownloaderTest, DigestCaseJobsWithoutDigestAndUndeclaredLength) {
  const std::string body = "new body";
  // Digests compare without regard to case, so a present file matches an upper-case one.
  DownloadJob upper_case = served("upper", body);
  // The file with the same body is written beforehand, so this job is settled by the local file
  // and /upper is never requested.
  upper_case.sha1 = upper(*upper_case.sha1);
  write_file(path_of(upper_case), body);
  DownloadJob without_sha1 = served("plain", body);
  // With no digest a present file cannot be verified, so the old body is replaced by a fresh
  // download.
  without_sha1.sha1.reset();
  write_file(path_of(without_sha1), "old body");
  // A chunked reply declares no length, so its total is reported as 0 while the whole body still
  // arrives and matches the upper-case digest.
  DownloadJob chunked = served("chunked", body, Route{.chunked = true});
  chunked.sha1 = upper(*chunked.sha1);

  auto result = run({upper_case, without_sha1, chunked});
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(read_file(path_of(without_sha1)), body);
  EXPECT_EQ(read_file(path_of(chunked)), body);
  EXPECT_EQ(internet.request_count("libraries.minecraft.net", "/upper"), 0u);
  // Keeps the last event per file field, which here is the bare name without sub/.
  std::map<std::string, std::pair<std::string, std::uint64_t>> seen;  // file: status, total
  for (const auto& payload : events.payloads("download-progress")) {
    seen[payload["file"]] = {payload["status"], payload["total"]};
  }
  EXPECT_EQ(seen["upper"], std::make_pair(std::string("verified"), std::uint64_t(body.size())));
  EXPECT_EQ(seen["plain"], std::make_pair(std::string("downloading"), std::uint64_t(body.size())));
  EXPECT_EQ(seen["chunked"], std::make_pair(std::string("downloading"), std::uint64_t(0)));
}

TEST_F(DownloaderTest, FailuresLeaveNoPartialFile) {
  const std::string old_body = "old contents";
  // The untrusted host really serves content, so the redirect case fails on the redirect policy
  // rather than on a missing route.
  internet.route("https://evil.example.com/x", Route::text("evil"));
  struct Case {
    const char* name;
    Route route;
    std::string url_override;  // empty: the served URL
    std::string expected;      // display text; empty: any Network error
  } cases[] = {
      {"wrong digest", Route{.body = "other bytes"}, "",
       "Download error: SHA1 mismatch for f: expected " + sha1_of("good bytes") + ", got " + sha1_of("other bytes")},
      {"body cut short", Route{.body = "good bytes", .drop_after = 4}, "", ""},
      {"redirect to untrusted host", Route::redirect("https://evil.example.com/x"), "",
       "Download error: HTTP 302 Found error downloading f: https://libraries.minecraft.net/f"},
      {"not found", Route::text("", 404), "",
       "Download error: HTTP 404 Not Found error downloading f: https://libraries.minecraft.net/f"},
      {"untrusted url", Route{}, "http://libraries.minecraft.net/f",
       "Download error: Untrusted or insecure download URL: http://libraries.minecraft.net/f"},
      {"declared too large", Route{.body = "good bytes", .declared_length = download_max_bytes + 1}, "",
       "Download error: File is too large: f"},
  };
  // Each case rewrites the route and the old target before running, so no case depends on another.
  for (auto& c : cases) {
    internet.route("https://libraries.minecraft.net/f", c.route);
    const stdfs::path target = dir / "sub" / "f";
    write_file(target, old_body);
    // Every job expects the digest of "good bytes", so any other body is caught as a mismatch.
    DownloadJob job{c.url_override.empty() ? "https://libraries.minecraft.net/f" : c.url_override, relative("sub/f"),
                    sha1_of("good bytes")};
    auto result = run({job});
    ASSERT_FALSE(result) << c.name;
    // Cutting the body after 4 bytes surfaces as a Network error whose text is not fixed.
    if (c.expected.empty()) {
      EXPECT_EQ(result.error().kind, ErrorKind::Network) << c.name << ": " << result.error().display();
    } else {
      EXPECT_EQ(result.error().display(), c.expected) << c.name;
    }
    // After each failure the old target is intact and no hidden partial file remains.
    EXPECT_EQ(read_file(target), old_body) << c.name;
    EXPECT_TRUE(hidden_files().empty()) << c.name;
  }
  // Failed jobs send no progress events, so the list stays empty across all six cases.
  EXPECT_TRUE(events.payloads("download-progress").empty());
}

TEST_F(DownloaderTest, NonRegularTargetsAndParents) {
  const DownloadJob job = served("d", "bytes");
  // A folder sits where the file should go.
  stdfs::create_directories(path_of(job));
  // With a digest the target is first read for verification and refused as non-regular; without
  // one the downloader goes straight to replacing it and refuses there.
  auto with_sha1 = run({job});
  ASSERT_FALSE(with_sha1);
  EXPECT_EQ(with_sha1.error().display(),
            "Download error: Refusing to read non-regular download target: " + path_of(job).string());
  auto without_sha1 = run({DownloadJob{job.url, job.target, std::nullopt}});
  ASSERT_FALSE(without_sha1);
  EXPECT_EQ(without_sha1.error().display(),
            "Download error: Refusing to replace non-regular download target: " + path_of(job).string());

  // A link anywhere above the target is refused, not only the last folder: nothing
  // is made or written in the folder it points to.
  const stdfs::path outside = stdfs::temp_directory_path() / ("qv-downloader-outside-" + std::to_string(::getpid()));
  stdfs::create_directories(outside);
  // dir/linked points outside the game folder.
  stdfs::create_directory_symlink(outside, dir / "linked");
  for (const char* target : {"linked/d", "linked/deeper/d", "linked/deeper/still/d"}) {
    const RelativePath where = relative(target);
    auto through_link = run({DownloadJob{job.url, where, std::nullopt}});
    ASSERT_FALSE(through_link) << target;
    // At every depth under the link, the error names the target's parent folder within the game
    // folder.
    EXPECT_EQ(through_link.error().display(), "Download error: Refusing to download through non-regular directory: " +
                                                  game_dir->path_of(where.parent()).string())
        << target;
  }
  // The outside folder stays empty, so no intermediate folder was made through the link.
  EXPECT_TRUE(stdfs::is_empty(outside));
  stdfs::remove_all(outside);
}

TEST_F(DownloaderTest, EveryJobRunsAndTheFirstFailureInTimeIsTheAnswer) {
  // late fails with 500 after 400ms, early fails at once with 404, and good succeeds after 200ms;
  // the 404 comes first in time, so it is the answer even though early is listed last.
  const DownloadJob late = served("late", "late body", Route{.status = 500, .head_delay = 400ms});
  const DownloadJob early = served("early", "early body", Route{.status = 404});
  const DownloadJob good = served("good", "good body", Route{.head_delay = 200ms});
  auto result = run({late, good, early});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "Download error: HTTP 404 Not Found error downloading early: https://libraries.minecraft.net/early");
  // A failure cancels nothing: good is still written and late is still requested once.
  EXPECT_EQ(read_file(path_of(good)), "good body");
  EXPECT_EQ(internet.request_count("libraries.minecraft.net", "/late"), 1u);
}

// A job's own checks may run ahead of its turn, but what they find counts when
// its turn comes, so a failure found in a job that starts late never beats an
// earlier job's failure.
TEST_F(DownloaderTest, LateJobsFailuresCountWhenTheyStartNotBefore) {
  struct Case {
    const char* name;
    Route early_route;
    std::string expected;
  } cases[] = {
      {"an early 404", Route{.status = 404},
       "Download error: HTTP 404 Not Found error downloading early: https://libraries.minecraft.net/early"},
      {"an early digest mismatch", Route{.body = "tampered"},
       "Download error: SHA1 mismatch for early: expected " + sha1_of("early body") + ", got " + sha1_of("tampered")},
  };
  for (auto& c : cases) {
    // Clears the previous case's files so the early and slow files are downloaded again.
    stdfs::remove_all(dir / "sub");
    // early is first in the list, and its route is replaced for each case.
    std::vector<DownloadJob> jobs{served("early", "early body")};
    internet.route(jobs[0].url, c.early_route);
    // Seven slow jobs keep every other slot busy until well after the early one ended.
    for (int i = 0; i < 7; ++i) jobs.push_back(served("slow" + std::to_string(i), "slow", Route{.head_delay = 1500ms}));
    // Two late jobs that would fail on their own checks, one with an insecure URL and one whose
    // target is a folder; they start only after a slot frees, so early's failure must still be the
    // answer.
    jobs.push_back(DownloadJob{"http://libraries.minecraft.net/late", relative("sub/late"), std::nullopt});
    stdfs::create_directories(dir / "sub" / "late-folder");
    jobs.push_back(DownloadJob{"https://libraries.minecraft.net/x", relative("sub/late-folder"), sha1_of("x")});
    auto result = run(jobs);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().display(), c.expected) << c.name;
    // The slow jobs still complete despite the failure.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(read_file(dir / "sub" / ("slow" + std::to_string(i))), "slow") << c.name;
  }
}

// A killed run's partial files beside a target go when the target is next written;
// nothing else beside it is touched.
TEST_F(DownloaderTest, StaleTemporarySiblingsOfAGoneProcessAreRemoved) {
  // A child that exits at once and is reaped gives a process id known to be gone.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string id = "0123456789abcdef0123456789abcdef";
  // Builds the temporary-file form: a dot, the target name, the owning process id, a 32-character
  // hex id and .tmp.
  const auto sibling = [&](const std::string& target, pid_t process) {
    return "." + target + "." + std::to_string(process) + "." + id + ".tmp";
  };
  // Each kept name differs from the removable form in one respect: a live process, another target,
  // a non-hex id, no process-and-id part, or no leading dot.
  const std::vector<std::string> kept = {
      sibling("client.jar", 1),              // a process that is still running
      sibling("other.jar", gone),            // another target's
      ".client.jar." + std::to_string(gone) + ".not-hex.tmp",
      ".client.jar.backup",
      "client.jar." + std::to_string(gone) + "." + id + ".tmp",
  };
  for (const auto& name : kept) write_file(dir / "sub" / name, "kept");
  // Only this file matches the target, a dead process and the full form, so only it should be
  // removed.
  write_file(dir / "sub" / sibling("client.jar", gone), "partial");
  // Only files are removed: a folder of that form is not the launcher's.
  const std::string folder = "." + std::string("client.jar.") + std::to_string(gone) + "." + std::string(32, 'f') + ".tmp";
  stdfs::create_directories(dir / "sub" / folder);

  // Writing client.jar is what sweeps its stale siblings.
  ASSERT_TRUE(run({served("client.jar", "client bytes")}));
  EXPECT_EQ(read_file(dir / "sub" / "client.jar"), "client bytes");
  EXPECT_FALSE(stdfs::exists(dir / "sub" / sibling("client.jar", gone)));
  EXPECT_TRUE(stdfs::is_directory(dir / "sub" / folder));
  for (const auto& name : kept) EXPECT_EQ(read_file(dir / "sub" / name), "kept") << name;
}

TEST_F(DownloaderTest, TargetCreatedMeanwhileIsLeftAlone) {
  // The body is held back 500ms while another thread writes the target at 200ms.
  const DownloadJob job = served("raced", "downloaded", Route{.body_delay = 500ms});
  std::thread other([&] {
    std::this_thread::sleep_for(200ms);
    write_file(path_of(job), "other process");
  });
  auto result = run({job});
  other.join();
  ASSERT_FALSE(result);
  // The downloader sees that the target appeared and fails rather than overwrite it; the other
  // writer's bytes stay and no temporary file remains.
  EXPECT_EQ(result.error().display(),
            "Download error: Download target changed while it was being downloaded: " + path_of(job).string());
  EXPECT_EQ(read_file(path_of(job)), "other process");
  EXPECT_TRUE(hidden_files().empty());
}

}  // namespace
}  // namespace qv
