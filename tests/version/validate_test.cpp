/*
 * Table tests for the two version validators: validate_version_id must report only the first rule
 * an ID breaks, as an exact message, and validate_minecraft_version must accept or refuse each
 * text against a byte limit, with one fixed message built from its label.
 */
#include <gtest/gtest.h>

#include <string>

#include "version/validate.h"

namespace qv {
namespace {

TEST(ValidateVersionId, AnswersTheFirstBrokenRule) {
  // Thirty-three copies of a two-byte UTF-8 letter make 66 bytes. Since 64 'a's pass and 65 fail,
  // the limit counts bytes, not characters.
  const std::string cyrillic_33 = [] {
    std::string text;
    for (int i = 0; i < 33; ++i) text += "я";
    return text;
  }();
  struct Case {
    std::string id;
    std::string error;  // empty: accepted
  };
  // Several rejected IDs break more than one rule, and each expected message is the earliest in
  // this order: empty, unsafe component, too long, invalid path characters, invalid character. So
  // the Cyrillic 33 is reported as too long rather than for its letters, and 'версияабвг' names
  // its first letter as a whole character, not a byte.
  const Case cases[] = {
      {"1.20.1", ""},
      {"1.20.1-forge-47.1.0", ""},
      {"fabric-loader-0.15.11-1.20.1", ""},
      {"1.20.1-OptiFine_HD_U_I6", ""},
      {"My Pack 2", ""},
      {"1.20.", ""},
      {std::string(64, 'a'), ""},
      {"", "Version ID cannot be empty"},
      {"   ", "Version ID cannot be empty"},
      {"\xC2\xA0\t", "Version ID cannot be empty"},
      {" 1.20.1", "Version ID contains an unsafe path component"},
      {"1.20.1 ", "Version ID contains an unsafe path component"},
      {"1.20.1\xE3\x80\x80", "Version ID contains an unsafe path component"},
      {".", "Version ID contains an unsafe path component"},
      {std::string(65, 'a'), "Version ID is too long"},
      {cyrillic_33, "Version ID is too long"},
      {"..", "Version ID contains invalid path characters"},
      {"a..b", "Version ID contains invalid path characters"},
      {"a/b", "Version ID contains invalid path characters"},
      {"a\\b", "Version ID contains invalid path characters"},
      {"C:b", "Version ID contains invalid path characters"},
      {"1.20+1", "Version ID contains invalid character: '+'"},
      {"версияабвг", "Version ID contains invalid character: 'в'"},
      {"a\tb", "Version ID contains invalid character: '\t'"},
  };
  for (const auto& [id, error] : cases) {
    const auto result = validate_version_id(id);
    if (error.empty()) {
      // The ternary calls error() only on a rejected result.
      EXPECT_TRUE(result.has_value()) << id << ": " << (result ? "" : result.error());
    } else {
      // ASSERT stops the test here, because reading error() from an accepted result would be
      // undefined.
      ASSERT_FALSE(result.has_value()) << id;
      EXPECT_EQ(result.error(), error) << id;
    }
  }
}

TEST(ValidateMinecraftVersion, AcceptsOnlyPlainVersionTexts) {
  struct Case {
    std::string text;
    std::size_t max_bytes;
    bool accepted;
  };
  // Unlike version IDs, a trailing dot, a leading dash or underscore, and any space, control or
  // non-ASCII byte are refused, while '+' is accepted; 128 ones pass a 128-byte limit and 129 do
  // not.
  const Case cases[] = {
      {"1.20.1", 64, true},        {"1.21", 64, true},          {"24w14a", 64, true},
      {"1.20.1-pre1", 64, true},   {"1.20.1-rc1", 64, true},    {"0.15.11", 128, true},
      {"47.1.0", 128, true},       {"20.4.80-beta", 128, true}, {"1.0+build.5", 128, true},
      {std::string(128, '1'), 128, true},
      {std::string(129, '1'), 128, false},
      {std::string(65, '1'), 64, false},
      {"", 64, false},             {"-1.20", 64, false},        {"1.20.", 64, false},
      {"1..20", 64, false},        {"1.20 1", 64, false},       {" 1.20", 64, false},
      {"1.20.1\n", 64, false},     {"1.2é", 64, false},         {"_1", 64, false},
      {"1/2", 64, false},
  };
  for (const auto& [text, max_bytes, accepted] : cases) {
    const auto result = validate_minecraft_version(text, "Forge version", max_bytes);
    EXPECT_EQ(result.has_value(), accepted) << "'" << text << "' limit " << max_bytes;
    if (!result) {
      EXPECT_EQ(result.error().display(), "Download error: Invalid Forge version");
    }
  }
}

}  // namespace
}  // namespace qv
