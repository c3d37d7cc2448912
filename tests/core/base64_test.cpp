/*
 * Checks that base64 encoding round-trips for every input length and that decoding refuses
 * malformed or non-canonical text.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(Base64, RoundTripsEveryTailLength) {
  const std::string bytes("\x00\xFF\x10\x80\x7F\x01\xFE", 7);
  // Sizes 0 through 7 cover every remainder modulo 3, so each padding form is round-tripped.
  for (std::size_t size = 0; size <= bytes.size(); ++size) {
    const std::string part = bytes.substr(0, size);
    EXPECT_EQ(base64_decode(base64_encode(part)), part) << size;
  }
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
  EXPECT_EQ(base64_encode("fooba"), "Zm9vYmE=");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
}

TEST(Base64, DecodingIsStrict) {
  for (std::string text : {"Zm9vYg", "Zm9vYg=", "Zm9vYg===", "Zm9v\nYmFy", "Zm9-YmFy", "Zm=vYmFy",
                           "Zm9vYh==", "Zm9vYmF=", "====", "Zm9vYmFy=", "Zm9vYmE_"})
    EXPECT_FALSE(base64_decode(text)) << text;
  // Empty text decodes successfully to an empty string rather than failing.
  EXPECT_EQ(base64_decode(""), "");
}

}  // namespace
}  // namespace qv
