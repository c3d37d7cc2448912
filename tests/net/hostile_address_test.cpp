/*
 * Puts address shapes that a browser and curl read differently to every address check in the
 * program, each wrapped in a HostCheck that returns kAccepted or the exact refusal text. The first
 * test, for every entry, asserts acceptance of the plain https address and of a mixed-case scheme,
 * then builds each Hostile variant from that entry's host and path and expects the entry's
 * refusal, or its no_address text for variants no browser reads as an address. A second test
 * drives Url::resolve directly with relative and malformed redirect locations. Wrappers for checks
 * that return bool, Result, std::expected or optional all map onto the same two strings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "auth/elyby_broker.h"
#include "auth/microsoft_device_code.h"
#include "commands/checked_link.h"
#include "net/redirect_policies.h"
#include "net/trusted_hosts.h"
#include "net/url.h"
#include "server/server_client.h"
#include "storage/account_record.h"
#include "storage/skins/skin_urls.h"

// Addresses that a browser reads as another address than curl's parser does, put to
// every check of an address against a host list: each is refused in that check's own
// words, and a mixed-case scheme is read as a browser reads it.
namespace qv {
namespace {

// Shared outcome words, so checks of every return type compare against one vocabulary.
constexpr const char* kAccepted = "accepted";
constexpr const char* kUntrusted = "untrusted";

struct HostCheck {
  // Label for SCOPED_TRACE, so a failure names the check.
  std::string name;
  // An address the check accepts, "https://{host}{rest}".
  std::string host;
  std::string rest;
  // kAccepted, or the check's refusal.
  std::function<std::string(const std::string&)> check;
  // Expected text for each hostile variant except those marked no_address.
  std::string refusal;
  // The refusal of a text that is no address to a browser either, when the check words it apart.
  std::string no_address = refusal;
};

// For checks that answer only yes or no; their refusal is therefore kUntrusted.
std::string yes_no(bool trusted) { return trusted ? kAccepted : kUntrusted; }

template <typename T>
std::string outcome(const Result<T>& result) {
  // Result errors compare by display(), which carries the kind prefix seen in the table, such as
  // "Auth error: ".
  return result ? kAccepted : result.error().display();
}

template <typename T>
std::string outcome(const std::expected<T, std::string>& result) {
  // std::expected errors are plain strings, compared as they are.
  return result ? kAccepted : result.error();
}

// An absent link means the opener refused the address.
std::string outcome(const std::optional<std::string>& link) { return link ? kAccepted : kUntrusted; }

// A redirect from a trusted download to `location`, followed or not.
std::string redirect_outcome(const std::string& location) {
  const auto from = net::Url::parse("https://libraries.minecraft.net/a/b.jar");
  // A location that resolve cannot read counts the same as one the redirect policy refuses.
  const auto target = from->resolve(location);
  // The starting URL is passed as a one-element span alongside the resolved target.
  return yes_no(target && net::trusted_download_redirect(*target, std::span(&*from, 1)));
}

std::string skin_url_record(const std::string& text) {
  // The skin URL sits in one otherwise ordinary offline account, so validate_accounts refusing the
  // list means refusing the URL.
  const Json accounts = Json::array(
      {{{"uuid", "5627dd98e6be3c21b8a8e92344183641"}, {"username", "Steve"}, {"type", "offline"}, {"skin_url", text}}});
  return outcome(validate_accounts(accounts));
}

std::string authorization_page(const std::string& text) {
  // All other fields look valid, so only the authorization URL decides the outcome.
  return outcome(auth::validate_started_session(auth::StartedSession{.authorization_url = text,
                                                                     .session_id = "session_0123456789abcdef",
                                                                     .poll_token = "poll_0123456789abcdefghij",
                                                                     .expires_in = 300}));
}

std::string elyby_skin_redirect(const std::string& location) {
  // The location is resolved against this fixed skin fetch address before the host is judged.
  const auto fetched = net::Url::parse("https://skinsystem.ely.by/skins/Steve.png");
  return outcome(resolve_elyby_skin_redirect(*fetched, location));
}

const std::vector<HostCheck>& host_checks() {
  // Built once on first call; each entry pairs a host the check accepts with a path under it.
  static const std::vector<HostCheck> checks = {
      {"download", "libraries.minecraft.net", "/a/b.jar",
       [](const std::string& text) { return yes_no(net::is_trusted_download_url(text)); }, kUntrusted},
      {"version metadata", "piston-meta.mojang.com", "/v1/packages/x/1.21.json",
       [](const std::string& text) { return outcome(net::check_version_metadata_url(text)); },
       "Download error: Untrusted or insecure version metadata URL"},
      {"authlib-injector", "authlib-injector.yushi.moe", "/artifact/53/authlib-injector.jar",
       [](const std::string& text) { return yes_no(net::is_trusted_authlib_injector_url(text)); }, kUntrusted},
      {"Java runtime", "piston-meta.mojang.com", "/v1/products/java-runtime/x/all.json",
       [](const std::string& text) { return yes_no(net::is_trusted_mojang_host(text)); }, kUntrusted},
      {"content", "cdn.modrinth.com", "/data/AANobbMI/versions/1/sodium.jar",
       [](const std::string& text) { return yes_no(net::trusted_content_url(text).has_value()); }, kUntrusted},
      {"redirect Location", "libraries.minecraft.net", "/c/d.jar", redirect_outcome, kUntrusted},
      {"Microsoft verification", "www.microsoft.com", "/link",
       [](const std::string& text) { return outcome(auth::check_verification_uri(text)); },
       "Auth error: Microsoft returned an untrusted verification URL",
       "Auth error: Microsoft returned an invalid verification URL"},
      {"Ely.by authorization page", "account.ely.by", "/oauth2/v1?client_id=q&state=s", authorization_page,
       "Auth error: Сервис вернул некорректную сессию Ely.by", "Auth error: Сервис вернул неверную ссылку Ely.by"},
      {"opener, Microsoft", "www.microsoft.com", "/link",
       [](const std::string& text) { return outcome(official_microsoft_link(text)); }, kUntrusted},
      {"opener, Ely.by", "account.ely.by", "/oauth2/v1?state=s",
       [](const std::string& text) { return outcome(official_elyby_link(text)); }, kUntrusted},
      {"stored skin_url", "textures.minecraft.net", "/texture/abc", skin_url_record,
       "Storage error: Saved account has an invalid skin URL"},
      {"skin fetch", "textures.minecraft.net", "/texture/abc",
       [](const std::string& text) { return outcome(check_skin_url(text)); }, "Invalid skin URL"},
      {"Ely.by skin redirect", "ely.by", "/storage/skins/0123456789abcdef0123456789abcdef.png", elyby_skin_redirect,
       "Invalid Ely.by skin redirect"},
      {"server download", "fill-data.papermc.io", "/v1/objects/x/paper-1.21.jar",
       [](const std::string& text) { return outcome(check_server_download_url(text, "paper")); },
       "Invalid server download URL"},
  };
  return checks;
}

struct Hostile {
  std::string name;
  // Builds the variant from the check's own host and path, so each shape is tried against every
  // listed host.
  std::function<std::string(const std::string& host, const std::string& rest)> address;
  // A browser reads no address at all.
  bool no_address = false;
};

// The browser's reading in the comments.
const std::vector<Hostile> kHostile = {
    // Host evil.example, path "/@{host}...".
    {"backslash", [](const auto& host, const auto& rest) { return "https://evil.example\\@" + host + rest; }},
    // The tab dropped: the same host.
    {"tab in the host",
     [](const auto& host, const auto& rest) { return "https://" + host.substr(0, 1) + "\t" + host.substr(1) + rest; }},
    // The line feed dropped: host "evil.example.{host}".
    {"newline in the host", [](const auto& host, const auto& rest) { return "https://evil.example\n." + host + rest; }},
    {"carriage return after the host",
     [](const auto& host, const auto& rest) { return "https://" + host + "\r" + rest; }},
    // Stripped: the same address.
    {"leading space", [](const auto& host, const auto& rest) { return " https://" + host + rest; }},
    {"trailing control", [](const auto& host, const auto& rest) { return "https://" + host + rest + "\x1f"; }},
    // Refused by a browser: "%" may not stand in a host name.
    {"percent in the host", [](const auto& host, const auto& rest) { return "https://%25." + host + rest; }, true},
};

TEST(HostileAddresses, EveryHostCheckRefusesWhatABrowserReadsAnotherWay) {
  for (const HostCheck& check : host_checks()) {
    SCOPED_TRACE(check.name);
    // ASSERT ends the whole test here, so a check that refuses its own good address skips every
    // later entry.
    ASSERT_EQ(check.check("https://" + check.host + check.rest), kAccepted);
    // The scheme is matched without regard to case, as a browser reads it.
    EXPECT_EQ(check.check("hTTpS://" + check.host + check.rest), kAccepted) << "mixed-case scheme";
    for (const Hostile& hostile : kHostile) {
      // For the percent variant the Microsoft verification entry expects its "invalid" text, the
      // others their usual refusal.
      EXPECT_EQ(check.check(hostile.address(check.host, check.rest)),
                hostile.no_address ? check.no_address : check.refusal)
          << hostile.name;
    }
  }
}

TEST(HostileAddresses, RedirectLocationsAreResolvedAsABrowserResolvesThemOrRefused) {
  const auto from = net::Url::parse("https://libraries.minecraft.net/a/b.jar");
  // A browser: "/\" and "\\" start another host, "https:/x" is a path on this one.
  for (const char* refused : {"/\\evil.example/x.jar", "\\\\evil.example/x.jar", "https:/evil.example/x.jar",
                              "HTTPS:evil.example/x.jar", " /x.jar", "/x.jar\t"}) {
    // resolve returns nothing for these, so a leading space or trailing tab is refused rather than
    // stripped.
    EXPECT_FALSE(from->resolve(refused)) << refused;
  }
  // Scheme and host come back lower-cased in the resolved text.
  EXPECT_EQ(from->resolve("HTTPS://Piston-Data.mojang.com/x")->text(), "https://piston-data.mojang.com/x");
  // A different scheme makes the location absolute, so the host is evil.example; resolve only
  // reads the address, and the redirect policy decides trust.
  EXPECT_EQ(from->resolve("http:/evil.example/x")->host(), "evil.example");
  // A scheme-relative location keeps https and takes the new host.
  EXPECT_EQ(from->resolve("//piston-data.mojang.com/x")->host(), "piston-data.mojang.com");
  // A bare relative path replaces the last segment of the base path.
  EXPECT_EQ(from->resolve("c.jar")->text(), "https://libraries.minecraft.net/a/c.jar");
}

}  // namespace
}  // namespace qv
