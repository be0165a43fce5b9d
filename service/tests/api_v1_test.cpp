// The public API with workspace keys: which keys are let in, that a key is shown once and never
// again (not even in the log), list validation, the duplicate guard, the per-key budget, and how
// `publish` and `scheduled_at` decide a post's fate, against the fake Mastodon.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "core/log.h"
#include "publishing_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// Fixture for the public API: issues keys through the session API, then calls /api/v1 with only
// the key.
class ApiV1 : public PublishingTest {
 protected:
  void configure_service(core::Config& c) override {
    // A burst of 500 and 60 per minute keep ordinary tests clear of the per-key budget.
    // ApiV1Budget lowers the burst to test refusals.
    PublishingTest::configure_service(c);
    c.extra["api-burst"] = "500";
    c.extra["api-rate-per-minute"] = "60";
  }
  void SetUp() override {
    PublishingTest::SetUp();
    // Starts each test with an empty record of statuses on the fake Mastodon.
    fakes().clear("mastodon");
  }

  // Creating a key needs the member's session token. The default label is what the listing test
  // expects to read back.
  HttpResult create_key(const TestUser& u, const std::string& label = "Zapier") {
    return client().post_json(ws_path(u, "/api-keys"), {{"label", label}}, u.token);
  }
  // The creation answer is the only place the full key appears, so it is taken from there.
  std::string key_of(const TestUser& u) {
    auto r = create_key(u);
    EXPECT_EQ(r.status, 201) << r.body;
    return std::string(r.json().at("key").as_string());
  }
  // Sends the key as X-API-Key only when it is non-empty. No session token is ever attached, so
  // the key alone authenticates.
  HttpResult v1(const std::string& method, const std::string& path, const std::string& key,
                const std::string& body = {}) {
    std::vector<std::string> headers{"Content-Type: application/json"};
    if (!key.empty()) headers.push_back("X-API-Key: " + key);
    return client().request(method, "/api/v1" + path, body, headers);
  }
  // Serializes the body and creates a post through /api/v1/posts.
  HttpResult post(const std::string& key, const json::object& body) {
    return v1("POST", "/posts", key, json::serialize(body));
  }
};

TEST_F(ApiV1, KeysAreIssuedByManagersAndShownOnce) {
  auto ann = sign_up("Ann"), cal = sign_up("Cal");
  // Cal is a contributor, used to check who may create, list and revoke keys.
  add_member(ann, cal, "contributor");
  auto made = create_key(ann);
  ASSERT_EQ(made.status, 201) << made.body;
  auto key = std::string(made.json().at("key").as_string());
  // 256 bits are 32 bytes, which encode to 43 unpadded base64url characters: 4 + 43 = 47.
  EXPECT_EQ(key.size(), 47u);  // ztv_ + 256 bits in base64url
  EXPECT_TRUE(key.starts_with("ztv_"));
  // The listed prefix is the start of the key, so a key can be recognised in the list without
  // showing it.
  EXPECT_TRUE(key.starts_with(std::string(made.json().at("prefix").as_string())));

  // A contributor may not create a key, but may list them just below.
  EXPECT_EQ(client().post_json(ws_path(ann, "/api-keys"), {{"label", "Mine"}}, cal.token).status, 403);
  auto listed = client().get(ws_path(ann, "/api-keys"), cal.token);
  ASSERT_EQ(listed.status, 200) << listed.body;
  auto rows = listed.json().as_array();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows.at(0).as_object();
  // Listed rows never carry the key itself.
  EXPECT_FALSE(row.contains("key"));
  EXPECT_EQ(row.at("label"), "Zapier");
  EXPECT_TRUE(row.at("last_used_at").is_null());
  // The key minus its first 12 characters must not appear anywhere in the listing body.
  EXPECT_EQ(listed.body.find(key.substr(12)), std::string::npos);

  auto id = std::to_string(row.at("id").as_int64());
  EXPECT_EQ(client().request("DELETE", ws_path(ann, "/api-keys/" + id), "", {}, cal.token).status, 403);
  // Using the key once is what makes last_used_at non-null after revocation.
  EXPECT_EQ(v1("GET", "/me", key).status, 200);
  EXPECT_EQ(client().request("DELETE", ws_path(ann, "/api-keys/" + id), "", {}, ann.token).status, 204);
  // A revoked key stays in the list, flagged, with its last use kept.
  auto after = client().get(ws_path(ann, "/api-keys"), ann.token).json().at(0);
  EXPECT_EQ(after.at("revoked"), true);
  EXPECT_FALSE(after.at("last_used_at").is_null());
  // The outsider's view of the workspace's keys is the same as a missing workspace.
  auto eve = sign_up("Eve");
  EXPECT_EQ(client().get(ws_path(ann, "/api-keys"), eve.token).status, 404);
  EXPECT_EQ(client().request("DELETE", ws_path(ann, "/api-keys/" + id), "", {}, eve.token).status, 404);
}

