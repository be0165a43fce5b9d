// The event stream: named events fanned out from the hub, tokens checked, slots freed.
#include <gtest/gtest.h>

#include <thread>

#include <boost/json/parse.hpp>

#include "core/event_hub.h"
#include "core/notify.h"
#include "store/store.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// The fixture adds nothing to ServiceTest; each test signs users up and opens event streams
// against the service it provides.
class ApiEvents : public ServiceTest {};

TEST_F(ApiEvents, NotificationsReachTheWorkspacesMembersOnly) {
  auto ann = sign_up("Ann");
  auto eve = sign_up("Eve");
  // The token is percent-encoded because it travels in the query string, where reserved characters
  // would otherwise split or change the parameter.
  EventListener ann_events(client(), "/api/events?token=" + http::percent_encode(ann.token));
  EventListener eve_events(client(), "/api/events?token=" + http::percent_encode(eve.token));
  // Both streams must be open before notify runs, or the events could be published before either
  // listener is subscribed and never arrive.
  ASSERT_TRUE(ann_events.wait_open());
  ASSERT_TRUE(eve_events.wait_open());
  EXPECT_EQ(ann_events.status(), 200);

  auto& svc = service().services();
  // The final true is the push flag, read back below as "push": true; the second call leaves it
  // out, and the test expects the id to grow from one call to the next.
  auto first = core::notify(svc, ann.workspace_id, "failed", "post", "A post failed", "Mastodon said no.", true);
  auto second = core::notify(svc, ann.workspace_id, "published", "post", "Published", "");
  EXPECT_GT(second, first) << "ids increase";

  // The first notification event on Ann's stream should be the first notify call, so its fields
  // are matched against that call's arguments.
  auto ev = ann_events.wait_for("notification");
  ASSERT_TRUE(ev) << ann_events.raw();
  auto data = boost::json::parse(ev->data);
  EXPECT_EQ(data.at("id"), first);
  EXPECT_EQ(data.at("kind"), "failed");
  EXPECT_EQ(data.at("title"), "A post failed");
  EXPECT_EQ(data.at("push"), true);
  EXPECT_EQ(data.at("read"), false);

  // The notification is persisted in the store as well as streamed, so it can still be read after
  // the stream is gone.
  auto stored = svc.store.query_one("SELECT title, push, read FROM notifications WHERE id = ?", {first});
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->text("title"), "A post failed");

  svc.hub.publish_all("announcement", R"({"id":3})");
  EXPECT_TRUE(eve_events.wait_for("announcement")) << "announcements go to everyone";
  // The 300 ms bound keeps this negative check short: no event means no leak across workspaces.
  EXPECT_FALSE(eve_events.wait_for("notification", 300ms)) << "not another workspace's notifications";
}

TEST_F(ApiEvents, StreamNeedsAValidToken) {
  // A missing token and an unknown token are both refused with 401 and a non-empty detail.
  for (const auto& path : {std::string("/api/events"), std::string("/api/events?token=bogus")}) {
    auto r = client().get(path);
    EXPECT_EQ(r.status, 401) << path;
    EXPECT_FALSE(r.detail().empty());
  }
}

TEST_F(ApiEvents, AClientThatLeavesFreesItsSlot) {
  auto ann = sign_up("Ann");
  auto& hub = service().services().hub;
  {
    EventListener a(client(), "/api/events?token=" + ann.token);
    EventListener b(client(), "/api/events?token=" + ann.token);
    ASSERT_TRUE(a.wait_open());
    ASSERT_TRUE(b.wait_open());
    EXPECT_EQ(hub.open_streams(), 2u);
    a.close();
    // The hub notices the closed client only asynchronously, so this polls for up to 200 × 10 ms =
    // 2 s before checking the count.
    for (int i = 0; i < 200 && hub.open_streams() != 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(hub.open_streams(), 1u);
    // publish_to_user returns how many streams received the event; 1 means only b remains.
    EXPECT_EQ(hub.publish_to_user(ann.id, "notification", "{}"), 1u);
  }
  // Leaving the block destroys b, and its slot is released the same asynchronous way.
  for (int i = 0; i < 200 && hub.open_streams() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(hub.open_streams(), 0u);
}

class ApiEventsHeartbeat : public ServiceTest {
  ServiceOptions options() override {
    // A one-second heartbeat lets the idle stream get a ping within the test's wait.
    return {.configure = [](core::Config& c) { c.heartbeat_seconds = 1; }};
  }
};

TEST_F(ApiEventsHeartbeat, IdleStreamsGetAHeartbeatComment) {
  auto ann = sign_up("Ann");
  EventListener a(client(), "/api/events?token=" + ann.token);
  ASSERT_TRUE(a.wait_open());
  // Polls up to 300 × 10 ms = 3 s; ": ping" is a server-sent-events comment line, which clients
  // ignore, and the blank line after it ends the message.
  for (int i = 0; i < 300 && a.raw().find(": ping") == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(a.raw().find(": ping\n\n"), std::string::npos);
}

}  // namespace
}  // namespace ztv::test
