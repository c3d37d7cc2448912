#include <gtest/gtest.h>

#include "commands/checked_link.h"

namespace qv {
namespace {

TEST(CheckedLink, ElybyLinksOnlyOnTheAccountServiceItself) {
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

}  // namespace
}  // namespace qv
