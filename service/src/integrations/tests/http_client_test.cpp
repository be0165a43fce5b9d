/*
 * Tests HttpClient and its address and URL helpers. AddressPolicy decides from a literal IP
 * whether a connection may be made: special ranges are refused unless an allow-list added them.
 * check_web_url, resolve_url and same_site work on URL strings alone. The live tests use
 * FakeServers started once per suite, mostly through loopback_options. They cover the guard on
 * each hop, redirect policies, time and size limits, retries and multipart bodies.
 */
#include "http_client.h"

#include <gtest/gtest.h>

#include "fake_servers.h"

namespace ztv::integrations {
namespace {

using testing::FakeServers;

TEST(AddressPolicy, RefusesSpecialRangesUnlessAllowed) {
  struct Case {
    const char* ip;
    bool public_ok;  // permitted with no allow-list
  };
  const Case cases[] = {
      {"93.184.216.34", true},   {"8.8.8.8", true},          {"2606:4700::1111", true},
      {"127.0.0.1", false},      {"127.9.9.9", false},       {"10.1.2.3", false},
      {"172.16.0.1", false},     {"172.31.255.255", false},  {"172.32.0.1", true},
      {"192.168.1.1", false},    {"169.254.169.254", false}, {"100.64.0.1", false},
      {"0.0.0.0", false},        {"224.0.0.1", false},       {"255.255.255.255", false},
      {"::1", false},            {"::", false},              {"fe80::1", false},
      {"fd00::5", false},        {"ff02::1", false},         {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false}, {"::ffff:8.8.8.8", true},  {"64:ff9b::7f00:1", false},
  };
  AddressPolicy strict;
  AddressPolicy loopback;
  // allow_list takes a comma-separated list and tolerates spaces after the commas.
  ASSERT_TRUE(loopback.allow_list("127.0.0.0/8, ::1"));
  for (const auto& c : cases) {
    EXPECT_EQ(strict.permits_literal(c.ip), c.public_ok) << c.ip;
  }
  EXPECT_TRUE(loopback.permits_literal("127.0.0.1"));
  // The allowed IPv4 range also admits its mapped IPv6 form, so mapping is undone before the
  // allow-list is checked.
  EXPECT_TRUE(loopback.permits_literal("::ffff:127.0.0.1"));
  EXPECT_TRUE(loopback.permits_literal("::1"));
  // An allow-list adds only its own ranges; every other special range stays refused.
  EXPECT_FALSE(loopback.permits_literal("10.0.0.1"));
  EXPECT_FALSE(loopback.permits_literal("169.254.169.254"));
}

TEST(AddressPolicy, AllowListRejectsMalformedEntries) {
  AddressPolicy p;
  // A single bad entry, here a host name, makes the whole list fail.
  EXPECT_FALSE(p.allow_list("127.0.0.1, example.org"));
  // A prefix of 33 exceeds the 32 bits of IPv4, as 129 below exceeds the 128 of IPv6.
  EXPECT_FALSE(p.allow_list("10.0.0.0/33"));
  EXPECT_FALSE(IpRange::parse("1.2.3"));
  EXPECT_FALSE(IpRange::parse("::1/129"));
  // A bracketed address, as written in URLs, is accepted.
  EXPECT_TRUE(IpRange::parse("[::1]"));
}

TEST(Urls, CheckResolveAndSameSite) {
  struct Case {
    const char* url;
    const char* host;  // nullptr: refused
  };
  // The value returned is the host in lower case, and the scheme is matched regardless of case.
  // Only http and https pass; scheme-relative, user-info, empty and non-URL inputs are refused.
  const Case cases[] = {
      {"https://Example.ORG/path?q=1", "example.org"},
      {"http://127.0.0.1:8080/", "127.0.0.1"},
      {"HTTP://example.org", "example.org"},
      {"file:///etc/passwd", nullptr},
      {"ftp://example.org/", nullptr},
      {"gopher://example.org/", nullptr},
      {"javascript:alert(1)", nullptr},
      {"//example.org/", nullptr},
      {"https://user:pw@example.org/", nullptr},
      {"not a url", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = check_web_url(c.url);
    if (c.host == nullptr) {
      EXPECT_FALSE(r.ok()) << c.url;
    } else {
      ASSERT_TRUE(r.ok()) << c.url;
      EXPECT_EQ(r.value(), c.host);
    }
  }
  // The base's directory is /x/, and ".." climbs to the root, giving /z with its query kept.
  EXPECT_EQ(resolve_url("http://a.example/x/y", "../z?q"), "http://a.example/z?q");
  // A scheme-relative reference keeps the base's scheme but takes its own host.
  EXPECT_EQ(resolve_url("http://a.example/x/", "//b.example/"), "http://b.example/");
  // A leading www and letter case are ignored. Another subdomain, or an IP against a name, counts
  // as a different site.
  EXPECT_TRUE(same_site("www.Example.org", "example.org"));
  EXPECT_FALSE(same_site("127.0.0.1", "localhost"));
  EXPECT_FALSE(same_site("shop.example.org", "example.org"));
}

class HttpClientLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fakes_ = new FakeServers(); }
  static void TearDownTestSuite() {
    delete fakes_;
    fakes_ = nullptr;
  }
  static FakeServers* fakes_;
};
// Out-of-class definition of the static member the suite fixture sets.
FakeServers* HttpClientLive::fakes_ = nullptr;

TEST_F(HttpClientLive, FetchesFromAllowedLoopback) {
  HttpClient http(FakeServers::loopback_options());
  auto r = http.get(fakes_->url("site") + "/");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_type(), "text/html");
  EXPECT_NE(r->body.find("Lumen Pottery"), std::string::npos);
}

