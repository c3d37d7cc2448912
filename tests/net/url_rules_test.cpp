#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "net/body_parts.h"
#include "net/reason_phrase.h"
#include "net/redirect_policies.h"
#include "net/trusted_hosts.h"
#include "net/url.h"

namespace qv::net {
namespace {

Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  if (!parsed) throw std::invalid_argument(std::string(text));
  return *parsed;
}

TEST(Url, ParsesOnceIntoLowerCaseAsciiParts) {
  struct Case {
    std::string text, scheme, host;
    std::optional<unsigned> port;
  };
  const Case cases[] = {
      {"HTTPS://Piston-Meta.MOJANG.com/v1/x.json", "https", "piston-meta.mojang.com", {}},
      {"https://piston-meta.mojang.com:8443/", "https", "piston-meta.mojang.com", 8443},
      {"https://пример.рф/путь", "https", "xn--e1afmkfd.xn--p1ai", {}},
      {"https://piston-meta.mojang.com./", "https", "piston-meta.mojang.com.", {}},
      {"https://evil.example\u3002piston-meta.mojang.com/", "https", "evil.example.piston-meta.mojang.com", {}},
      {"http://libraries.minecraft.net/a", "http", "libraries.minecraft.net", {}},
  };
  for (const auto& [text, scheme, host, port] : cases) {
    const auto parsed = Url::parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->scheme(), scheme) << text;
    EXPECT_EQ(parsed->host(), host) << text;
    EXPECT_EQ(parsed->port(), port) << text;
    EXPECT_NE(parsed->text().find(host), std::string::npos) << "the fetched text names the checked host: " << text;
  }
  for (const char* text : {"", "not a url", "/relative/path", "https://", "https://exa mple.com/"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
  // Texts a browser reads as another address than curl: curl takes the backslash into
  // the user name, a browser ends the host there; a browser drops tabs and line ends
  // and strips the ends.
  for (const char* text : {"https://piston-meta.mojang.com\\@evil.example/",
                           "https://evil.example\\piston-meta.mojang.com/", "https://a.com/x?y=\\",
                           "https://piston-meta.\tmojang.com/", "https://a.com/\n",
                           " https://a.com/", "https://a.com/ ", "\x01https://a.com/"}) {
    EXPECT_TRUE(browsers_read_differently(text)) << text;
    EXPECT_EQ(Url::parse_explained(text).error(), "URL holds a character that browsers read differently") << text;
  }
  // A browser refuses "%" or "|" in a host name, which curl keeps.
  for (const char* text : {"https://%7C.a.com/", "https://%25.a.com/", "https://a%2525b.com/"}) {
    EXPECT_FALSE(browsers_read_differently(text)) << text;
    EXPECT_FALSE(Url::parse(text)) << text;
  }
  EXPECT_FALSE(browsers_read_differently("https://a.com/a b?c=d#e"));
}

TEST(Url, ResolvesRedirectTargetsAgainstTheAnsweringUrl) {
  const Url base = url("https://maven.fabricmc.net/a/b/c.json?q=1");
  EXPECT_EQ(base.resolve("/root")->text(), "https://maven.fabricmc.net/root");
  EXPECT_EQ(base.resolve("d.json")->text(), "https://maven.fabricmc.net/a/b/d.json");
  EXPECT_EQ(base.resolve("//LIBRARIES.minecraft.net/x")->host(), "libraries.minecraft.net");
  EXPECT_EQ(base.resolve("http://maven.fabricmc.net/x")->scheme(), "http");
}

TEST(TrustedHosts, DownloadUrlsAndVersionMetadataUrls) {
  struct Case {
    std::string text;
    bool trusted;
    std::string metadata_error;  // empty: accepted as a version-metadata URL
  };
  const std::string untrusted = "Untrusted or insecure version metadata URL";
  const std::string not_mojang = "Version metadata must come from Mojang";
  const Case cases[] = {
      {"https://piston-meta.mojang.com/v1/packages/x/1.20.1.json", true, ""},
      {"https://launchermeta.mojang.com/v1/packages/x/1.8.json", true, ""},
      {"HTTPS://PISTON-META.mojang.com/x.json", true, ""},
      {"https://piston-meta.mojang.com:8443/x.json", true, ""},
      {"https://user:pass@piston-meta.mojang.com/x.json", true, ""},
      {"https://piston-data.mojang.com/v1/objects/x/client.jar", true, not_mojang},
      {"https://resources.download.minecraft.net/ab/abcd", true, not_mojang},
      {"https://maven.minecraftforge.net/net/minecraftforge/forge/x.jar", true, not_mojang},
      {"http://piston-meta.mojang.com/x.json", false, untrusted},
      {"https://piston-meta.mojang.com./x.json", false, untrusted},
      {"https://evil.piston-meta.mojang.com/x.json", false, untrusted},
      {"https://mojang.com/x.json", false, untrusted},
      {"https://piston-meta.mojang.com\\@evil.example/x.json", false, untrusted},
      {"https://evil.example/?https://piston-meta.mojang.com/", false, untrusted},
      {"piston-meta.mojang.com/x.json", false, untrusted},
      {"", false, untrusted},
  };
  for (const auto& [text, trusted, metadata_error] : cases) {
    EXPECT_EQ(is_trusted_download_url(text), trusted) << text;
    const auto checked = check_version_metadata_url(text);
    if (metadata_error.empty()) {
      EXPECT_TRUE(checked) << text;
    } else {
      ASSERT_FALSE(checked) << text;
      EXPECT_EQ(checked.error().display(), "Download error: " + metadata_error) << text;
    }
  }
}

TEST(TrustedHosts, ServiceUrlTests) {
  struct Case {
    std::string text;
    bool authlib_injector, mojang_host, content;
  };
  const Case cases[] = {
      {"https://authlib-injector.yushi.moe/artifact/latest.json", true, false, false},
      {"https://AUTHLIB-INJECTOR.yushi.moe:444/x", true, false, false},
      {"https://yushi.moe/x", false, false, false},
      {"https://evilyushi.moe/x", false, false, false},
      {"http://authlib-injector.yushi.moe/x", false, false, false},
      {"https://piston-meta.mojang.com/v1/products/java-runtime/x/all.json", false, true, false},
      {"https://piston-data.mojang.com:443/v1/objects/x", false, true, false},
      {"https://piston-data.mojang.com:8443/v1/objects/x", false, false, false},
      {"https://user@piston-data.mojang.com/v1/objects/x", false, false, false},
      {"https://:secret@piston-data.mojang.com/v1/objects/x", false, false, false},
      {"https://launchermeta.mojang.com/x", false, false, false},
      {"http://piston-data.mojang.com/x", false, false, false},
      {"https://cdn.modrinth.com/data/AANobbMI/versions/x/sodium.jar", false, false, true},
      {"https://user:pw@cdn.modrinth.com:8443/x.jar", false, false, true},
      {"https://edge.forgecdn.net/files/1/2/x.jar", false, false, true},
      {"https://mediafilez.forgecdn.net/files/1/2/x.jar", false, false, true},
      {"https://forgecdn.net/files/x.jar", false, false, false},
      {"https://modrinth.com/x.jar", false, false, false},
      {"https://cdn.modrinth.com.evil.example/x.jar", false, false, false},
      {"https://evilmodrinth.com/x.jar", false, false, false},
      {"http://cdn.modrinth.com/x.jar", false, false, false},
      {"not a url", false, false, false},
  };
  for (const auto& [text, authlib_injector, mojang_host, content] : cases) {
    EXPECT_EQ(is_trusted_authlib_injector_url(text), authlib_injector) << text;
    EXPECT_EQ(is_trusted_mojang_host(text), mojang_host) << text;
    EXPECT_EQ(trusted_content_url(text).has_value(), content) << text;
  }
}

TEST(RedirectPolicies, TargetTestsAndHopCount) {
  constexpr std::string_view hosts[] = {"meta.fabricmc.net", "maven.fabricmc.net"};
  const auto for_hosts = redirect_policy_for_hosts(hosts);
  const std::vector<Url> chain(1, url("https://meta.fabricmc.net/v2/versions"));
  struct Case {
    std::string target;
    bool trusted_download, mojang_meta, allowed_host, authlib, mojang_host, content;
  };
  const Case cases[] = {
      {"https://maven.fabricmc.net/x", true, false, true, false, false, false},
      {"https://piston-meta.mojang.com/x", true, true, false, false, true, false},
      {"https://launchermeta.mojang.com/x", true, true, false, false, false, false},
      {"https://piston-data.mojang.com/x", true, false, false, false, true, false},
      {"http://maven.fabricmc.net/x", false, false, false, false, false, false},
      {"http://piston-meta.mojang.com/x", false, false, false, false, false, false},
      {"https://evil.example/x", false, false, false, false, false, false},
      {"https://authlib-injector.yushi.moe/x", false, false, false, true, false, false},
      {"https://cdn.modrinth.com/x", false, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    const Url target = url(c.target);
    EXPECT_EQ(trusted_download_redirect(target, chain), c.trusted_download) << c.target;
    EXPECT_EQ(mojang_meta_redirect(target, chain), c.mojang_meta) << c.target;
    EXPECT_EQ(for_hosts(target, chain), c.allowed_host) << c.target;
    EXPECT_EQ(authlib_injector_redirect(target, chain), c.authlib) << c.target;
    EXPECT_EQ(mojang_host_redirect(target, chain), c.mojang_host) << c.target;
    EXPECT_EQ(content_cdn_redirect(target, chain), c.content) << c.target;
  }
  const Url target = url("https://maven.fabricmc.net/x");
  for (std::size_t urls_so_far = 1; urls_so_far <= 6; ++urls_so_far) {
    const std::vector<Url> longer(urls_so_far, chain.front());
    EXPECT_EQ(for_hosts(target, longer), urls_so_far <= 4) << urls_so_far;
    EXPECT_TRUE(trusted_download_redirect(target, longer)) << "no count of its own";
  }
  EXPECT_FALSE(allowed_host_redirect(target, chain, {})) << "an empty list follows nothing";
}

TEST(ReasonPhrase, StandardPhraseOrUnknown) {
  const std::pair<int, std::string> cases[] = {
      {200, "200 OK"},     {302, "302 Found"},           {404, "404 Not Found"},
      {418, "418 I'm a teapot"}, {503, "503 Service Unavailable"}, {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text);
}

TEST(BodyParts, CapChecksDeclaredThenStreamedLength) {
  const ResponseHead declared_over{.status = 200, .content_length = 11, .url = url("https://a.example/")};
  const ResponseHead declared_at{.status = 200, .content_length = 10, .url = url("https://a.example/")};
  ByteCap cap(10, AppError::download("big"), AppError::download("overflow"));
  EXPECT_FALSE(cap.on_head(declared_over));
  EXPECT_TRUE(cap.on_head(declared_at));
  EXPECT_TRUE(cap.on_data("12345"));
  EXPECT_TRUE(cap.on_data("67890"));
  const auto over = cap.on_data("x");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "big");


  EXPECT_EQ(digest_hex(DigestKind::Sha1, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(digest_hex(DigestKind::Sha256, ""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace qv::net
