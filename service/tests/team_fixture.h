// Test support for the team, notification and webhook tests: the fakes of publishing_fixture.h
// (networks, push service, webhook receiver), teammates who joined through an invitation, and
// waiting for the delivery runner.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "core/outbound.h"
#include "publishing_fixture.h"

namespace ztv::test {

class TeamTest : public PublishingTest {
 protected:
  // Invited by `by` into their workspace with `role`, password set through the mailed link.
  TestUser join(const TestUser& by, const std::string& role, const std::string& name) {
    TestUser u;
    u.name = name;
    u.email = unique_email(name);
    u.password = "long enough 1";
    u.workspace_id = by.workspace_id;
    auto r = client().post_json(ws_path(by, "/members"), {{"name", name}, {"email", u.email}, {"role", role}}, by.token);
    EXPECT_EQ(r.status, 201) << r.body;
    auto mail = service().last_mail_to(u.email);
    EXPECT_TRUE(mail.has_value());
    if (!mail) return u;
    auto set = client().post_json("/api/auth/reset-password",
                                  {{"token", text_after(mail->text, "/reset-password?token=")}, {"password", u.password}});
    EXPECT_EQ(set.status, 200) << set.body;
    auto v = set.json();
    if (!v.is_object()) return u;
    u.token = std::string(v.at("access_token").as_string());
    u.id = v.at("user").at("id").as_int64();
    return u;
  }

  // Waits (bounded) until `sql` counts at least `n`, waking the delivery runner meanwhile.
  bool wait_deliveries(const std::string& sql, std::int64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto& svc = service().services();
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (svc.store.scalar(sql) >= n) return true;
      core::wake_deliveries(svc);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  json::array fake_list(const std::string& fake, const std::string& path) {
    integrations::HttpClientOptions o;
    (void)o.addresses.allow("127.0.0.0/8");
    integrations::HttpClient http(o);
    auto r = http.get(fakes().url(fake) + path);
    if (!r) return {};
    auto v = json::parse(r->body);
    return v.is_array() ? v.as_array() : json::array{};
  }

  // Waits until the fake has recorded `n` entries at `path`.
  json::array wait_fake(const std::string& fake, const std::string& path, std::size_t n) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    json::array got;
    while (std::chrono::steady_clock::now() < until) {
      got = fake_list(fake, path);
      if (got.size() >= n) break;
      core::wake_deliveries(service().services());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return got;
  }
};

}  // namespace ztv::test
