/*
 * Checks two sign-in rules through table cases: which device-code verification URLs pass, which
 * are refused as untrusted and which as invalid, and how form_body turns ordered fields into a
 * URL-encoded body. Each failing case prints its input, so one bad row is easy to spot.
 */
#include <gtest/gtest.h>

#include "auth/microsoft_device_code.h"
#include "auth/sign_in_client.h"

namespace qv::auth {
namespace {

TEST(VerificationUrl, OnlyHttpsOnMicrosoftsDomainIsTrusted) {
  const std::string invalid = "Auth error: Microsoft returned an invalid verification URL";
  const std::string untrusted = "Auth error: Microsoft returned an untrusted verification URL";
  // Rows that parse but break the scheme or host rule expect the untrusted text, and rows with no
  // usable scheme and host expect the invalid text. Upper case, user info and a port still pass,
  // while a trailing dot, a lookalike suffix or an IP literal do not.
  const std::pair<std::string, std::string> cases[] = {
      {"https://microsoft.com/link", "ok"},
      {"https://www.microsoft.com/link", "ok"},
      {"https://a.b.c.microsoft.com/devicelogin?x=1", "ok"},
      {"HTTPS://WWW.MICROSOFT.COM/link", "ok"},
      {"https://user:pw@microsoft.com:8443/link", "ok"},
      {"https://evilmicrosoft.com/link", untrusted},
      {"https://microsoft.com.evil.com/link", untrusted},
      {"https://microsoft.com./link", untrusted},
      {"https://192.168.0.1/link", untrusted},
      {"https://[::1]/link", untrusted},
      {"http://www.microsoft.com/link", untrusted},
      {"ftp://www.microsoft.com/link", untrusted},
      {"mailto:someone@microsoft.com", untrusted},
      {"urn:microsoft.com", untrusted},
      {"https://", invalid},
      {"https:", invalid},
      {"/link", invalid},
      {"www.microsoft.com/link", invalid},
      {"", invalid},
  };
  for (const auto& [text, expected] : cases) {
    auto checked = check_verification_uri(text);
    // Success becomes the string ok, so both outcomes compare against the same column.
    EXPECT_EQ(checked ? "ok" : checked.error().display(), expected) << text;
  }
}

TEST(SignInClient, FormBodiesKeepTheFieldOrderAndEncodeLikeBrowsers) {
  // Spaces become plus, é becomes its two UTF-8 bytes C3 A9, and &, =, + and ~ are
  // percent-encoded, while *, -, . and _ stay as they are; the fields keep the order given.
  EXPECT_EQ(form_body({{"scope", "XboxLive.signin offline_access"}, {"a b", "x&y=z+é~*-._"}}),
            "scope=XboxLive.signin+offline_access&a+b=x%26y%3Dz%2B%C3%A9%7E*-._");
  EXPECT_EQ(form_body({}), "");
}

}  // namespace
}  // namespace qv::auth
