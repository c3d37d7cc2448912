#include "mods/install/stream_digests.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Bytes handed over in pieces that straddle the 64 KiB blocks must digest as
// the whole stream does.
TEST(StreamDigests, PiecesAcrossBlockEdgesDigestAsTheWholeStream) {
  struct Case {
    std::size_t size;
    std::size_t piece;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {65'535, 16'384}, {65'536, 65'536}, {65'537, 7}, {5'000'011, 16'384},
                        {3'000'000, 1'000'000}};
  for (const auto& [size, piece] : cases) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    StreamDigests digests;
    for (std::size_t at = 0; at < size; at += piece) digests.add(std::string_view(bytes).substr(at, piece));
    const auto hex = digests.finish();
    EXPECT_EQ(hex.sha1, net::digest_hex(net::DigestKind::Sha1, bytes)) << size << " in " << piece;
    EXPECT_EQ(hex.sha512, net::digest_hex(net::DigestKind::Sha512, bytes)) << size << " in " << piece;
  }
}

// A download that fails midway drops its digests without finishing them.
TEST(StreamDigests, DroppedUnfinishedEndsItsThreads) {
  StreamDigests digests;
  digests.add(std::string(200'000, 'x'));
}

}  // namespace
}  // namespace qv
