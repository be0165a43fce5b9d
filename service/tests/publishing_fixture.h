// Test support for posts and publishing: the loopback fakes of the networks (service/tests/fakes,
// started once per test process), a service configured to reach them, and helpers to add a brand,
// connect accounts through the accounts API and write posts.
//
//   class ApiWidgets : public ztv::test::PublishingTest {};
//   TEST_F(ApiWidgets, …) { auto ann = owner(); auto acct = connect(ann, "mastodon"); … }
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/json.hpp>

#include "api/publishing/engine.h"
#include "integrations/http_client.h"
#include "store/store.h"
#include "support/test_service.h"

extern char** environ;

namespace ztv::test {

namespace json = boost::json;

// service/tests/fakes/fakes.js as a child process; it ends when its stdin closes.
class NetworkFakes {
 public:
  NetworkFakes() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string script = std::string(ZTV_SOURCE_DIR) + "/tests/fakes/fakes.js";
    const char* argv[] = {"node", script.c_str(), nullptr};
    int rc = posix_spawnp(&pid_, "node", &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) throw std::runtime_error("could not start the network fakes (node)");
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    auto ports = json::parse(line);
    for (const auto& [k, p] : ports.as_object()) ports_[std::string(k)] = static_cast<int>(p.as_int64());
  }
  ~NetworkFakes() {
    ::close(stdin_fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  [[nodiscard]] std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(ports_.at(name));
  }
  [[nodiscard]] json::array requests(const std::string& name, const std::string& path = {}) const {
    auto r = http().get(url(name) + "/__fake/requests");
    if (!r) throw std::runtime_error(r.error().message);
    json::array out;
    auto all = json::parse(r->body);
    for (auto& v : all.as_array()) {
      if (path.empty() || v.at("path").as_string() == path) out.push_back(v);
    }
    return out;
  }
  void clear(const std::string& name) const { send("DELETE", url(name) + "/__fake/requests", ""); }
  void configure(const std::string& name, const json::object& settings) const {
    send("POST", url(name) + "/__fake/config", json::serialize(settings));
  }

 private:
  static const integrations::HttpClient& http() {
    static integrations::HttpClient client([] {
      integrations::HttpClientOptions o;
      (void)o.addresses.allow("127.0.0.0/8");
      return o;
    }());
    return client;
  }
  void send(const std::string& method, const std::string& url, const std::string& body) const {
    integrations::HttpRequest req;
    req.method = method;
    req.url = url;
    req.body = body;
    req.headers = {{"Content-Type", "application/json"}};
    (void)http().send(req);
  }
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::map<std::string, int> ports_;
};

class PublishingTest : public ServiceTest {
 protected:
  static void SetUpTestSuite() { fakes_ = new NetworkFakes(); }
  static void TearDownTestSuite() {
    delete fakes_;
    fakes_ = nullptr;
  }

  ServiceOptions options() override {
    ServiceOptions o;
    o.configure = [this](core::Config& c) { configure_service(c); };
    return o;
  }
  virtual void configure_service(core::Config& c) {
    c.allow_private_hosts = "127.0.0.0/8";
    c.extra["bluesky-base"] = fakes().url("bluesky");
  }

  static NetworkFakes& fakes() { return *fakes_; }

  // A workspace owner whose workspace has one brand (from the fake website).
  struct Owner {
    TestUser user;
    std::int64_t brand_id = 0;
  };
  Owner owner(const std::string& name = "Ann") {
    Owner o{sign_up(name), 0};
    auto r = client().post_json(ws_path(o.user, "/brands"), {{"url", fakes().url("site") + "/"}, {"max_pages", 1}},
                                o.user.token);
    EXPECT_EQ(r.status, 201) << r.body;
    auto v = r.json();
    if (v.is_object() && v.as_object().contains("brand")) o.brand_id = v.at("brand").at("id").as_int64();
    return o;
  }

  // Connects a sandbox account on the fake network through the accounts API.
  std::int64_t connect(const TestUser& u, const std::string& platform, std::optional<std::int64_t> brand = {}) {
    json::object body{{"platform", platform}};
    if (platform == "mastodon") {
      body["instance"] = fakes().url("mastodon");
      body["access_token"] = "good-token";
    } else if (platform == "bluesky") {
      body["handle"] = "lumen.bsky.social";
      body["app_password"] = "abcd-efgh-ijkl-mnop";
    }
    if (brand) body["brand_id"] = *brand;
    auto r = client().post_json(ws_path(u, "/accounts"), body, u.token);
    EXPECT_TRUE(r.status == 201 || r.status == 200) << r.body;
    auto v = r.json();
    return v.is_object() && v.as_object().contains("id") ? v.at("id").as_int64() : 0;
  }

  static json::object variant(const std::string& platform, const std::string& caption) {
    return {{"platform", platform}, {"caption", caption}, {"hashtags", json::array()}, {"images", json::array()}};
  }
  static json::object post(std::optional<std::int64_t> brand, json::array variants) {
    json::object p{{"concept", "Spring sale"}, {"source", "manual"}, {"variants", std::move(variants)}};
    p["brand_id"] = brand ? json::value(*brand) : json::value(nullptr);
    return p;
  }

  json::object get_post(const TestUser& u, std::int64_t id) {
    auto r = client().get(ws_path(u, "/posts/" + std::to_string(id)), u.token);
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = r.json();
    return v.is_object() ? v.as_object() : json::object{};
  }

  static std::string iso(core::TimePoint t) { return core::iso_time(t); }

  std::shared_ptr<api::publishing::PublishEngine> engine() {
    return api::publishing::PublishEngine::of(service().services());
  }

  // Waits (bounded) until the store says `sql` counts at least `n`.
  bool wait_count(store::Store& store, const std::string& sql, std::int64_t n,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (store.scalar(sql) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Statuses the fake Mastodon received, by text.
  std::map<std::string, int> mastodon_statuses() {
    std::map<std::string, int> out;
    for (const auto& r : fakes().requests("mastodon", "/api/v1/statuses")) {
      const auto& b = r.at("body");
      if (b.is_object() && b.as_object().contains("status")) ++out[std::string(b.at("status").as_string())];
    }
    return out;
  }

 private:
  static inline NetworkFakes* fakes_ = nullptr;
};

}  // namespace ztv::test