TEST_F(ApiV1, WhichKeysGetIn) {
  auto ann = sign_up("Ann"), bob = sign_up("Bob");
  auto ann_key = key_of(ann), bob_key = key_of(bob);
  // A third key, made last. The listing's first row is taken to be it, so the list is read as
  // newest first.
  auto revoked = key_of(ann);
  auto listed = client().get(ws_path(ann, "/api-keys"), ann.token).json().as_array();
  auto revoked_id = std::to_string(listed.at(0).at("id").as_int64());
  ASSERT_EQ(client().request("DELETE", ws_path(ann, "/api-keys/" + revoked_id), "", {}, ann.token).status, 204);
  auto made = post(ann_key, {{"caption", "Hello from the API"}, {"platforms", json::array{"mastodon"}}});
  ASSERT_EQ(made.status, 201) << made.body;
  auto ann_post = "/posts/" + std::to_string(made.json().at("id").as_int64());

  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::string path;
    long status;
  };
  // Same prefix and length as an issued key, so it differs from the "malformed" case only in never
  // having been issued.
  std::string unknown = "ztv_" + std::string(43, 'A');
  std::vector<Case> cases{
      {"missing", {}, "/me", 401},
      {"malformed", {"X-API-Key: sk-not-ours"}, "/me", 401},
      {"unknown", {"X-API-Key: " + unknown}, "/me", 401},
      {"revoked", {"X-API-Key: " + revoked}, "/me", 401},
      {"another workspace's post", {"X-API-Key: " + bob_key}, ann_post, 404},
      {"own post", {"X-API-Key: " + ann_key}, ann_post, 200},
      {"bearer form", {"Authorization: Bearer " + ann_key}, "/me", 200},
      {"session token instead of a key", {"Authorization: Bearer " + ann.token}, "/me", 401},
  };
  for (const auto& c : cases) {
    auto r = client().request("GET", "/api/v1" + c.path, "", c.headers);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    // Every refusal for a bad key must explain itself in the detail field.
    if (r.status == 401) {
      EXPECT_FALSE(r.detail().empty()) << c.name;
    }
  }
  // /me reports the workspace the key belongs to.
  auto me = v1("GET", "/me", bob_key).json();
  EXPECT_EQ(me.at("workspace").at("id").as_int64(), bob.workspace_id);
}

// Turns on request logging so each request also writes a line to the log sink.
class ApiV1Logged : public ApiV1 {
  void configure_service(core::Config& c) override {
    ApiV1::configure_service(c);
    c.log_requests = true;
  }
};

