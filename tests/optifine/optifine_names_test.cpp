/*
 * Checks the parsing that turns OptiFine's pages and file names into an installer choice.
 * find_optifine_installer_link picks a link from a saved downloads page, and
 * parse_optifine_installer_name validates a chosen file name against the selected version.
 * extract_optifine_download_token pulls the token from saved or hand-built pages, and
 * leading_hex_digits is probed on its own. Each test runs a table and compares either the value or
 * the error text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "version/optifine_names.h"

namespace qv {
namespace {

// Reads a saved page from the folder named by QV_OPTIFINE_PAGES_DIR in binary mode, so its
// non-ASCII text reaches the parser byte for byte.
std::string read_page(const char* name) {
  std::ifstream in(std::string(QV_OPTIFINE_PAGES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(OptiFineDiscovery, PicksInstallerFromDownloadsPage) {
  const std::string page = read_page("downloads.html");
  struct Case {
    const char* version;
    std::string expected;
    bool ok;
  };
  // The failure texts differ: 1.8.9 has a section without a usable link, while 1.7.10 and 1.2
  // match no heading at all.
  const Case cases[] = {
      // A release listed after a preview wins.
      {"1.20.1", "OptiFine_1.20.1_HD_U_I6.jar", true},
      // Only previews: the first, with its prefix.
      {"1.20", "preview_OptiFine_1.20_HD_U_I5_pre3.jar", true},
      // Hyphen, space, non-ASCII letter and another version's link are all skipped.
      {"1.12.2", "OptiFine_1.12.2_HD_U_G5.jar", true},
      {"1.8.9", "Для Minecraft 1.8.9 нет доступного установщика OptiFine", false},
      {"1.7.10", "Для Minecraft 1.7.10 пока нет OptiFine в официальном каталоге", false},
      // The heading of 1.20.1 does not stand in for 1.2.
      {"1.2", "Для Minecraft 1.2 пока нет OptiFine в официальном каталоге", false},
  };
  for (const Case& c : cases) {
    const auto found = find_optifine_installer_link(page, c.version);
    ASSERT_EQ(found.has_value(), c.ok) << c.version;
    // A single expected field holds the file name on success and the message on failure.
    EXPECT_EQ(c.ok ? *found : found.error(), c.expected) << c.version;
  }
}

TEST(OptiFineDiscovery, SectionEndsAtNextHeading) {
  // The 1.19 section holds only a link without a jar name. The matching jar sits under the next
  // heading and must not be taken.
  const std::string page =
      "<h2>Minecraft 1.19</h2><a href='adloadx?f=x'>none</a>"
      "<h2>Minecraft 1.18</h2><a href='adloadx?f=OptiFine_1.19_HD_U_H9.jar'>wrong section</a>";
  EXPECT_EQ(find_optifine_installer_link(page, "1.19").error(), "Для Minecraft 1.19 нет доступного установщика OptiFine");
}

TEST(OptiFineDiscovery, ParsesInstallerNames) {
  const std::string edition64(64, 'A');
  struct Case {
    std::string name;
    const char* version;
    std::string expected;
    bool ok;
  };
  // Accepted names yield version and edition without a preview_ prefix, leading folders or .jar.
  // The edition may run to 64 characters but not 65, must not be empty and must not hold a hyphen.
  // Prefix, case, extension and exact version are all enforced, and an empty name, a .. part or
  // invalid UTF-8 fail earlier with their own message.
  const Case cases[] = {
      {"OptiFine_1.20.1_HD_U_I6.jar", "1.20.1", "1.20.1_HD_U_I6", true},
      {"preview_OptiFine_1.20.1_HD_U_I6.jar", "1.20.1", "1.20.1_HD_U_I6", true},
      {"/tmp/x/.quorvane-optifine-1/OptiFine_1.20.1_HD_U_I6.jar", "1.20.1", "1.20.1_HD_U_I6", true},
      {"OptiFine_1.20.1_" + edition64 + ".jar", "1.20.1", "1.20.1_" + edition64, true},
      {"OptiFine_1.20.1_" + edition64 + "A.jar", "1.20.1", "Invalid OptiFine version name", false},
      {"OptiFine_1.20.1_.jar", "1.20.1", "Invalid OptiFine version name", false},
      {"OptiFine_1.20.1_HD-U.jar", "1.20.1", "Invalid OptiFine version name", false},
      {"OptiFine_1.20_HD_U_I6.jar", "1.20.1", "Choose the OptiFine installer for the selected Minecraft version", false},
      {"optifine_1.20.1_HD_U_I6.jar", "1.20.1", "Choose the OptiFine installer for the selected Minecraft version", false},
      {"OptiFine_1.20.1_HD_U_I6.zip", "1.20.1", "Choose the OptiFine installer for the selected Minecraft version", false},
      {"preview_preview_OptiFine_1.20.1_A.jar", "1.20.1", "Choose the OptiFine installer for the selected Minecraft version", false},
      {"", "1.20.1", "Invalid installer filename", false},
      {"dir/..", "1.20.1", "Invalid installer filename", false},
      {"OptiFine_1.20.1_\xff.jar", "1.20.1", "Invalid installer filename", false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_optifine_installer_name(c.name, c.version);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *parsed : parsed.error(), c.expected) << c.name;
  }
}

TEST(OptiFineDiscovery, ExtractsDownloadToken) {
  const std::string name = "OptiFine_1.20.1_HD_U_I6.jar";
  const std::string good(32, 'a');
  const char* no_link = "Официальный сайт OptiFine не выдал ссылку на JAR";
  struct Case {
    std::string page;
    std::string expected;
  };
  // The token must be exactly 32 hex digits: 31, 40 and 70 are refused rather than cut. The file
  // name in the link must also match the requested installer exactly.
  const Case cases[] = {
      {read_page("adloadx.html"), "0e5a6b31c3f8d2b1a49f7e6c5d4b3a29"},
      {"<a href='downloadx?f=" + name + "&amp;x=ABCDEF0123456789abcdef0123456789'>", "ABCDEF0123456789abcdef0123456789"},
      {"<a href='downloadx?f=" + name + "&x=" + std::string(31, 'b') + "'>", no_link},
      {"<a href='downloadx?f=" + name + "&x=" + std::string(40, 'b') + "'>", no_link},
      {"<a href='downloadx?f=" + name + "&x=" + std::string(70, 'b') + "'>", no_link},
      // Only the first occurrence of a needle counts.
      {"downloadx?f=" + name + "&x=123' downloadx?f=" + name + "&x=" + good, no_link},
      // A bad plain link falls back to the entity form.
      {"downloadx?f=" + name + "&x=12 downloadx?f=" + name + "&amp;x=" + good, good},
      {"downloadx?f=OptiFine_1.20.1_HD_U_I5.jar&x=" + good, no_link},
  };
  for (const Case& c : cases) {
    const auto token = extract_optifine_download_token(c.page, name);
    EXPECT_EQ(token ? *token : token.error(), c.expected) << c.page.substr(0, 80);
  }
}

TEST(OptiFineDiscovery, LeadingHexDigitsStopsAtLimitAndNonHex) {
  // Scanning stops at the first non-hex character or at the limit, whichever comes first, and
  // gives an empty string when the first character is not hex.
  EXPECT_EQ(leading_hex_digits("09afAFg1", 64), "09afAF");
  EXPECT_EQ(leading_hex_digits("abcdef", 4), "abcd");
  EXPECT_EQ(leading_hex_digits("xyz", 64), "");
}

}  // namespace
}  // namespace qv
