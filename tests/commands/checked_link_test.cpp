/*
 * Table tests for the two checks that decide which outside links may be opened;
 * official_elyby_link and official_eula_link return a normalized link for accepted input and
 * nullopt otherwise.
 */
#include <gtest/gtest.h>

#include "commands/checked_link.h"

namespace qv {
namespace {

TEST(CheckedLink, ElybyLinksOnlyOnTheAccountServiceItself) {
  // Only https on exactly account.ely.by passes; host case and port 443 are normalized away, and
  // spaces in the query become %20. Parent domains, subdomains, lookalike suffixes, a backslash
  // before @, http and other hosts are refused.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://account.ely.by/oauth2/v1?client_id=q&state=s",
       "https://account.ely.by/oauth2/v1?client_id=q&state=s"},
      {"https://ACCOUNT.ely.by:443/oauth2/v1?state=a b", "https://account.ely.by/oauth2/v1?state=a%20b"},
      {"https://ely.by/oauth2/v1?state=s", std::nullopt},
      {"https://x.account.ely.by/oauth2/v1?state=s", std::nullopt},
      {"https://account.ely.by.evil.example/", std::nullopt},
      {"https://account.ely.by\\@evil.example/", std::nullopt},
      {"http://account.ely.by/oauth2/v1?state=s", std::nullopt},
      {"https://www.microsoft.com/link", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(official_elyby_link(text), expected) << text;
}

TEST(CheckedLink, EulaLinkOnlyAtTheGamesOfficialAddress) {
  // Stricter than the ely.by check: only the exact path /eula, with no query, fragment, dot
  // segments or other port. User info is dropped from the result, and the bare minecraft.net host
  // is refused.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://www.minecraft.net/eula", "https://www.minecraft.net/eula"},
      {"HTTPS://WWW.Minecraft.NET:443/eula", "https://www.minecraft.net/eula"},
      {"https://user@www.minecraft.net/eula", "https://www.minecraft.net/eula"},
      {"http://www.minecraft.net/eula", std::nullopt},
      {"https://minecraft.net/eula", std::nullopt},
      {"https://x.www.minecraft.net/eula", std::nullopt},
      {"https://www.minecraft.net.evil.example/eula", std::nullopt},
      {"https://www.minecraft.net\\@evil.example/eula", std::nullopt},
      {"https://www.minecraft.net:8443/eula", std::nullopt},
      {"https://www.minecraft.net/", std::nullopt},
      {"https://www.minecraft.net/en-us/store", std::nullopt},
      {"https://www.minecraft.net/eula?next=https://evil.example", std::nullopt},
      {"https://www.minecraft.net/eula#x", std::nullopt},
      {"https://www.minecraft.net/eula/../store", std::nullopt},
      {"https://www.microsoft.com/eula", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(official_eula_link(text), expected) << text;
}

}  // namespace
}  // namespace qv