TEST_F(ApiV1Logged, KeyReachesNoLaterAnswerOrLogLine) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink may be called from the service's threads while the test runs, so appends and the
  // final read share one mutex.
  core::set_log_sink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  auto ann = sign_up("Ann");
  auto key = key_of(ann);
  // Covers the key in a header and in the /api/mcp query string (POST and GET), plus two refused
  // requests whose errors must not echo it.
  std::vector<HttpResult> answers{
      client().get(ws_path(ann, "/api-keys"), ann.token),
      v1("GET", "/me", key),
      v1("GET", "/posts?limit=0", key),
      client().request("POST", "/api/mcp?key=" + key, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
                       {"Content-Type: application/json"}),
      client().request("GET", "/api/mcp?key=" + key),
      post(key, {{"caption", "x"}, {"platforms", json::array{"nowhere"}}}),
  };
  // The sink is reset before the lines are checked, so no further lines are added while they are
  // read.
  core::set_log_sink({});
  // Only the part after the first 12 characters counts as secret. The prefix may show in answers
  // and logs.
  auto secret = key.substr(12);
  for (const auto& a : answers) EXPECT_EQ(a.body.find(secret), std::string::npos) << a.body;
  std::lock_guard lock(mutex);
  // At least one log line per request shows logging actually ran.
  EXPECT_GE(lines.size(), answers.size());
  for (const auto& l : lines) EXPECT_EQ(l.find(secret), std::string::npos) << l;
}

TEST_F(ApiV1, PostListsValidateAndPage) {
  auto ann = sign_up("Ann");
  auto key = key_of(ann);
  // Each bad query must fail on its own field. For "?offset=-1", '=' is at index 7, so substr(1,
  // 6) gives "offset", which the detail must start with.
  for (const char* q : {"?limit=0", "?limit=101", "?limit=ten", "?offset=-1", "?status=lost"}) {
    auto r = v1("GET", std::string("/posts") + q, key);
    EXPECT_EQ(r.status, 422) << q;
    std::string field = std::string(q).substr(1, std::string(q).find('=') - 1);
    EXPECT_TRUE(r.detail().starts_with(field)) << r.detail();
  }
  EXPECT_EQ(v1("GET", "/scheduled?limit=101", key).status, 422);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(post(key, {{"caption", "Post " + std::to_string(i)}, {"platforms", json::array{"mastodon"}}}).status, 201);
  // Posts are listed newest first: Post 2, 1, 0. Offset 1 skips Post 2, and a limit of 2 returns
  // Post 1 and Post 0.
  auto page = v1("GET", "/posts?limit=2&offset=1", key).json().as_array();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].at("caption"), "Post 1");
  EXPECT_EQ(page[1].at("caption"), "Post 0");
  // Posts made with a key are marked as coming from the API and stay drafts without `publish`.
  EXPECT_EQ(page[0].at("source"), "api");
  EXPECT_EQ(page[0].at("status"), "draft");
  EXPECT_EQ(v1("GET", "/posts?status=draft", key).json().as_array().size(), 3u);
  auto stats = v1("GET", "/stats", key).json();
  EXPECT_EQ(stats.at("posts").at("draft").as_int64(), 3);
  EXPECT_EQ(stats.at("total_posts").as_int64(), 3);
}

TEST_F(ApiV1, SamePostTwiceWithinTenMinutesIsRefused) {
  auto ann = sign_up("Ann");
  auto key = key_of(ann);
  json::object body{{"caption", "Launch day"}, {"platforms", json::array{"mastodon", "bluesky"}}};
  auto first = post(key, body);
  ASSERT_EQ(first.status, 201) << first.body;
  auto id = std::to_string(first.json().at("id").as_int64());
  // The same networks in another order are the same post.
  auto again = post(key, {{"caption", "Launch day"}, {"platforms", json::array{"bluesky", "mastodon"}}});
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.detail().find("post " + id), std::string::npos) << again.detail();
  // A caption differing by one character is a new post.
  EXPECT_EQ(post(key, {{"caption", "Launch day!"}, {"platforms", json::array{"mastodon", "bluesky"}}}).status, 201);
  // Eleven minutes puts the first post outside the ten-minute window, so the same body is accepted
  // again.
  service().clock().advance(11min);
  EXPECT_EQ(post(key, body).status, 201);
}