TEST_F(HttpClientLive, GuardRefusesLoopbackByLiteralAndByName) {
  HttpClient http;  // no allow-list: what the service does by default
  const int port = fakes_->port("site");
  // The log is cleared first, so the final check sees only this test's requests.
  fakes_->clear("site");
  // These are four spellings of loopback: a literal, a name that resolves to it, IPv4-mapped IPv6
  // in brackets, and a single hex integer.
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(port) + "/",
                                 "http://localhost:" + std::to_string(port) + "/",
                                "http://[::ffff:127.0.0.1]:" + std::to_string(port) + "/",
                                "http://0x7f000001:" + std::to_string(port) + "/"}) {
    auto r = http.get(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().code, "blocked_address") << url << ": " << r.error().message;
  }
  // No request reached the fake, so the refusal happens before any connection is made.
  EXPECT_TRUE(fakes_->requests("site").empty());
}

TEST_F(HttpClientLive, GuardAppliesToEveryRedirectHop) {
  HttpClientOptions o;
  ASSERT_TRUE(o.addresses.allow("127.0.0.1"));  // the start is allowed, 127.0.0.2 is not
  HttpClient http(o);
  HttpRequest req;
  req.url = fakes_->url("site") + "/go?to=http://127.0.0.2:" + std::to_string(fakes_->port("site")) + "/";
  // any permits redirects to other hosts, so only the address guard can stop this hop.
  req.redirects = RedirectPolicy::any;
  auto r = http.send(req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "blocked_address");

  req.url = fakes_->url("site") + "/go?to=file:///etc/passwd";
  auto f = http.send(req);
  // A redirect to a non-web scheme is neither followed nor an error; the 302 itself is returned.
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->status, 302);  // not followed
}

