#include "core/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(ControlCharacter, FindsC0DelAndC1ButNotTheirNeighbours) {
  for (std::string text : {std::string("a\0b", 3), std::string("\x1F"), std::string("\x7F"), std::string("x\xC2\x80"),
                           std::string("\xC2\x9F y"), std::string("tab\there")})
    EXPECT_TRUE(contains_control_character(text)) << text;
  // U+00A0, U+00FF, a lone lead byte and a 0x9F continuation of another code point are not controls.
  for (std::string text : {std::string(""), std::string(" ~"), std::string("\xC2\xA0"), std::string("\xC3\xBF"),
                           std::string("end\xC2"), std::string("\xE2\x80\x9F"), std::string("Привет")})
    EXPECT_FALSE(contains_control_character(text)) << text;
}

}  // namespace
}  // namespace qv
