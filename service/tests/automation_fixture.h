// Test support for the autopilot, content sources and automation rules: the publishing fixture
// (fake networks and website) with the fake AI provider configured, the automation timer slowed
// so tests drive its passes themselves, and helpers to save autopilot settings, move the clock,
// run a pass and wait for its jobs.
#pragma once

#include <string>

#include "api/autopilot/autopilot.h"
#include "publishing_fixture.h"

namespace ztv::test {

class AutomationTest : public PublishingTest {
 protected:
  void configure_service(core::Config& c) override {
    PublishingTest::configure_service(c);
    if (with_ai_) {
      c.extra["ai-provider"] = "openai";
      c.extra["ai-base-url"] = fakes().url("ai");
      c.extra["ai-api-key"] = "fake-ai-key";
    }
    c.extra["automation-check-seconds"] = "3600";  // tests run the passes themselves
  }

  // A user, a brand from the fake website and a connected Mastodon account for it.
  Owner owner_with_mastodon(const std::string& name = "Ann") {
    auto o = owner(name);
    connect(o.user, "mastodon", o.brand_id);
    return o;
  }

  json::object put_config(const TestUser& u, json::object body, int expect = 200) {
    auto r = client().put_json(ws_path(u, "/autopilot/config"), body, u.token);
    EXPECT_EQ(r.status, expect) << r.body;
    auto v = r.json();
    return v.is_object() ? v.as_object() : json::object{};
  }

  void set_timezone(const TestUser& u, const std::string& zone) {
    auto r = client().put_json(ws_path(u, "/settings"), json::object{{"timezone", zone}}, u.token);
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // One pass of the automation timer, then waits until no autopilot job is left to run.
  api::AutomationPass pass() {
    auto p = api::run_automation_pass(service().services());
    settle_jobs(service().services().store);
    return p;
  }

  bool settle_jobs(store::Store& store) {
    return wait_count(store,
                      "SELECT CASE WHEN COUNT(*) = 0 THEN 1 ELSE 0 END FROM jobs WHERE kind LIKE 'autopilot%'"
                      " AND status IN ('queued', 'running')",
                      1);
  }

  std::int64_t count(const std::string& sql) { return service().services().store.scalar(sql); }

  bool with_ai_ = true;
};

}  // namespace ztv::test
