// The per-workspace record helper, shown on a small family of its own.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "core/limits.h"
#include "core/records.h"
#include "store/store.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

// title is required and at most 40 characters long. brand_id is an integer with column set, and
// color is limited to red or blue with a default of blue. tags holds at most 3 items, and pinned
// defaults to false. Viewers may read, contributors write and managers delete. limit_key ties
// creation to the "test_notes" counter and plan limit defined in the fixture.
const core::RecordSpec kNotes{
    .table = "test_notes",
    .fields = {{.name = "title", .required = true, .max_length = 40},
               {.name = "brand_id", .type = core::FieldType::integer, .column = true},
               {.name = "color", .choices = {"red", "blue"}, .default_value = boost::json::value("blue")},
               {.name = "tags", .type = core::FieldType::array, .max_length = 3},
               {.name = "pinned", .type = core::FieldType::boolean, .default_value = boost::json::value(false)}},
    .read_rank = core::Rank::viewer,
    .write_rank = core::Rank::contributor,
    .delete_rank = core::Rank::manager,
    .limit_key = "test_notes",
    .noun = "Note"};

// Builds the service with an extra migration for the table, the notes routes, a per-workspace
// counter and a plan limit of 3 notes.
class Records : public ServiceTest {
 protected:
  ServiceOptions options() override {
    ServiceOptions o;
    // Static, so the RecordSet lives past options(). The capture-less route lambda uses it when
    // the routes are registered, later on.
    static const core::RecordSet notes(kNotes);
    // The migration creates the table as version 1 under the "test_notes" key.
    o.hooks.extra_migrations = {{"test_notes", {{1, notes.create_table_sql()}}}};
    o.hooks.extra_routes = [](http::Router& r, core::Services& svc) {
      notes.register_routes(r, "/api/workspaces/{workspaceId}/notes");
      // Counts the notes of workspace ws; the third argument is ignored.
      svc.limits.define_counter("test_notes", [](store::Db& db, std::int64_t ws, std::int64_t) {
        return db.scalar("SELECT COUNT(*) FROM test_notes WHERE workspace_id = ?", {ws});
      });
    };
    o.configure = [](core::Config& c) { c.plan_limits["test_notes"] = 3; };
    return o;
  }
};

TEST_F(Records, CreateListUpdateDeleteWithDefaultsAndFilters) {
  auto ann = sign_up("Ann");
  auto notes = ws_path(ann, "/notes");
  // Defaults are filled in on create: color becomes blue and pinned becomes false.
  auto a = client().post_json(notes, {{"title", "First"}, {"brand_id", 7}, {"tags", {"x"}}}, ann.token);
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(a.json().at("color"), "blue");
  EXPECT_EQ(a.json().at("pinned"), false);
  EXPECT_EQ(a.json().at("tags"), boost::json::parse(R"(["x"])"));
  auto id = a.json().at("id").as_int64();
  ASSERT_EQ(client().post_json(notes, {{"title", "Second"}, {"brand_id", 8}}, ann.token).status, 201);

  EXPECT_EQ(client().get(notes, ann.token).json().as_array().size(), 2u);
  // ?brand_id=7 keeps only the first note.
  auto filtered = client().get(notes + "?brand_id=7", ann.token).json().as_array();
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0].at("title"), "First");

  // PATCH is partial: only the fields sent change, and a JSON null clears brand_id.
  auto upd = client().patch_json(notes + "/" + std::to_string(id), {{"color", "red"}, {"brand_id", nullptr}}, ann.token);
  ASSERT_EQ(upd.status, 200) << upd.body;
  EXPECT_EQ(upd.json().at("color"), "red");
  EXPECT_EQ(upd.json().at("title"), "First") << "fields not sent stay";
  EXPECT_TRUE(upd.json().at("brand_id").is_null());

  // After a delete the note is gone, so both a read and a second delete give 404.
  EXPECT_EQ(client().request("DELETE", notes + "/" + std::to_string(id), {}, {}, ann.token).status, 204);
  EXPECT_EQ(client().get(notes + "/" + std::to_string(id), ann.token).status, 404);
  EXPECT_EQ(client().request("DELETE", notes + "/" + std::to_string(id), {}, {}, ann.token).status, 404);
}

// Each invalid body is refused with 422 and a message naming the field. A string "7" is not taken
// as a whole number, and 41 characters is one over the title limit. The final count shows that
// nothing was stored.
TEST_F(Records, FieldsAreValidatedNamingTheField) {
  auto ann = sign_up("Ann");
  auto notes = ws_path(ann, "/notes");
  struct Case {
    boost::json::object body;
    const char* detail;
  } cases[] = {
      {{}, "title is required."},
      {{{"title", std::string(41, 'x')}}, "title must be at most 40 characters."},
      {{{"title", "t"}, {"color", "green"}}, "color must be one of: red, blue."},
      {{{"title", "t"}, {"brand_id", "7"}}, "brand_id must be a whole number."},
      {{{"title", "t"}, {"tags", {1, 2, 3, 4}}}, "tags must hold at most 3 items."},
      {{{"title", "t"}, {"pinned", "no"}}, "pinned must be true or false."},
  };
  for (const auto& c : cases) {
    auto r = client().post_json(notes, c.body, ann.token);
    EXPECT_EQ(r.status, 422) << c.detail;
    EXPECT_EQ(r.detail(), c.detail);
  }
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM test_notes"), 0);
}

// Vic, a viewer, may read but not write. Eve is no member, so she gets 404, not 403. The limit of
// 3 counts "Mine", "2" and "3", so the fourth note gets 402.
TEST_F(Records, RolesWorkspacesAndPlanLimitsAreEnforced) {
  auto ann = sign_up("Ann");
  auto vic = sign_up("Vic");
  auto eve = sign_up("Eve");
  add_member(ann, vic, "viewer");
  auto notes = ws_path(ann, "/notes");
  auto created = client().post_json(notes, {{"title", "Mine"}}, ann.token).json();
  auto one = notes + "/" + std::to_string(created.at("id").as_int64());

  EXPECT_EQ(client().get(notes, vic.token).status, 200);
  EXPECT_EQ(client().post_json(notes, {{"title", "No"}}, vic.token).status, 403);
  EXPECT_EQ(client().patch_json(one, {{"title", "No"}}, vic.token).status, 403);
  EXPECT_EQ(client().get(notes, eve.token).status, 404);
  EXPECT_EQ(client().get(one, eve.token).status, 404);
  // A record id from another workspace is not found through one's own workspace.
  EXPECT_EQ(client().get(ws_path(eve, "/notes/") + std::to_string(created.at("id").as_int64()), eve.token).status, 404);

  ASSERT_EQ(client().post_json(notes, {{"title", "2"}}, ann.token).status, 201);
  ASSERT_EQ(client().post_json(notes, {{"title", "3"}}, ann.token).status, 201);
  auto over = client().post_json(notes, {{"title", "4"}}, ann.token);
  EXPECT_EQ(over.status, 402);
  // The message names the limit key, not the noun "Note".
  EXPECT_EQ(over.detail(), "Your plan allows 3 test_notes. Upgrade your plan to add more.");
}

}  // namespace
}  // namespace ztv::test