// A burst of 3 lets three requests through and refuses the fourth.
class ApiV1Budget : public ApiV1 {
  void configure_service(core::Config& c) override {
    ApiV1::configure_service(c);
    c.extra["api-burst"] = "3";
  }
};

TEST_F(ApiV1Budget, BurstIsRefusedUntilRetryAfterHasPassed) {
  auto ann = sign_up("Ann");
  auto key = key_of(ann);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(v1("GET", "/me", key).status, 200) << i;
  auto refused = v1("GET", "/me", key);
  ASSERT_EQ(refused.status, 429);
  // Retry-After is read as whole seconds and must be at least one.
  auto wait = std::stoi(refused.header("retry-after"));
  EXPECT_GE(wait, 1);
  // Another key has its own budget.
  EXPECT_EQ(v1("GET", "/me", key_of(ann)).status, 200);
  // After exactly the advised wait, the first key is allowed again.
  service().clock().advance(std::chrono::seconds(wait));
  EXPECT_EQ(v1("GET", "/me", key).status, 200);
}

TEST_F(ApiV1, PublishAndScheduleDecideThePostsFate) {
  auto o = owner();
  connect(o.user, "mastodon", o.brand_id);
  auto key = key_of(o.user);
  // Two hours ahead, kept as the exact string the answer must echo.
  auto when = iso(service().clock().now() + 2h);

  // With both `publish` and a future `scheduled_at`, the post is scheduled, not sent.
  auto scheduled = post(key, {{"caption", "Later"}, {"platforms", json::array{"mastodon"}}, {"publish", true},
                              {"scheduled_at", when}, {"brand_id", o.brand_id}});
  ASSERT_EQ(scheduled.status, 201) << scheduled.body;
  EXPECT_EQ(scheduled.json().at("status"), "scheduled");
  EXPECT_EQ(scheduled.json().at("scheduled_at").as_string(), when);

  // A brand_id of 0 is stored as no brand, and without `publish` the post stays a draft with its
  // image URL kept.
  auto draft = post(key, {{"caption", "Not yet"}, {"platforms", json::array{"mastodon"}},
                          {"image_url", "https://example.com/a.png"}, {"brand_id", 0}});
  ASSERT_EQ(draft.status, 201) << draft.body;
  EXPECT_EQ(draft.json().at("status"), "draft");
  EXPECT_EQ(draft.json().at("image_url"), "https://example.com/a.png");
  EXPECT_TRUE(draft.json().at("brand_id").is_null());
  // `publish` without a time sends at once, and the answer carries the network's URL.
  auto ok = post(key, {{"caption", "Right now, no image"}, {"platforms", json::array{"mastodon"}}, {"publish", true}});
  ASSERT_EQ(ok.status, 201) << ok.body;
  EXPECT_EQ(ok.json().at("status"), "published");
  EXPECT_FALSE(ok.json().at("networks").at(0).at("url").is_null());
  // Publishing an already published post answers 200, and Mastodon still got that text only once.
  auto again = v1("POST", "/posts/" + std::to_string(ok.json().at("id").as_int64()) + "/publish", key, "{}");
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(mastodon_statuses()["Right now, no image"], 1);
  EXPECT_EQ(mastodon_statuses().count("Later"), 0u);

  struct Case {
    json::object body;
    const char* field;
  };
  // Each body must be refused with 422 and a detail starting with the offending field's name.
  std::vector<Case> bad{
      {{{"platforms", json::array{"mastodon"}}}, "caption"},
      {{{"caption", "x"}, {"platforms", json::array()}}, "platforms"},
      {{{"caption", "x"}, {"platforms", json::array{"myspace"}}}, "platforms"},
      {{{"caption", "x"}, {"platforms", json::array{"mastodon"}}, {"scheduled_at", "tomorrow"}}, "scheduled_at"},
      {{{"caption", "x"}, {"platforms", json::array{"mastodon"}}, {"scheduled_at", "2020-01-01T00:00:00Z"}}, "scheduled_at"},
      {{{"caption", std::string(600, 'a')}, {"platforms", json::array{"mastodon"}}, {"publish", true}}, "caption"},
      {{{"caption", "x"}, {"platforms", json::array{"mastodon"}}, {"brand_id", 999999}}, "brand_id"},
      {{{"caption", "x"}, {"platforms", json::array{"mastodon"}}, {"image_url", "file:///etc/passwd"}}, "image_url"},
  };
  for (const auto& c : bad) {
    auto r = post(key, c.body);
    EXPECT_EQ(r.status, 422) << json::serialize(c.body);
    EXPECT_TRUE(r.detail().starts_with(c.field)) << r.detail();
  }
}

