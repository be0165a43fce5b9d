// Test support shared by the service tests: a real service started in-process on an ephemeral
// port (TLS with a throw-away certificate, or plain HTTP), against a temporary SQLite file or, when
// ZTV_TEST_PG holds a PostgreSQL address, a fresh schema there; an HTTP(S) client; helpers to sign
// up a user and read the mail outbox.
//
//   class WidgetsTest : public ztv::test::ServiceTest {};
//   TEST_F(WidgetsTest, OwnerCanList) {
//     auto ann = sign_up("Ann");
//     auto r = client().get("/api/workspaces/" + std::to_string(ann.workspace_id) + "/widgets", ann.token);
//     EXPECT_EQ(r.status, 200);
//   }
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "app.h"
#include "core/clock.h"
#include "core/config.h"

namespace ztv::test {

struct HttpResult {
  long status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string error;  // transport failure, empty on success

  [[nodiscard]] boost::json::value json() const;  // null when the body is not JSON
  [[nodiscard]] std::string detail() const;      // the `detail` of an error body, or ""
  [[nodiscard]] std::string header(const std::string& name) const;
};

// A small blocking HTTP(S) client on libcurl that trusts exactly the test certificate.
class Client {
 public:
  Client(std::string base_url, std::string ca_file);

  HttpResult request(const std::string& method, const std::string& path, const std::string& body = {},
                     const std::vector<std::string>& headers = {}, const std::string& token = {}) const;
  HttpResult get(const std::string& path, const std::string& token = {}) const;
  HttpResult post_json(const std::string& path, const boost::json::value& body, const std::string& token = {}) const;
  HttpResult put_json(const std::string& path, const boost::json::value& body, const std::string& token = {}) const;
  HttpResult patch_json(const std::string& path, const boost::json::value& body, const std::string& token = {}) const;
  HttpResult post_form(const std::string& path, const std::string& form) const;

  [[nodiscard]] const std::string& base() const { return base_; }
  [[nodiscard]] const std::string& ca_file() const { return ca_; }

 private:
  std::string base_, ca_;
};

// Reads a server-sent event stream on its own thread and collects the events.
class EventListener {
 public:
  struct Event {
    std::string name;
    std::string data;
  };
  EventListener(const Client& client, const std::string& path);
  ~EventListener();
  // Waits until the response headers arrived (status known); false on timeout.
  bool wait_open(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits for an event with this name; nullopt on timeout.
  std::optional<Event> wait_for(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits until `n` events with this name have arrived; false on timeout.
  bool wait_count(const std::string& name, std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  [[nodiscard]] std::vector<Event> events() const;  // every event so far, in order
  [[nodiscard]] long status() const;
  [[nodiscard]] std::string raw() const;
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct MailFile {
  std::string name;
  std::string text;  // the .eml as written, with quoted-printable soft breaks removed
};

struct TestUser {
  std::string name, email, password, token;
  std::int64_t id = 0;
  std::int64_t workspace_id = 0;
};

struct ServiceOptions {
  bool tls = true;
  std::function<void(core::Config&)> configure;
  AppHooks hooks;
};

// One running service with its own data folder and database.
class TestService {
 public:
  explicit TestService(ServiceOptions options = {});
  ~TestService();

  [[nodiscard]] App& app() { return *app_; }
  [[nodiscard]] core::Services& services() { return app_->services(); }
  [[nodiscard]] core::ManualClock& clock() { return *clock_; }
  [[nodiscard]] const Client& client() const { return *client_; }
  [[nodiscard]] const std::filesystem::path& data_dir() const { return dir_; }
  [[nodiscard]] bool on_postgres() const { return !schema_.empty(); }

  // Stops the service and starts it again on the same data and database (new port), as a
  // restart of the process would; the clock keeps its time.
  void restart();

  [[nodiscard]] std::vector<MailFile> outbox() const;  // oldest first
  [[nodiscard]] std::optional<MailFile> last_mail_to(const std::string& email) const;

  // Signs a user up through the API (start, code from the outbox, verify).
  TestUser sign_up(const std::string& name, std::string email = {}, const std::string& password = "correct horse 1");
  // Makes `who` a member of `to`'s workspace with `role`, straight in the store (no invitation).
  void add_member(const TestUser& to, const TestUser& who, const std::string& role);

 private:
  ServiceOptions options_;
  std::filesystem::path dir_;
  std::string schema_;
  core::Config config_;
  std::shared_ptr<core::ManualClock> clock_;
  std::unique_ptr<App> app_;
  std::unique_ptr<Client> client_;
};

// gtest fixture: a fresh service per test. Override options() to configure it.
class ServiceTest : public ::testing::Test {
 protected:
  virtual ServiceOptions options() { return {}; }
  void SetUp() override { service_ = std::make_unique<TestService>(options()); }
  void TearDown() override { service_.reset(); }

  TestService& service() { return *service_; }
  const Client& client() const { return service_->client(); }
  TestUser sign_up(const std::string& name, std::string email = {}) { return service_->sign_up(name, std::move(email)); }
  void add_member(const TestUser& to, const TestUser& who, const std::string& role) { service_->add_member(to, who, role); }
  static std::string ws_path(const TestUser& u, const std::string& rest = "") {
    return "/api/workspaces/" + std::to_string(u.workspace_id) + rest;
  }

 private:
  std::unique_ptr<TestService> service_;
};

// Finds the first run of `digits` digits standing alone in a text (the sign-up code).
[[nodiscard]] std::string find_code(const std::string& text, std::size_t digits = 6);
// The value after `marker` up to the next blank or line end (a link's token).
[[nodiscard]] std::string text_after(const std::string& text, const std::string& marker);
[[nodiscard]] std::string unique_email(const std::string& name);

}  // namespace ztv::test
