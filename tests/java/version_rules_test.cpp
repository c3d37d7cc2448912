/*
 * Table tests for two text rules. required_java_major maps a game version string to the Java major
 * it needs. parse_java_version_output pulls the major out of the text a Java runtime prints about
 * its version. Each check streams its input into the failure message, so a failing row names
 * itself.
 */
#include <gtest/gtest.h>

#include "java/required_major.h"
#include "java/version_text.h"

namespace qv {
namespace {

TEST(RequiredJavaMajor, Table) {
  // The releases split at fixed points: up to 1.16.5 gives 8, 1.17 through 1.20.4 gives 17, 1.20.5
  // on gives 21, and 26.x gives 25. Snapshots go by year and week: 21w03a gives 17 and 24w14a
  // gives 21. Pre-release and rc suffixes follow their base version, and outer spaces are ignored.
  // 1.20.10 gives 21, so parts compare as numbers. Empty, malformed and overflowing strings all
  // expect 8.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"1.8.9", 8},         {"1.12.2", 8},       {"1.16.5", 8},        {"1.17", 17},          {"1.18.2", 17},
      {"  1.18.2  ", 17},   {"1.19.4", 17},      {"1.20", 17},         {"1.20.4", 17},        {"1.20.5", 21},
      {"1.20.6", 21},       {"1.21", 21},        {"1.21.4", 21},       {"20w45a", 8},         {"20w14a", 8},
      {"21w03a", 17},       {"23w51b", 17},      {"24w14a", 21},       {"25w10a", 21},        {"26.1", 25},
      {"26.1.2", 25},       {"1.21-pre1", 21},   {"1.20.5-pre1", 21},  {"1.20.6-rc1", 21},    {"1.20.4-rc1", 17},
      {"1.19 Pre-release 1", 17}, {"b1.7.3", 8}, {"", 8},              {"1.", 8},             {"x", 8},
      {"1.99999999999", 8}, {"1.20.10", 21},     {"26.", 25},          {"1w", 8},
  };
  for (const auto& [text, major] : cases) EXPECT_EQ(required_java_major(text), major) << '"' << text << '"';
}

TEST(JavaVersionOutput, Table) {
  // The leading "1." of old versions is skipped ("1.8.0_51" gives 8), and so are preamble lines.
  // "-Xmx2g" holds a digit, yet the answer is 21, so the result is not simply the first number
  // seen. An overflowing number, or no digits at all, gives no major.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"java version \"1.8.0_392\"\nJava(TM) SE Runtime Environment", 8},
      {"openjdk version \"17.0.9\" 2023-10-17\nOpenJDK Runtime Environment", 17},
      {"openjdk 21 build jdk-21.0.2+13", 21},
      {"Picked up _JAVA_OPTIONS: -Xmx2g\nopenjdk version \"21\" 2023-09-19", 21},
      {"no digits here", std::nullopt},
      {"", std::nullopt},
      {"8u51", 8},
      {"1.8.0_51", 8},
      {"1", 1},
      {"version \"99999999999\"", std::nullopt},
      {"JRE-11.0.1", 11},
  };
  for (const auto& [text, major] : cases) EXPECT_EQ(parse_java_version_output(text), major) << text;
  // Only maximal digit runs come back, in order, with leading zeros kept.
  EXPECT_EQ(split_digit_runs("a12..3b0045"), (std::vector<std::string>{"12", "3", "0045"}));
}

}  // namespace
}  // namespace qv
