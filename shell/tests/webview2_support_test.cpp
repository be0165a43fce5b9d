// The Windows backend's pure parts, checked here because no WebView2 runs on this machine: origin
// limits of injected scripts, the bridge's framing over one-way messages, app-scheme addresses,
// and where the runtime is looked for. The page-side scripts run in JavaScriptCore, the engine
// the Linux build already links.
#include "platform/webview2/webview2_support.h"

#include "bridge/bridge_script.h"
#include "bridge/protocol.h"
#include "bundle/app_scheme.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ztv {
const BundleTable& fixture_bundle();
}

namespace ztv::webview2 {
namespace {

// A page's global scope: `window` with a location of the given origin and, optionally, the
// engine's message object, which records what the page posts and lets the test answer.
class Page {
 public:
  explicit Page(std::optional<std::string> origin, bool with_channel = true) : js_(jsc_context_new()) {
    run("var window = globalThis; window.posted = [];");
    if (origin) {
      run("window.location = { origin: " + to_script_literal(boost::json::value(*origin)) + " };");
    } else {
      run("Object.defineProperty(window, 'location', { get: function () { throw new Error('denied'); } });");
    }
    if (with_channel) {
      run("window.listeners = []; window.chrome = { webview: {"
          "  postMessage: function (m) { window.posted.push(m); },"
          "  addEventListener: function (type, fn) { if (type === 'message') window.listeners.push(fn); } } };");
    }
  }
  ~Page() { g_object_unref(js_); }

  // Evaluates `source`; the text of its value ("undefined", "true", …).
  std::string run(const std::string& source) {
    JSCValue* value = jsc_context_evaluate(js_, source.c_str(), static_cast<gssize>(source.size()));
    if (JSCException* e = jsc_context_get_exception(js_)) {
      ADD_FAILURE() << "script failed: " << jsc_exception_get_message(e);
      jsc_context_clear_exception(js_);
    }
    char* text = jsc_value_to_string(value);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
    return out;
  }

  // The messages the page posted, in order, taken off the list.
  std::vector<std::string> take_posted() {
    std::vector<std::string> out;
    const int count = std::stoi(run("window.posted.length"));
    for (int i = 0; i < count; ++i) out.push_back(run("window.posted[" + std::to_string(i) + "]"));
    run("window.posted = [];");
    return out;
  }

  void deliver(const std::string& message) {
    run("window.listeners.forEach(function (fn) { fn({ data: " +
        to_script_literal(boost::json::value(message)) + " }); });");
  }

