/*
 * Checks that parallel transfers through one HttpClient run over HTTP/2 against a local nginx.
 * Eight files of distinct sizes are written to a temporary root, nginx serves it, and the test
 * seam gives the client a test CA and points its connections at nginx, so URLs naming a public
 * host reach the local server. The seam is cleared right after the client is constructed, so the
 * test depends on the client taking it up then. Each transfer streams into its own SHA-256 digest,
 * checked against the written body.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "net/body_parts.h"
#include "net/http_client.h"
#include "net/parallel.h"
#include "net/test_seam.h"
#include "nginx_server.h"
#include "test_certificates.h"

namespace qv::net {
namespace {

using namespace std::chrono_literals;

TEST(Http2, ParallelTransfersShareHttp2WithNginx) {
  // The process id keeps concurrent runs from sharing a directory.
  const auto root = std::filesystem::temp_directory_path() / ("qv-h2-root-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "files");
  std::vector<std::string> bodies;
  for (int i = 0; i < 8; ++i) {
    // Body i has 50000 + i*1000 bytes of the digit i, so every file differs in both length and
    // content.
    bodies.push_back(std::string(50000 + i * 1000, static_cast<char>('0' + i)));
    std::ofstream(root / "files" / std::to_string(i), std::ios::binary) << bodies.back();
  }
  auto nginx = test::NginxServer::start(root);
  if (!nginx) {
    // The root is removed before skipping, since no cleanup runs after GTEST_SKIP.
    std::filesystem::remove_all(root);
    GTEST_SKIP() << "nginx is not available";
  }
  // Cleared so that no proxy from the environment sits between the client and nginx.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) unsetenv(name);
  set_test_seam({.ca_file = test::test_certificates().ca_file, .connect_to = nginx->address()});
  const HttpClient client(ClientConfig{.connect_timeout = 2s, .total_timeout = 5s});
  set_test_seam({});

  std::vector<Transfer> transfers;
  std::vector<std::unique_ptr<Digest>> digests;
  for (int i = 0; i < 8; ++i) {
    digests.push_back(std::make_unique<Digest>(DigestKind::Sha256));
    transfers.push_back({Request{.url = *Url::parse("https://piston-data.mojang.com/files/" + std::to_string(i))},
                         {digests.back().get()}});
  }
  std::vector<std::optional<Result<ResponseHead>>> results(transfers.size());
  const auto each = [&](std::size_t index) -> Result<Transfer*> { return &transfers[index]; };
  // A window of 8 runs all eight transfers at once; returning true keeps the run going after each
  // report.
  run_parallel(client, transfers.size(), 8, each, [&](std::size_t index, const Result<ResponseHead>& result) {
    results[index] = result;
    return true;
  });
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i] && *results[i]) << i << ": " << (results[i] ? results[i]->error().display() : "none");
    EXPECT_EQ((*results[i])->status, 200);
    // http_major 2 shows the transfers used HTTP/2 rather than falling back to HTTP/1.1.
    EXPECT_EQ((*results[i])->http_major, 2);
    EXPECT_EQ(digests[i]->hex(), digest_hex(DigestKind::Sha256, bodies[i]));
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qv::net
