/*
 * Tests HttpClient and what is built on it: the metadata fetches with their size cap and host
 * lists, redirect policies, time-outs and the stall limit, streaming into body parts, connection
 * reuse and both forms of run_parallel. Every test uses the fixture's TestInternet, which maps
 * URLs to scripted Routes that set status, chunking, declared length, delays, piece sizes and
 * dropped connections, and logs every request. The log lets tests prove a refused address was
 * never requested. fetch_bytes sends through a fresh client with trusted_download_redirect, while
 * fetch_json uses the two listed fabric hosts both as allowed hosts and for its client
 * configuration.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/body_parts.h"
#include "net/http_client.h"
#include "net/metadata_fetch.h"
#include "net/parallel.h"
#include "net/reason_phrase.h"
#include "net/redirect_policies.h"
#include "test_internet.h"

namespace qv::net {
namespace {

using namespace std::chrono_literals;
using test::Route;

// The hosts fetch_json allows, passed both to the request and to metadata_client_config.
constexpr std::string_view fabric_hosts[] = {"meta.fabricmc.net", "maven.fabricmc.net"};

// A JSON string document of exactly `size` bytes.
std::string json_of_size(std::size_t size) { return fmt::format("\"{}\"", std::string(size - 2, 'a')); }

// A user agent and short time-outs; the redirect policy defaults to trusted_download_redirect.
ClientConfig short_config(RedirectPredicate follow = trusted_download_redirect) {
  return ClientConfig{.user_agent = "Quorvane/1.1", .connect_timeout = 2s, .total_timeout = 3s,
                      .follow_redirect = std::move(follow)};
}

std::string error_text(const Result<Json>& result) { return result ? "ok" : result.error().display(); }

// Bodies of growing size, each fetched into a SHA-1 digest.
struct ObjectTransfers {
  // Parallel vectors indexed by object number.
  std::vector<std::string> bodies;
  std::vector<Transfer> transfers;
  // Held by unique_ptr because each Transfer keeps a raw pointer to its digest, which must stay
  // put as the vector grows.
  std::vector<std::unique_ptr<Digest>> digests;
};

// Each test gets a fresh TestInternet, so routes and the request log start empty.
class HttpClientTest : public ::testing::Test {
 protected:
  test::TestInternet internet;

  // `count` objects of `first_size`, `first_size + step`, ... bytes at /objects/N, all
  // served but `unserved`.
  ObjectTransfers serve_objects(std::size_t count, std::size_t first_size, std::size_t step,
                                std::optional<std::size_t> unserved = {}) {
    ObjectTransfers objects;
    for (std::size_t i = 0; i < count; ++i) {
      // Object i has first_size + i*step bytes of letter 'a' + i%26; with 1000 and 37, object 5
      // has 1185 bytes of 'f'.
      objects.bodies.push_back(std::string(first_size + i * step, static_cast<char>('a' + i % 26)));
      const std::string url = "https://resources.download.minecraft.net/objects/" + std::to_string(i);
      // With no unserved index the comparison with an empty optional is always true, so every
      // object is routed.
      if (i != unserved) internet.route(url, Route::text(objects.bodies.back()));
      objects.digests.push_back(std::make_unique<Digest>(DigestKind::Sha1));
      objects.transfers.push_back({Request{.url = *Url::parse(url)}, {objects.digests.back().get()}});
    }
    return objects;
  }

  Result<Json> fetch_bytes(std::string_view url, std::uint64_t cap = 1024) {
    // A new client per call, so no connection is carried over between fetches.
    return fetch_metadata_bytes(HttpClient(short_config()), url, cap);
  }
  Result<Json> fetch_json(std::string url, std::uint64_t cap = 1024) {
    // max_bytes carries the cap through the request itself rather than as an argument.
    return fetch_metadata_json({.url = std::move(url), .allowed_hosts = fabric_hosts, .max_bytes = cap},
                               metadata_client_config(fabric_hosts));
  }
};

// The cap is inclusive: a 100-byte document passes a cap of 100 and a 101-byte one fails, whether
// its length is declared or it comes chunked.
TEST_F(HttpClientTest, CapAdmitsExactlyMaxBytesWithAndWithoutDeclaredLength) {
  const std::string too_large = "Download error: Metadata response is too large";
  struct Case {
    bool chunked;
    std::size_t size;
    std::string expected;
  };
  const Case cases[] = {{false, 100, "ok"}, {false, 101, too_large}, {true, 100, "ok"}, {true, 101, too_large}};
  for (const auto& [chunked, size, expected] : cases) {
    internet.route("https://piston-meta.mojang.com/doc.json", Route{.body = json_of_size(size), .chunked = chunked});
    internet.route("https://meta.fabricmc.net/doc.json", Route{.body = json_of_size(size), .chunked = chunked});
    EXPECT_EQ(error_text(fetch_bytes("https://piston-meta.mojang.com/doc.json", 100)), expected)
        << "chunked " << chunked << " size " << size;
    EXPECT_EQ(error_text(fetch_json("https://meta.fabricmc.net/doc.json", 100)), expected)
        << "chunked " << chunked << " size " << size;
  }
  // The last route left a 101-byte chunked document; the default cap of 1024 admits it, and its
  // value is the 99 letters inside the quotes.
  EXPECT_EQ(*fetch_bytes("https://piston-meta.mojang.com/doc.json"), Json(std::string(99, 'a')));
}

TEST_F(HttpClientTest, DeclaredLengthAboveCapIsRefusedBeforeAnyBodyByte) {
  // The body would come only after the client's time-out: only a refusal on the head
  // can give the size error.
  const Route held{.body = json_of_size(101), .declared_length = 101, .body_delay = 10s};
  // The declared 101 bytes exceed the cap of 100 before any body arrives.
  internet.route("https://piston-meta.mojang.com/big.json", held);
  internet.route("https://meta.fabricmc.net/big.json", held);
  EXPECT_EQ(error_text(fetch_bytes("https://piston-meta.mojang.com/big.json", 100)),
            "Download error: Metadata response is too large");
  EXPECT_EQ(error_text(fetch_json("https://meta.fabricmc.net/big.json", 100)),
            "Download error: Metadata response is too large");
}

// The two helpers word status failures differently; 599 has no reason phrase, so a placeholder
// stands in.
TEST_F(HttpClientTest, StatusAndBodyFailuresUseTheirTexts) {
  internet.route("https://piston-meta.mojang.com/gone", Route::text("{}", 404));
  internet.route("https://piston-meta.mojang.com/odd", Route::text("{}", 599));
  internet.route("https://piston-meta.mojang.com/empty", Route::text(""));
  internet.route("https://piston-meta.mojang.com/trailing", Route::text("{} x"));
  internet.route("https://piston-meta.mojang.com/dropped",
                 Route{.body = json_of_size(500), .declared_length = 500, .drop_after = 100});
  internet.route("https://meta.fabricmc.net/gone", Route::text("{}", 404));
  internet.route("https://meta.fabricmc.net/odd", Route::text("{}", 599));
  EXPECT_EQ(error_text(fetch_bytes("https://piston-meta.mojang.com/gone")),
            "Download error: HTTP 404 Not Found while downloading metadata");
  EXPECT_EQ(error_text(fetch_bytes("https://piston-meta.mojang.com/odd")),
            "Download error: HTTP 599 <unknown status code> while downloading metadata");
  EXPECT_EQ(error_text(fetch_json("https://meta.fabricmc.net/gone")),
            "Download error: Metadata request failed with HTTP 404 Not Found");
  EXPECT_EQ(error_text(fetch_json("https://meta.fabricmc.net/odd")),
            "Download error: Metadata request failed with HTTP 599 <unknown status code>");
  // An empty body and one with trailing text after valid JSON both fail as JSON errors, not
  // network ones.
  for (const char* path : {"/empty", "/trailing"}) {
    const auto result = fetch_bytes(std::string("https://piston-meta.mojang.com") + path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().kind, ErrorKind::Json) << path;
  }
  // The cap of 1000 lies above the 500 declared, so the connection dropped after 100 bytes is the
  // only cause.
  const auto dropped = fetch_bytes("https://piston-meta.mojang.com/dropped", 1000);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind, ErrorKind::Network) << dropped.error().text;
}

TEST_F(HttpClientTest, MetadataUrlIsCheckedAndFetchedAsOneParse) {
  // A trailing dot, a subdomain and a host outside the fabric list are each refused, as is plain
  // http.
  const std::pair<std::string, std::string> json_cases[] = {
      {"not a url", "Download error: Invalid metadata URL"},
      {"http://meta.fabricmc.net/v2/versions", "Download error: Metadata URL is not an approved HTTPS endpoint"},
      {"https://meta.fabricmc.net./v2/versions", "Download error: Metadata URL is not an approved HTTPS endpoint"},
      {"https://x.meta.fabricmc.net/v2", "Download error: Metadata URL is not an approved HTTPS endpoint"},
      {"https://piston-meta.mojang.com/x", "Download error: Metadata URL is not an approved HTTPS endpoint"},
  };
  for (const auto& [url, expected] : json_cases) EXPECT_EQ(error_text(fetch_json(url)), expected) << url;
  const std::string tricky = "https://piston-meta.mojang.com\\@untrusted.example/x.json";
  // curl would read the host after "@" and a browser the one before it; either reading differing
  // is enough to refuse.
  EXPECT_EQ(error_text(fetch_bytes(tricky)), "Download error: Untrusted or insecure metadata URL: " + tricky);
  // The empty log shows the refusal came before any request was sent.
  EXPECT_TRUE(internet.requests().empty());

  // Read the other way round, curl would fetch the trusted host but a browser reads
  // another one: refused too.
  internet.route("https://piston-meta.mojang.com/x.json", Route::text("{}"));
  const std::string other_way = "https://untrusted.example\\@piston-meta.mojang.com/x.json";
  EXPECT_EQ(error_text(fetch_bytes(other_way)), "Download error: Untrusted or insecure metadata URL: " + other_way);
  EXPECT_TRUE(internet.requests().empty());

  // Upper case and an explicit port still name a listed host.
  internet.route("https://meta.fabricmc.net/v2/versions", Route::text("[]"));
  // Upper case and the default port still match a listed host.
  EXPECT_EQ(error_text(fetch_json("https://META.FabricMC.net:443/v2/versions")), "ok");
  const auto logged = internet.requests();
  ASSERT_EQ(logged.size(), 1u);
  // The request went out with the host lower-cased and without the port.
  EXPECT_EQ(logged[0].host, "meta.fabricmc.net");
  // metadata_client_config also sets this user agent.
  EXPECT_EQ(logged[0].headers.at("user-agent"), "Quorvane/1.1");
}

// In build_chain(4), hop1 on meta leads through maven/hop2, meta/hop3 and maven/hop4 to
// meta/target; in build_chain(5) the chain ends at maven/target after a fifth redirect, which is
// returned instead of followed.
TEST_F(HttpClientTest, AllowedHostRedirectFollowsFourHopsAndAnswersTheFifth) {
  // /hop1 -> /hop2 -> ... alternating between the two listed hosts, ending at /target.
  auto build_chain = [&](int redirects) {
    for (int hop = 1; hop <= redirects; ++hop) {
      const std::string host = hop % 2 ? "meta.fabricmc.net" : "maven.fabricmc.net";
      const std::string next_host = hop % 2 ? "maven.fabricmc.net" : "meta.fabricmc.net";
      const std::string next = hop == redirects ? "/target" : "/hop" + std::to_string(hop + 1);
      internet.route("https://" + host + "/hop" + std::to_string(hop), Route::redirect("https://" + next_host + next));
    }
    internet.route("https://maven.fabricmc.net/target", Route::text("{\"reached\":true}"));
    internet.route("https://meta.fabricmc.net/target", Route::text("{\"reached\":true}"));
  };
  build_chain(4);
  const auto four = fetch_json("https://meta.fabricmc.net/hop1");
  ASSERT_TRUE(four) << four.error().display();
  EXPECT_EQ((*four)["reached"], true);

  // Re-routes hop1 to hop4 and adds hop5, so the same start URL now needs five redirects.
  build_chain(5);
  EXPECT_EQ(error_text(fetch_json("https://meta.fabricmc.net/hop1")),
            "Download error: Metadata request failed with HTTP 302 Found");
  // The single meta request is the four-hop run; maven/target is never reached.
  EXPECT_EQ(internet.request_count("meta.fabricmc.net", "/target"), 1u) << "only the four-hop chain got there";
  EXPECT_EQ(internet.request_count("maven.fabricmc.net", "/target"), 0u);
}

TEST_F(HttpClientTest, RedirectsToHttpOrUnlistedHostsAreNotFollowed) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://meta.fabricmc.net/target", "302 Found"},
      {"https://untrusted.example/target", "302 Found"},
      {"https://meta.fabricmc.net\\@untrusted.example/target", "302 Found"},
  };
  // The targets are routed so a followed redirect would succeed and show in the log.
  internet.route("https://untrusted.example/target", Route::text("{}"));
  internet.route("https://meta.fabricmc.net/target", Route::text("{}"));
  for (const auto& [location, status] : cases) {
    internet.route("https://meta.fabricmc.net/start", Route::redirect(location));
    internet.route("https://piston-meta.mojang.com/start", Route::redirect(location));
    // A redirect that is not followed comes back as the failing 302 status.
    EXPECT_EQ(error_text(fetch_json("https://meta.fabricmc.net/start")),
              "Download error: Metadata request failed with HTTP " + status)
        << location;
    EXPECT_EQ(error_text(fetch_bytes("https://piston-meta.mojang.com/start")),
              "Download error: HTTP " + status + " while downloading metadata")
        << location;
  }
  // Only the starting path appears in the log, so no redirect was followed by either helper.
  for (const auto& logged : internet.requests()) EXPECT_EQ(logged.target, "/start") << logged.host;
}

TEST_F(HttpClientTest, RedirectLoopEndsAtTheHopCap) {
  // The two hosts redirect to each other with 307, forever.
  internet.route("https://libraries.minecraft.net/loop", Route::redirect("https://piston-data.mojang.com/loop", 307));
  internet.route("https://piston-data.mojang.com/loop", Route::redirect("https://libraries.minecraft.net/loop", 307));
  const HttpClient client(short_config(trusted_download_redirect));
  MemorySink sink;
  const auto head = client.send(Request{.url = *Url::parse("https://libraries.minecraft.net/loop")}, {&sink});
  // send reports the last redirect head as a success, not an error; the caller sees status 307.
  ASSERT_TRUE(head) << head.error().display();
  EXPECT_EQ(head->status, 307);
  // One first request plus max_redirects followed hops, then the loop stops.
  EXPECT_EQ(internet.requests().size(), 1 + max_redirects);
}

TEST_F(HttpClientTest, StalledServerEndsWithTimeOut) {
  internet.route("https://piston-meta.mojang.com/slow-head", Route{.body = "{}", .head_delay = 10s});
  internet.route("https://piston-meta.mojang.com/slow-body",
                 Route{.body = "{}", .declared_length = 2, .body_delay = 10s});
  ClientConfig config = short_config();
  // 300 ms against 10 s delays, so the total time-out ends both the head wait and the body wait.
  config.total_timeout = 300ms;
  const HttpClient client(config);
  for (const char* path : {"/slow-head", "/slow-body"}) {
    const auto result = fetch_metadata_bytes(client, std::string("https://piston-meta.mojang.com") + path, 100);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().kind, ErrorKind::Network) << path;
    // The cause shows only in the text, not in the kind, so the test looks for "timed out".
    EXPECT_NE(result.error().text.find("timed out"), std::string::npos) << result.error().text;
  }
}

TEST_F(HttpClientTest, StallLimitEndsATransferThatReceivesNothing) {
  // Two bytes, then silence well past the limit; the total time-out is far away.
  internet.route("https://piston-meta.mojang.com/silent-head", Route{.body = "{}", .head_delay = 10s});
  // Two bytes arrive, then 10 s of silence, far past the 1000 ms limit.
  internet.route("https://piston-meta.mojang.com/silent-body",
                 Route{.body = "[1,2]", .piece_size = 2, .piece_delay = 10s});
  // One byte every 150 ms: slow, and longer in all than the limit, but never quiet for that long.
  internet.route("https://piston-meta.mojang.com/trickle",
                 Route{.body = "[1,2,3,4,5,6]", .piece_size = 1, .piece_delay = 150ms});
  ClientConfig config = short_config();
  config.total_timeout = 20s;
  // The stall limit counts time since the last byte, not the whole transfer.
  config.stall_limit = 1000ms;
  const HttpClient client(config);
  for (const char* path : {"/silent-head", "/silent-body"}) {
    const auto result = fetch_metadata_bytes(client, std::string("https://piston-meta.mojang.com") + path, 100);
    ASSERT_FALSE(result) << path;
    // The same text whether silence comes before the head or during the body.
    EXPECT_EQ(result.error().display(), "Network error: Transfer stalled: no data received for 1000 milliseconds")
        << path;
  }
  // The trickle has 13 bytes at 150 ms apiece, about 1.95 s in all, past the limit, yet no gap
  // reaches 1000 ms.
  const auto trickled = fetch_metadata_bytes(client, "https://piston-meta.mojang.com/trickle", 100);
  ASSERT_TRUE(trickled) << trickled.error().display();
  EXPECT_EQ(*trickled, Json::parse("[1,2,3,4,5,6]"));
}

TEST_F(HttpClientTest, SendStreamsDigestsAndPostsBodies) {
  const std::string body = test::generated_bytes(0, 300000);
  // 300000 generated bytes sent chunked, so the client cannot know the length in advance.
  internet.route("https://piston-data.mojang.com/blob", Route{.generated_size = body.size(), .chunked = true});
  internet.route("https://login.live.com/token", Route::text("{\"ok\":1}", 400));
  const HttpClient client(ClientConfig{.total_timeout = 3s});

  Digest sha1(DigestKind::Sha1), sha256(DigestKind::Sha256), sha512(DigestKind::Sha512);
  MemorySink sink;
  // One send feeds every part from the same stream: three digests and a memory copy.
  const auto head = client.send(Request{.url = *Url::parse("https://piston-data.mojang.com/blob")},
                                {&sha1, &sha256, &sha512, &sink});
  ASSERT_TRUE(head) << head.error().display();
  EXPECT_EQ(head->status, 200);
  EXPECT_FALSE(head->content_length);
  EXPECT_EQ(sink.bytes(), body);
  EXPECT_EQ(sha1.hex(), digest_hex(DigestKind::Sha1, body));
  EXPECT_EQ(sha256.hex(), digest_hex(DigestKind::Sha256, body));
  EXPECT_EQ(sha512.hex(), digest_hex(DigestKind::Sha512, body));

  // An error status still streams its body when no part requires success.
  MemorySink answer;
  // A 400 status still yields a head, not an error, and its body reaches the sink.
  const auto posted = client.send(Request{.url = *Url::parse("https://login.live.com/token"),
                                          .method = "POST",
                                          .headers = {"Content-Type: application/x-www-form-urlencoded"},
                                          .body = "a=1&b=2"},
                                  {&answer});
  ASSERT_TRUE(posted) << posted.error().display();
  EXPECT_EQ(posted->status, 400);
  EXPECT_EQ(answer.bytes(), "{\"ok\":1}");
  const auto logged = internet.requests().back();
  EXPECT_EQ(logged.method, "POST");
  EXPECT_EQ(logged.body, "a=1&b=2");
  // This client's config sets no user_agent, so the header is left out entirely.
  EXPECT_EQ(logged.headers.count("user-agent"), 0u) << "no user agent unless configured";
}

// The requests of one client and of its copies reuse one kept connection; another
// client opens its own. Threads sending through one client at once all get answers.
TEST_F(HttpClientTest, RequestsOfOneClientReuseItsConnection) {
  const std::string url = "https://piston-meta.mojang.com/doc.json";
  internet.route(url, Route::text("\"doc\""));
  const HttpClient client(short_config());
  // A copy shares the original's kept connection.
  const HttpClient copy = client;
  ASSERT_TRUE(fetch_metadata_bytes(client, url, 1024));
  ASSERT_TRUE(fetch_metadata_bytes(copy, url, 1024));
  ASSERT_TRUE(fetch_metadata_bytes(HttpClient(short_config()), url, 1024));
  const auto log = internet.requests();
  ASSERT_EQ(log.size(), 3u);
  // Equal client ports mean the same TCP connection; the third, separate client used a new one.
  EXPECT_EQ(log[0].client_port, log[1].client_port);
  EXPECT_NE(log[1].client_port, log[2].client_port);

  // Four threads send five fetches each through one client: 20 answers expected.
  std::vector<std::jthread> senders;
  std::atomic<int> answered = 0;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&] {
      for (int j = 0; j < 5; ++j) answered += fetch_metadata_bytes(client, url, 1024).has_value();
    });
  }
  // Clearing the jthreads joins them, so the count below is final.
  senders.clear();
  EXPECT_EQ(answered, 20);
}

TEST_F(HttpClientTest, ParallelRunnerReportsEachTransfer) {
  constexpr std::size_t count = 12;
  // Twelve objects with object 5 left unrouted, so it answers 404.
  ObjectTransfers objects = serve_objects(count, 1000, 37, 5);
  auto& transfers = objects.transfers;
  const HttpClient client(short_config());
  std::vector<int> statuses(count, 0);
  std::vector<std::size_t> started;
  // Transfer 7 is refused when its turn comes: reported with its error, never requested.
  const auto start = [&](std::size_t index) -> Result<Transfer*> {
    started.push_back(index);
    if (index == 7) return fail(AppError::download("refused at its start"));
    return &transfers[index];
  };
  run_parallel(client, count, 4, start, [&](std::size_t index, const Result<ResponseHead>& result) {
    // Status -7 marks the refusal raised by start, -1 any other error.
    statuses[index] = result ? result->status : result.error().text == "refused at its start" ? -7 : -1;
    return true;
  });
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(statuses[i], i == 5 ? 404 : i == 7 ? -7 : 200) << i;
    if (i != 5 && i != 7) {
      EXPECT_EQ(objects.digests[i]->hex(), digest_hex(DigestKind::Sha1, objects.bodies[i])) << i;
    }
  }
  // Indexes reach start in ascending order even with four transfers in flight.
  EXPECT_TRUE(std::ranges::is_sorted(started)) << "transfers start in index order";
  // The refused transfer never reaches the network.
  EXPECT_EQ(internet.request_count("resources.download.minecraft.net", "/objects/7"), 0u);

  std::size_t reported = 0;
  const auto each = [&](std::size_t index) -> Result<Transfer*> { return &transfers[index]; };
  // The callback returns false at the third report, and no report follows.
  run_parallel(client, count, 2, each, [&](std::size_t, const Result<ResponseHead>&) { return ++reported < 3; });
  EXPECT_EQ(reported, 3u) << "stopping ends the run";
}

// Several driving threads, starts answered from other threads: `begin` and `done`
// never overlap, starts come in index order, each transfer is reported once, and
// a stop ends every thread's transfers with nothing reported after it.
TEST_F(HttpClientTest, ParallelRunnerWithSeveralDrivingThreadsKeepsOneOrder) {
  constexpr std::size_t count = 40;
  ObjectTransfers objects = serve_objects(count, 2000, 311);
  auto& transfers = objects.transfers;
  const HttpClient client(short_config());
  // State of one run; inside counts callbacks currently running, so any overlap can be detected.
  struct Run {
    std::vector<std::size_t> begun;
    std::vector<int> reports = std::vector<int>(count, 0);
    std::vector<int> statuses = std::vector<int>(count, 0);
    std::atomic<int> inside = 0;
    bool overlapped = false;
    std::vector<std::jthread> answering;
  };
  const auto run_with = [&](Run& run, std::size_t stop_after) {
    std::size_t reported = 0;
    const auto enter = [&run] {
      // Post-increment returns the earlier count, so a nonzero value means another callback was
      // still inside.
      if (run.inside++ != 0) run.overlapped = true;
    };
    run_parallel(
        client, count, 8, 3,
        [&](std::size_t index, StartedTransfers& started) {
          enter();
          run.begun.push_back(index);
          // Every third start answers later from a thread of its own, one of them with an error.
          if (index % 3 == 0) {
            run.answering.emplace_back([&started, &transfers, index] {
              std::this_thread::sleep_for(1ms);
              started.started(index, index == 9 ? Result<Transfer*>(fail(AppError::download("refused")))
                                                 : Result<Transfer*>(&transfers[index]));
            });
          } else {
            started.started(index, &transfers[index]);
          }
          // Left before the late answer arrives, so the answering thread never counts as inside.
          --run.inside;
        },
        [&](std::size_t index, const Result<ResponseHead>& result) {
          enter();
          ++run.reports[index];
          run.statuses[index] = result ? result->status : -1;
          --run.inside;
          // Returns false on report number stop_after, which ends the run.
          return ++reported < stop_after;
        });
    // Joining the answering threads before returning ensures none calls started after the run is
    // over.
    run.answering.clear();
    return reported;
  };

  Run full;
  // count + 1 reports are never reached, so all 40 transfers report.
  EXPECT_EQ(run_with(full, count + 1), count);
  EXPECT_FALSE(full.overlapped);
  EXPECT_TRUE(std::ranges::is_sorted(full.begun)) << "transfers start in index order";
  EXPECT_EQ(full.begun.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(full.reports[i], 1) << i;
    // Only index 9, refused by its late answer, fails.
    EXPECT_EQ(full.statuses[i], i == 9 ? -1 : 200) << i;
    if (i != 9) {
      EXPECT_EQ(objects.digests[i]->hex(), digest_hex(DigestKind::Sha1, objects.bodies[i])) << i;
    }
  }

  Run stopped;
  // Exactly five reports, though several transfers may still have been in flight when the stop
  // came.
  EXPECT_EQ(run_with(stopped, 5), 5u) << "nothing is reported after the stop";
  EXPECT_FALSE(stopped.overlapped);
  // Transfers not yet begun at the stop are never begun.
  EXPECT_LT(stopped.begun.size(), count) << "the rest never start";
}

}  // namespace
}  // namespace qv::net
