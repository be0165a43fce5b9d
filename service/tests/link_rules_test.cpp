// Addresses people type for short links and bio pages, who counts as a visitor, and whose address
// a request carries.
#include <gtest/gtest.h>

#include "core/client_address.h"
#include "core/robots.h"
#include "core/web_address.h"
#include "http/request.h"

namespace ztv::core {
namespace {

// Each case is either accepted with the exact normalised form that gets stored, or refused with an
// empty value and a problem containing the given phrase; own_hosts makes links into the service's
// own /s/ paths refusable, even spelt with an upper-case host, an explicit port and a
// percent-encoded path, while other paths on that host are accepted.
TEST(WebAddress, TargetsAreStoredSafelyOrRefused) {
  WebAddressRules rules{.own_hosts = {"short.test:443"}};
  struct Case {
    std::string input;
    std::string stored;   // empty: refused
    std::string problem;  // part of the refusal
  } cases[] = {
      {"example.com", "https://example.com", ""},
      {"example.com/a b?q=1#x y", "https://example.com/a%20b?q=1#x%20y", ""},
      {"https://Example.COM/Path?Q=A", "https://example.com/Path?Q=A", ""},
      {"HTTP://example.com", "http://example.com", ""},
      {"  https://example.com/  \t", "https://example.com/", ""},
      {"//cdn.example.com/x", "https://cdn.example.com/x", ""},
      {"localhost:3000/x", "https://localhost:3000/x", ""},
      {"https://example.com/ünï", "https://example.com/%C3%BCn%C3%AF", ""},
      {"https://example.com/%41%zz", "https://example.com/%41%25zz", ""},
      {"https://example.com\\@evil.test/", "https://example.com/@evil.test/", ""},
      {"https://short.test/settings", "https://short.test/settings", ""},
      {"javascript:alert(1)", "", "http:// or https://"},
      {"JaVaScRiPt:alert(1)", "", "http:// or https://"},
      {" \t javascript:alert(1)", "", "http:// or https://"},
      {"java\tscr\nipt:alert(1)", "", "http:// or https://"},
      {"data:text/html,<script>alert(1)</script>", "", "http:// or https://"},
      {"vbscript:msgbox(1)", "", "http:// or https://"},
      {"file:///etc/passwd", "", "http:// or https://"},
      {"mailto:ann@example.com", "", "http:// or https://"},
      {"https://user:pw@example.com/", "", "user name or password"},
      {"https://short.test/s/abc", "", "own short links"},
      {"https://SHORT.test:443/%73/abc", "", "own short links"},
      {"https://" + std::string(2100, 'a') + ".com", "", "at most 2048"},
      {"https://example.com/" + std::string(2040, 'a'), "", "at most 2048"},
      {"https:example.com", "", "full web address"},
      {"https://exa mple.com/", "", "not a valid"},
      {"https://example.com:99999/", "", "port"},
      {"https://bücher.de/", "", "ASCII"},
      {"https:///path", "", "domain"},
      {"https://example.com/a\x01/b", "", "control"},
      {"https://example.com/\x01", "https://example.com/", ""},  // trimmed from the end, as browsers do
      {"   ", "", "web address"},
  };
  // An empty expected value marks a refusal; otherwise the result must also report ok, so an
  // accepted value carrying a problem still fails.
  for (const auto& c : cases) {
    auto r = check_web_address(c.input, rules);
    EXPECT_EQ(r.value, c.stored) << c.input;
    if (c.stored.empty()) {
      EXPECT_NE(r.problem.find(c.problem), std::string::npos) << c.input << " → " << r.problem;
    } else {
      EXPECT_TRUE(r.ok()) << c.input << " → " << r.problem;
    }
  }
}

TEST(WebAddress, BioLinksMayAlsoMailOrCall) {
  WebAddressRules rules{.mail_and_phone = true};
  struct Case {
    const char* input;
    const char* stored;
  } cases[] = {
      {"MAILTO:ann@example.com?subject=Hi", "mailto:ann@example.com?subject=Hi"},
      {"tel:+1 (555) 010-0000", "tel:+1(555)010-0000"},
      {"shop.example.com/sale", "https://shop.example.com/sale"},
      {"mailto:", ""},
      {"tel:call-me", ""},
      {"javascript:alert(1)", ""},
      {"sms:+15550100", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check_web_address(c.input, rules).value, c.stored) << c.input;
}

// The user-agent header is added only when non-empty, so the empty case tests a request with no
// such header at all.
http::Request visit(std::string method, std::string user_agent, http::Fields extra = {}) {
  if (!user_agent.empty()) extra.emplace_back("user-agent", std::move(user_agent));
  return http::Request::make(std::move(method), "/s/abc", {}, std::move(extra));
}

// Per this table, browsers and in-app browsers count as people, and so does HeadlessChrome; a
// missing user agent, HEAD, prefetch or prerender purpose headers, link-preview fetchers, crawlers
// and HTTP libraries count as machines.
TEST(Robots, PeopleCountAndMachinesDoNot) {
  const char* chrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36";
  struct Case {
    http::Request req;
    bool machine;
  } cases[] = {
      {visit("GET", chrome), false},
      {visit("GET", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148 Instagram 329.0"), false},
      {visit("GET", "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/124.0 Mobile Safari/537.36 Line/14.5.0"), false},
      {visit("GET", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 HeadlessChrome/124.0 Safari/537.36"), false},
      {visit("GET", ""), true},
      {visit("HEAD", chrome), true},
      {visit("GET", chrome, {{"sec-purpose", "prefetch;prerender"}}), true},
      {visit("GET", chrome, {{"purpose", "prefetch"}}), true},
      {visit("GET", "facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)"), true},
      {visit("GET", "Twitterbot/1.0"), true},
      {visit("GET", "LinkedInBot/1.0 (compatible; Mozilla/5.0; Apache-HttpClient +http://www.linkedin.com)"), true},
      {visit("GET", "Slackbot-LinkExpanding 1.0 (+https://api.slack.com/robots)"), true},
      {visit("GET", "WhatsApp/2.23.20.0"), true},
      {visit("GET", "http.rb/5.1.1 (Mastodon/4.2.8; +https://mastodon.social/)"), true},
      {visit("GET", "Pleroma 2.6.2; https://pleroma.example <admin@pleroma.example>"), true},
      {visit("GET", "Misskey/2024.3.1 (https://misskey.example)"), true},
      {visit("GET", "Mozilla/5.0 (compatible; Bluesky Cardyb/1.1; +mailto:support@bsky.app)"), true},
      {visit("GET", "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"), true},
      {visit("GET", "Mozilla/5.0 (compatible; YandexBot/3.0)"), true},
      {visit("GET", "curl/8.5.0"), true},
      {visit("GET", "python-requests/2.31.0"), true},
      {visit("GET", "Go-http-client/2.0"), true},
  };
  for (const auto& c : cases) {
    // The failure message prints the method and user agent, since the request itself cannot be
    // streamed.
    EXPECT_EQ(is_machine_visit(c.req), c.machine) << c.req.method << " " << c.req.header("user-agent");
  }
}

TEST(ClientAddress, ForwardedAddressesAreBelievedOnlyFromATrustedProxy) {
  // The constructor takes a comma-separated list of trusted ranges; an empty list trusts no proxy,
  // so the socket peer is always the answer.
  ClientAddress none(""), proxied("10.0.0.0/8, ::1");
  auto from = [](std::string peer, std::string forwarded) {
    auto r = http::Request::make("GET", "/s/abc", {}, {{"x-forwarded-for", std::move(forwarded)}});
    r.remote_address = std::move(peer);
    return r;
  };
  EXPECT_EQ(none.of(from("203.0.113.9", "198.51.100.1")), "203.0.113.9") << "no proxy is trusted";
  EXPECT_EQ(proxied.of(from("203.0.113.9", "198.51.100.1")), "203.0.113.9") << "the peer is not a proxy";
  EXPECT_EQ(proxied.of(from("10.1.2.3", "198.51.100.1")), "198.51.100.1");
  EXPECT_EQ(proxied.of(from("10.1.2.3", "6.6.6.6, 198.51.100.1, 10.0.0.7")), "198.51.100.1")
      << "what the visitor wrote in front is not believed";
  // With an empty forwarded header, even a trusted peer's own address is returned.
  EXPECT_EQ(proxied.of(from("::1", "")), "::1");
}

}  // namespace
}  // namespace ztv::core
