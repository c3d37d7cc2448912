/*
 * Checks how the rule lists of library and argument entries are judged against a platform. Each
 * RuleCase holds an entry's JSON and the verdicts expected from library_rules_allow and
 * argument_rules_allow. The whole table runs once per platform, after with_os puts that platform's
 * os_name in place of "OS".
 */
#include <gtest/gtest.h>

#include <string>

#include "launch/rules.h"

namespace qv {
namespace {

// Cases are written for the host named "OS"; each runs once with "windows"
// and once with "linux" put in its place, against the matching platform.
struct RuleCase {
  // JSON text of one entry, which is parsed only after "OS" has been replaced.
  const char* entry;
  bool library;
  bool argument;
};

// Read from the table: a missing or non-array "rules" allows, an empty array disallows, only the
// exact action "allow" allows, and a later applying rule overrides an earlier one. An "os" with
// any "version" key, even null, never matches. Arch spellings of 64-bit x86 match regardless of
// case and anchors, while "" and "^$^$" do not. Features only affect argument rules: an
// "is_demo_user" of true or "true" blocks the argument but not the library.
const RuleCase rule_cases[] = {
    {R"({})", true, true},
    {R"({"rules": "allow"})", true, true},
    {R"({"rules": 5})", true, true},
    {R"({"rules": {"action": "disallow"}})", true, true},
    {R"({"rules": []})", false, false},
    {R"({"rules": [{"action": "allow"}]})", true, true},
    {R"({"rules": [{"action": "disallow"}]})", false, false},
    {R"({"rules": [{"action": "Allow"}]})", false, false},
    {R"({"rules": [{}]})", true, true},
    {R"({"rules": [7]})", true, true},
    {R"({"rules": [{"action": 3}]})", true, true},
    {R"({"rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}]})", true, true},
    {R"({"rules": [{"action": "allow", "os": {"name": "osx"}}]})", false, false},
    {R"({"rules": [{"action": "allow", "os": {"name": "OS"}}]})", true, true},
    {R"({"rules": [{"action": "allow", "os": {"name": "Cap"}}]})", false, false},
    {R"({"rules": [{"action": "disallow", "os": {"name": "OS"}}]})", false, false},
    {R"({"rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "OS"}}]})", false, false},
    {R"({"rules": [{"action": "allow", "os": {"name": "OS", "version": "^10\\."}}]})", false, false},
    {R"({"rules": [{"action": "allow", "os": {"name": "OS", "version": null}}]})", false, false},
    {R"({"rules": [{"action": "allow", "os": {"name": 1}}]})", true, true},
    {R"({"rules": [{"action": "allow", "os": "OS"}]})", true, true},
    {R"({"rules": [{"action": "allow", "os": {"arch": "x86_64"}}]})", true, true},
    {R"({"rules": [{"action": "allow", "os": {"arch": "X64"}}]})", true, true},
    {R"({"rules": [{"action": "allow", "os": {"arch": "^amd64$"}}]})", true, true},
    {R"({"rules": [{"action": "allow", "os": {"arch": "^^x64$$"}}]})", true, true},
    {R"({"rules": [{"action": "allow", "os": {"arch": "x86"}}]})", false, false},
    {R"({"rules": [{"action": "allow", "os": {"arch": "arm64"}}]})", false, false},
    {R"({"rules": [{"action": "allow", "os": {"arch": ""}}]})", false, false},
    {R"({"rules": [{"action": "allow", "os": {"arch": "^$^$"}}]})", false, false},
    {R"({"rules": [{"action": "allow"}, {"action": "disallow", "os": {"arch": "x86"}}]})", true, true},
    {R"({"rules": [{"action": "allow", "features": {"is_demo_user": true}}]})", true, false},
    {R"({"rules": [{"action": "allow", "features": {"has_custom_resolution": false}}]})", true, true},
    {R"({"rules": [{"action": "allow", "features": {}}]})", true, true},
    {R"({"rules": [{"action": "allow", "features": {"is_demo_user": "true"}}]})", true, false},
    {R"({"rules": [{"action": "allow", "features": ["is_demo_user"]}]})", true, true},
    {"[1, 2]", true, true},
};

// Replaces every "OS" and resumes the search at the start of each replacement. The platform names
// hold no uppercase "OS", so the loop never matches its own output.
std::string with_os(std::string text, std::string_view os) {
  for (std::size_t at = text.find("OS"); at != std::string::npos; at = text.find("OS", at)) text.replace(at, 2, os);
  return text;
}

class RulesOnPlatform : public testing::TestWithParam<const Platform*> {};

TEST_P(RulesOnPlatform, TableOfEntries) {
  const Platform& platform = *GetParam();
  for (const RuleCase& c : rule_cases) {
    const std::string text = with_os(c.entry, platform.os_name);
    const Json entry = Json::parse(text);
    EXPECT_EQ(library_rules_allow(entry, platform), c.library) << text;
    EXPECT_EQ(argument_rules_allow(entry, platform), c.argument) << text;
  }
}

// Suffixes each instantiated test with the platform's os_name, so a failure names the host it ran
// against.
INSTANTIATE_TEST_SUITE_P(Hosts, RulesOnPlatform, testing::Values(&Platform::windows(), &Platform::linux()),
                         [](const auto& info) { return std::string(info.param->os_name); });

// Uses literal system names instead of "OS", showing that a rule for one system neither allows nor
// forbids anything on the other.
TEST(Rules, AnotherSystemsRuleDoesNotApply) {
  const Json windows_only = Json::parse(R"({"rules": [{"action": "allow", "os": {"name": "windows"}}]})");
  const Json not_on_linux =
      Json::parse(R"({"rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "linux"}}]})");
  EXPECT_TRUE(library_rules_allow(windows_only, Platform::windows()));
  EXPECT_FALSE(library_rules_allow(windows_only, Platform::linux()));
  EXPECT_TRUE(library_rules_allow(not_on_linux, Platform::windows()));
  EXPECT_FALSE(library_rules_allow(not_on_linux, Platform::linux()));
}

}  // namespace
}  // namespace qv
