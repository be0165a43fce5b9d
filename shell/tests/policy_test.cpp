// The command policy, its URL and label patterns, the open scope, and the admission texts.
#include "app/application.h"
#include "fake_webview.h"
#include "policy/open_scope.h"
#include "policy/policy.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr const char* kService = "https://zentrova.example:8443";
constexpr const char* kLocal = "ztv://localhost";

TEST(CommandPolicy, ListsTheAllowedCommandsOnceWithTwoGrantsForMainOnly) {
  const auto& names = ztv::allowed_command_names();
  EXPECT_EQ(names.size(), 99u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  const auto policy = ztv::make_command_policy(kService, kLocal);
  for (const auto& [name, grants] : policy.allowed()) {
    ASSERT_EQ(grants.size(), 2u) << name;
    EXPECT_EQ(grants[0].context, ztv::Grant::Context::local);
    EXPECT_EQ(grants[1].remote_pattern, kService);
    for (const auto& g : grants) {
      EXPECT_EQ(g.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(g.webviews.empty());
    }
  }
  for (const char* listed : {"plugin:shell|open", "plugin:updater|check", "plugin:updater|download_and_install",
                             "plugin:process|restart", "plugin:process|exit", "plugin:resources|close",
                             "plugin:window|title", "plugin:app|molven_version"}) {
    EXPECT_TRUE(policy.is_listed(listed)) << listed;
  }
  for (const char* unlisted : {"plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|kill",
                               "plugin:shell|stdin_write", "plugin:window|close", "plugin:window|set_title",
                               "plugin:fs|read_file", "plugin:updater|check ", "plugin:Shell|open", "shell|open"}) {
    EXPECT_FALSE(policy.is_listed(unlisted)) << unlisted;
  }
}

TEST(CommandPolicy, PermitsByPageOriginAndWindow) {
  const auto policy = ztv::make_command_policy(kService, kLocal);
  struct Case {
    const char* url;
    const char* window;
    bool permitted;
  };
  const Case cases[] = {
      {"ztv://localhost/", "main", true},
      {"ztv://localhost/pricing?x=1", "main", true},
      {"https://zentrova.example:8443/app?native=1", "main", true},
      {"https://zentrova.example:8443/bio/some-brand?utm=1#top", "main", true},
      {"https://zentrova.example:8443", "main", true},
      {"https://ZENTROVA.example:8443/app", "main", true},
      {"https://app.zentrova.example:8443/app", "main", false},      // subdomain
      {"http://zentrova.example:8443/app", "main", false},           // plain http
      {"https://zentrova.example/app", "main", false},               // other port
      {"https://zentrova.example:9443/app", "main", false},
      {"https://zentrova.example.evil.test:8443/app", "main", false},
      {"https://evil.test/?https://zentrova.example:8443/", "main", false},
      {"https://zentrova.example:8443@evil.test/app", "main", false},
      {"https://evil.test:8443/app", "main", false},                 // other host
      {"ztv://other/", "main", false},
      {"http://ztv.localhost/", "main", false},
      {"about:blank", "main", false},
      {"", "main", false},
      {"https://zentrova.example:8443/app", "second", false},        // other window
      {"ztv://localhost/", "Main", false},
      {"ztv://localhost/", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.permits("plugin:shell|open", c.url, c.window), c.permitted) << c.url << " in " << c.window;
  }
  EXPECT_FALSE(policy.permits("plugin:window|close", "https://zentrova.example:8443/app", "main"));
}

TEST(CommandPolicy, PatternsWithPathsAndLabelsWithWildcards) {
  EXPECT_TRUE(ztv::url_pattern_matches("https://h.test/", "https://h.test/a/b"));
  EXPECT_TRUE(ztv::url_pattern_matches("https://h.test/app/*", "https://h.test/app/x?q"));
  EXPECT_FALSE(ztv::url_pattern_matches("https://h.test/app/*", "https://h.test/admin"));
  EXPECT_TRUE(ztv::url_pattern_matches("https://h.test:443", "https://h.test/"));
  EXPECT_FALSE(ztv::url_pattern_matches("not a url", "https://h.test/"));
  EXPECT_TRUE(ztv::label_matches("*", "anything"));
  EXPECT_TRUE(ztv::label_matches("main*", "main-2"));
  EXPECT_FALSE(ztv::label_matches("main", "main-2"));
}

TEST(OpenScope, AcceptsOnlyMailTelAndWebLinksWithEnoughAfterTheScheme) {
  struct Case {
    const char* link;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/page", true},
      {"http://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+15551234", false},   // "+" is no word character
      {"tel:15551234", true},
      {"https://ab", true},       // a word character and one more
      {"https://a", false},       // only one character after the scheme
      {"mailto:a", false},
      {"mailto:ab", true},
      {"https://", false},
      {"https:///x", false},
      {"HTTPS://example.com", false},  // the pattern is case-sensitive
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com", false},
      {" https://example.com", false},  // must match from the first character
      {"x-https://example.com", false},
      {"https://example.com\nfile:///x", true},  // the tail only needs one character
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ztv::open_scope_allows(c.link), c.allowed) << c.link;
  EXPECT_EQ(ztv::open_scope_refusal(),
            "Scoped command argument at position 0 was found, but failed regex validation "
            "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
}

// Admission order: group, then operation, then the policy.
TEST(Admission, RefusalTextsInOrder) {
  ztv::testing::FakeWebview webview;
  auto made = ztv::make_app_context(ztv::BundleTable{}, "ztv://localhost");
  ASSERT_TRUE(std::holds_alternative<ztv::AppContext>(made));
  ztv::Application app(webview, std::get<ztv::AppContext>(std::move(made)),
                       ztv::make_default_plugins(ztv::make_shell_config("ztv://localhost").app));
  const std::string service = app.context().config.app.service_origin + "/app?native=1";
  struct Case {
    const char* command;
    std::string url;
    const char* window;
    const char* refusal;  // empty: admitted
  };
  const Case cases[] = {
      {"plugin:shell|open", service, "main", ""},
      {"plugin:shell|open", "ztv://localhost/", "main", ""},
      {"plugin:process|exit", service, "main", ""},
      {"plugin:resources|close", service, "main", ""},
      {"plugin:shell|open", "https://evil.test/", "main", "Command plugin:shell|open not allowed by ACL"},
      {"plugin:shell|open", service, "other", "Command plugin:shell|open not allowed by ACL"},
      {"plugin:window|close", service, "main", "Command plugin:window|close not allowed by ACL"},
      {"plugin:shell|execute", service, "main", "Command plugin:shell|execute not found"},
      {"plugin:menu|new", service, "main", "plugin menu not found"},
      {"plugin:fs|read_file", service, "main", "plugin fs not found"},
      {"plugin:|open", service, "main", "plugin  not found"},
      {"plugin:shell", service, "main", "Command plugin:shell not found"},
      {"shell|open", service, "main", "Command shell|open not found"},
  };
  for (const auto& c : cases) {
    const auto admission = app.dispatcher().admit(c.command, ztv::Caller{c.window, c.url});
    EXPECT_EQ(admission.refusal, c.refusal) << c.command << " from " << c.url;
    EXPECT_EQ(admission.admitted(), std::string(c.refusal).empty()) << c.command;
  }
}

}  // namespace