 private:
  JSCContext* js_;
};

TEST(WebView2Support, WebOriginsAreWrittenAsPagesReportThem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://Localhost:8443", "https://localhost:8443"},
      {"https://app.example.com:443", "https://app.example.com"},
      {"http://ztv.localhost:80/", "http://ztv.localhost"},
      {"HTTP://ZTV.localhost", "http://ztv.localhost"},
      {"ztv://localhost", "ztv://localhost"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(web_origin(in), out) << in;
}

TEST(WebView2Support, ScriptsRunOnlyInFramesOfTheirOrigins) {
  const std::string service = "https://localhost:8443";
  const UserScript trusted{"window.ran = true;", {service, std::string(kLocalOrigin)}, {}};
  const UserScript others{"window.ran = true;", {}, {service, std::string(kLocalOrigin)}};
  const UserScript everywhere{"window.ran = true;", {}, {}};
  const UserScript default_port{"window.ran = true;", {"https://app.example.com:443"}, {}};
  struct Case {
    const char* name;
    const UserScript* script;
    std::optional<std::string> origin;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"service frame, trusted script", &trusted, service, true},
      {"app-scheme frame, trusted script", &trusted, std::string(kLocalOrigin), true},
      {"other port, trusted script", &trusted, "https://localhost:9443", false},
      {"subdomain, trusted script", &trusted, "https://evil.localhost:8443", false},
      {"opaque origin, trusted script", &trusted, "null", false},
      {"unreadable origin, trusted script", &trusted, std::nullopt, false},
      {"other frame, script for others", &others, "https://ads.example.net", true},
      {"service frame, script for others", &others, service, false},
      {"any frame, unlimited script", &everywhere, "https://ads.example.net", true},
      {"default port written out", &default_port, "https://app.example.com", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page(c.origin, false);
    page.run(origin_guarded_script(*c.script));
    EXPECT_EQ(page.run("window.ran === true"), c.runs ? "true" : "false");
  }
}

TEST(WebView2Support, FramedRequestsAreParsedStrictly) {
  const auto call = parse_framed_request(R"(ztv:k3x9.12:{"cmd":"a:b","args":{}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, "k3x9.12");
  EXPECT_EQ(call->text, R"({"cmd":"a:b","args":{}})");
  for (const char* bad : {"", "ztv:", "ztv::{}", "ztv:12", "zzz:1:{}", "ztv:A1:{}", "ztv:1 2:{}",
                          "ztv:1/2:{}"}) {
    EXPECT_FALSE(parse_framed_request(bad)) << bad;
  }
  EXPECT_FALSE(parse_framed_request("ztv:" + std::string(65, '1') + ":{}"));
  EXPECT_EQ(frame_reply("k3x9.12", R"({"ok":true})"), R"(ztv:k3x9.12:{"ok":true})");
}

// The bridge with this backend's transport, answered the way the backend answers.
TEST(WebView2Support, BridgeCallsRoundTripOverTheMessageChannel) {
  Page page(std::string("https://localhost:8443"));
  page.run(make_bridge_script(transport_expression(), "frame-key"));
  page.run("window.result = null; __MOLVEN_INTERNALS__.invoke('plugin:app|name', { a: 1 })"
           ".then(function (v) { window.result = 'ok:' + v; }, function (e) { window.result = 'err:' + e; });");
  page.run("__MOLVEN_INTERNALS__.invoke('plugin:app|version').catch(function (e) { window.refused = e; });");

  const auto posted = page.take_posted();
  ASSERT_EQ(posted.size(), 2u);
  auto first = parse_framed_request(posted[0]);
  auto second = parse_framed_request(posted[1]);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  auto request = parse_bridge_request(first->text);
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(request));
  EXPECT_EQ(std::get<BridgeRequest>(request).command, "plugin:app|name");
  EXPECT_EQ(std::get<BridgeRequest>(request).key, "frame-key");

  // Answers may come in any order; each settles its own call, once.
  page.deliver(frame_reply(second->id, encode_bridge_reply(false, boost::json::value("no"))));
  page.deliver(frame_reply(first->id, encode_bridge_reply(true, boost::json::value("Zentrova"))));
  page.deliver(frame_reply(first->id, encode_bridge_reply(true, boost::json::value("again"))));
  EXPECT_EQ(page.run("window.result"), "ok:Zentrova");
  EXPECT_EQ(page.run("window.refused"), "no");
}

TEST(WebView2Support, RepliesForOtherDocumentsOrOtherTrafficAreIgnored) {
  Page page(std::string("https://localhost:8443"));
  page.run("var send = " + transport_expression() + "; window.result = 'pending';"
           "send('hello').then(function (v) { window.result = v; });");
  const auto posted = page.take_posted();
  ASSERT_EQ(posted.size(), 1u);
  const auto call = parse_framed_request(posted[0]);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->text, "hello");

  // The same call number from an earlier document of the window, and foreign messages.
  const std::string number = call->id.substr(call->id.find('.'));
  page.deliver(frame_reply("zz" + number, "stale"));
  page.deliver("not for the bridge");
  page.deliver("ztv:nocolon");
  EXPECT_EQ(page.run("window.result"), "pending");
  page.deliver(frame_reply(call->id, "fresh"));
  EXPECT_EQ(page.run("window.result"), "fresh");
}

TEST(WebView2Support, WithoutTheEngineChannelCallsAreRefused) {
  Page page(std::string("https://ads.example.net"), false);
  page.run("var send = " + transport_expression() + "; send('x').catch(function (e) { window.refused = e; });");
  EXPECT_EQ(page.run("window.refused"), "host bridge unavailable");
}

TEST(WebView2Support, AppSchemeAddressesBecomeBundleRequests) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"http://ztv.localhost/pricing/?x=1#top", "/pricing/?x=1"},
      {"http://ztv.localhost", "/"},
      {"http://ztv.localhost?native=1", "/?native=1"},
      {"http://ZTV.localhost:80/assets/a.js", "/assets/a.js"},
      {"http://ztv.localhost/%61bout", "/%61bout"},
      {"http://ztv.localhost.example.com/x", std::nullopt},
      {"https://ztv.localhost/", std::nullopt},
      {"http://ztv.localhost:8080/", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const auto& [uri, target] : cases) EXPECT_EQ(app_scheme_target(uri), target) << uri;

  // Through to the bundle: a client route gets the page template, typed for the engine.
  const auto answer = serve_app_scheme(fixture_bundle(), *app_scheme_target("http://ztv.localhost/app/posts"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(response_headers(answer),
            "Content-Type: text/html\r\nContent-Length: " + std::to_string(answer.body.size()));
  EXPECT_EQ(reason_phrase(answer.status), "OK");
  EXPECT_EQ(reason_phrase(404), "Not Found");
}

TEST(WebView2Support, RuntimeIsLookedForWhereItsRegistrationPoints) {
  const std::vector<std::string> roots = {"C:\\PF86\\Microsoft\\EdgeWebView\\Application",
                                          "C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\"};
  const std::string dll = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  struct Case {
    const char* name;
    std::vector<RuntimeRegistration> hives;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing registered", {{"", ""}, {"", ""}}, {}},
      {"machine-wide install",
       {{"120.0.1.2", "C:\\PF86\\Microsoft\\EdgeWebView\\Application\\120.0.1.2\\"}, {"", ""}},
       {"C:\\PF86\\Microsoft\\EdgeWebView\\Application\\120.0.1.2" + dll,
        "C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\120.0.1.2" + dll}},
      {"uninstalled leaves 0.0.0.0 and a stale folder",
       {{"0.0.0.0", "C:\\PF86\\Microsoft\\EdgeWebView\\Application\\119.0.0.1"}, {"", ""}}, {}},
      {"per-user folder without a version",
       {{"", ""}, {"", "C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.0.3"}},
       {"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.0.3" + dll}},
      {"a version that is no folder name is not used as one", {{"..\\..\\x", ""}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runtime_dll_candidates(c.hives, roots), c.expected);
  }
}

TEST(WebView2Support, MissingRuntimeMessageNamesTheDownloadPage) {
  EXPECT_NE(missing_runtime_message().find(std::string(kRuntimeDownloadPage)), std::string::npos);
  EXPECT_NE(missing_runtime_error().find(std::string(kRuntimeDownloadPage)), std::string::npos);
}

}  // namespace
}  // namespace ztv::webview2