TEST_F(HttpClientLive, RedirectPolicies) {
  HttpClient http(FakeServers::loopback_options());
  HttpRequest req;
  req.url = fakes_->url("site") + "/moved";
  // none hands back the redirect response unchanged.
  req.redirects = RedirectPolicy::none;
  auto none = http.send(req);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->status, 301);

  req.redirects = RedirectPolicy::same_site;
  auto same = http.send(req);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->status, 200);
  // final_url reports where the followed chain ended.
  EXPECT_EQ(same->final_url, fakes_->url("site") + "/about");

  // The log is cleared so the loop below sees only the /away request and what followed it.
  fakes_->clear("site");
  req.url = fakes_->url("site") + "/away";
  auto away = http.send(req);
  ASSERT_TRUE(away.ok());
  EXPECT_EQ(away->status, 302);  // another host: handed back, not followed
  // The site fake never received a request for /elsewhere.
  for (const auto& seen : fakes_->requests("site")) {
    EXPECT_NE(seen.as_object().at("path").as_string(), "/elsewhere");
  }
}

TEST_F(HttpClientLive, TimeLimitAndSizeLimit) {
  HttpClient http(FakeServers::loopback_options());
  HttpRequest slow;
  slow.url = fakes_->url("site") + "/slow";
  slow.timeout = std::chrono::milliseconds(300);
  // A single attempt, so retries cannot stretch the run past the 300 ms limit.
  slow.max_attempts = 1;
  auto t = http.send(slow);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().code, "timeout");

  HttpRequest big;
  big.url = fakes_->url("site") + "/";
  // The home page is longer than 100 bytes, so the response ends in a too_large error.
  big.max_response_bytes = 100;
  auto b = http.send(big);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().code, "too_large");
}

TEST_F(HttpClientLive, RetriesTooManyRequestsThenGivesTheAnswer) {
  // This override is undone right after send, before any assertion can end the test early, so
  // later tests do not inherit it.
  fakes_->configure("ai", {{"status", 429}});
  fakes_->clear("ai");
  HttpClient http(FakeServers::loopback_options());
  HttpRequest req;
  req.method = "POST";
  req.url = fakes_->url("ai") + "/v1/chat/completions";
  req.headers = {{"Authorization", "Bearer fake-ai-key"}, {"Content-Type", "application/json"}};
  req.body = R"({"messages":[]})";
  // A POST is retried on 429 up to max_attempts. After the last try the 429 comes back as a
  // result, not an error, and attempts counts the tries.
  req.max_attempts = 3;
  auto r = http.send(req);
  fakes_->configure("ai", {{"status", 0}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(r->attempts, 3);
  EXPECT_EQ(fakes_->requests("ai").size(), 3u);
}

TEST_F(HttpClientLive, PostIsNotRetriedOnServerError) {
  fakes_->configure("ai", {{"status", 503}});
  fakes_->clear("ai");
  HttpClient http(FakeServers::loopback_options());
  HttpRequest req;
  req.method = "POST";
  req.url = fakes_->url("ai") + "/v1/chat/completions";
  req.headers = {{"Authorization", "Bearer fake-ai-key"}, {"Content-Type", "application/json"}};
  req.body = R"({"messages":[]})";
  // With default attempts, a 503 to a POST is returned after one try, and the fake sees one
  // request.
  auto r = http.send(req);
  fakes_->configure("ai", {{"status", 0}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(fakes_->requests("ai").size(), 1u);
}

TEST_F(HttpClientLive, MultipartUpload) {
  HttpClient http(FakeServers::loopback_options());
  HttpRequest req;
  req.method = "POST";
  req.url = fakes_->url("mastodon") + "/api/v2/media";
  req.headers = {{"Authorization", "Bearer good-token"}};
  // Each part is name, content, file name and content type. The second part has neither file name
  // nor type, so it is sent as a plain field, which the fake echoes in its answer.
  req.multipart = {{"file", std::string("\x89PNG\r\n\x1a\n", 8), "a.png", "image/png"},
                   {"description", "a mug", "", ""}};
  auto r = http.send(req);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_NE(r->body.find("\"description\":\"a mug\""), std::string::npos);
}

}  // namespace
}  // namespace ztv::integrations