// Allows one post per month, so the second post is over the plan.
class ApiV1Plan : public ApiV1 {
  void configure_service(core::Config& c) override {
    ApiV1::configure_service(c);
    c.plan_limits["posts_per_month"] = 1;
  }
};

TEST_F(ApiV1Plan, PlanLimitAnswers402) {
  auto key = key_of(sign_up("Ann"));
  EXPECT_EQ(post(key, {{"caption", "One"}, {"platforms", json::array{"mastodon"}}}).status, 201);
  auto r = post(key, {{"caption", "Two"}, {"platforms", json::array{"mastodon"}}});
  EXPECT_EQ(r.status, 402) << r.body;
}

// The connector at /api/mcp, the OpenAPI document and the companion downloads: not store-level,
// so they run on SQLite only.
class PublicApiConnector : public ApiV1 {
 protected:
  // Companion files are served from a temporary directory named after the process id, so test
  // processes running side by side do not share it. Only updates.xml is written, and the other
  // downloads are left absent.
  void configure_service(core::Config& c) override {
    ApiV1::configure_service(c);
    c.extra["api-burst"] = "60";
    companions_ = std::filesystem::temp_directory_path() / ("ztv-companions-" + std::to_string(::getpid()));
    std::filesystem::create_directories(companions_);
    std::ofstream(companions_ / "updates.xml") << "<gupdate/>";
    c.extra["companions-dir"] = companions_.string();
  }
  // The base teardown runs first, then the companion directory is removed.
  void TearDown() override {
    ApiV1::TearDown();
    std::filesystem::remove_all(companions_);
  }
  // The key rides in the query string. Accept names both JSON and an event stream, and extra
  // headers come before those two.
  HttpResult rpc(const std::string& key, const std::string& message, std::vector<std::string> headers = {}) {
    headers.push_back("Content-Type: application/json");
    headers.push_back("Accept: application/json, text/event-stream");
    return client().request("POST", "/api/mcp?key=" + key, message, headers);
  }
  // Set in configure_service and removed in TearDown.
  std::filesystem::path companions_;
};

TEST_F(PublicApiConnector, SpeaksStatelessStreamableHttp) {
  auto ann = sign_up("Ann");
  auto key = key_of(ann);
  auto init = rpc(key, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",
    "capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
  ASSERT_EQ(init.status, 200) << init.body;
  EXPECT_EQ(init.json().at("result").at("protocolVersion"), "2025-06-18");
  EXPECT_EQ(init.json().at("result").at("serverInfo").at("name"), "Zentrova");
  // An unknown, older protocol version is not an error: the answer offers "2025-11-25" instead.
  auto old = rpc(key, R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})");
  EXPECT_EQ(old.json().at("result").at("protocolVersion"), "2025-11-25");

  auto list = rpc(key, R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})").json().at("result").at("tools").as_array();
  std::vector<std::string> names;
  for (const auto& t : list) names.emplace_back(t.at("name").as_string());
  // Exact names in exact order, so adding, dropping or reordering a tool fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"whoami", "list_brands", "list_accounts", "get_stats", "list_posts",
                                             "create_post", "publish_post"}));

  auto made = rpc(key, R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"create_post",
    "arguments":{"caption":"From an agent","platforms":["mastodon"]}}})");
  ASSERT_EQ(made.status, 200) << made.body;
  auto result = made.json().at("result");
  EXPECT_FALSE(result.as_object().contains("isError"));
  // A tool result carries the created post as JSON text inside its first content item.
  auto created = json::parse(result.at("content").at(0).at("text").as_string());
  EXPECT_EQ(created.at("status"), "draft");
  EXPECT_EQ(created.at("source"), "api");

  // The duplicate guard applies to tools too, but reports as a tool error inside a normal result.
  auto refused = rpc(key, R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"create_post",
    "arguments":{"caption":"From an agent","platforms":["mastodon"]}}})");
  EXPECT_EQ(refused.json().at("result").at("isError"), true);
  EXPECT_TRUE(std::string(refused.json().at("result").at("content").at(0).at("text").as_string()).starts_with("The same post"));

  struct Case {
    const char* name;
    std::string key, body;
    std::vector<std::string> headers;
    long status;
  };
  const std::string ping = R"({"jsonrpc":"2.0","id":9,"method":"ping"})";
  // A notification (no id) gets 202 with no body. A foreign Origin is refused, while the service's
  // own origin passes.
  std::vector<Case> cases{
      {"ping", key, ping, {}, 200},
      {"notification", key, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {}, 202},
      {"no key", "", ping, {}, 401},
      {"foreign origin", key, ping, {"Origin: https://evil.example"}, 403},
      {"own origin", key, ping, {"Origin: " + service().services().config.origin()}, 200},
      {"unknown protocol version", key, ping, {"MCP-Protocol-Version: 2001-01-01"}, 400},
      {"known protocol version", key, ping, {"MCP-Protocol-Version: 2025-06-18"}, 200},
      {"not JSON", key, "{", {}, 400},
  };
  for (const auto& c : cases) EXPECT_EQ(rpc(c.key, c.body, c.headers).status, c.status) << c.name;
  // An unsupported method gets the JSON-RPC "method not found" error code.
  EXPECT_EQ(rpc(key, R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})").json().at("error").at("code"), -32601);
  // GET on the connector is refused with 405.
  EXPECT_EQ(client().get("/api/mcp?key=" + key).status, 405);
}

TEST_F(PublicApiConnector, DocumentListsExactlyThePublicRoutes) {
  auto doc = client().get("/api/v1/openapi.json");
  ASSERT_EQ(doc.status, 200);
  EXPECT_EQ(doc.json().at("openapi"), "3.1.0");
  std::set<std::string> documented, routed;
  auto paths = doc.json().at("paths").as_object();
  // Method names are upper-cased and paths prefixed with /api/v1 to match the router's "METHOD
  // path" lines.
  for (const auto& [path, ops] : paths)
    for (const auto& [method, op] : ops.as_object()) {
      std::string m(method);
      for (auto& ch : m) ch = static_cast<char>(std::toupper(ch));
      documented.insert(m + " /api/v1" + std::string(path));
    }
  for (const auto& line : service().app().router().describe())
    if (line.find(" /api/v1/") != std::string::npos && line != "GET /api/v1/openapi.json") routed.insert(line);
  EXPECT_EQ(documented, routed);
  // Nine public routes, so the two sets must agree on all nine.
  EXPECT_EQ(routed.size(), 9u);
}

TEST_F(PublicApiConnector, CompanionFilesOrA404) {
  auto xml = client().get("/updates.xml");
  EXPECT_EQ(xml.status, 200);
  // The file written in setup is served as XML.
  EXPECT_EQ(xml.header("content-type"), "application/xml");
  // These downloads were never written to the directory.
  for (const char* missing : {"/zentrova-quickpost.crx", "/zentrova-mcp.zip", "/zentrova-extension-edge.zip"}) {
    auto r = client().get(missing);
    EXPECT_EQ(r.status, 404) << missing;
    EXPECT_FALSE(r.detail().empty()) << missing << ": " << r.body;  // JSON, not the page template
  }
}

}  // namespace
}  // namespace ztv::test
