// CSV of posts: the reader and writer on their own, then the import, bulk creation and export over
// real HTTP against a real store, including an export read back in by the import.
#include <gtest/gtest.h>

#include "api/posts/csv.h"
#include "publishing_fixture.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;
using api::posts::csv_row;
using api::posts::read_csv;
using Rows = std::vector<std::vector<std::string>>;

// Each case is read with a row cap of 100, far above any case, so neither too_many nor broken may
// be set. The apostrophe case shows that a leading apostrophe is dropped only before =, - and the
// like, while "'hello" keeps it. The ",," line counts as blank because all its cells are empty.
TEST(PostsCsv, ReadsWhatSpreadsheetsWrite) {
  struct Case {
    const char* what;
    std::string text;
    Rows rows;
  } cases[] = {
      {"quoted commas and quotes", "a,\"b, c\",\"say \"\"hi\"\"\"\n", {{"a", "b, c", "say \"hi\""}}},
      {"CRLF and no final line break", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"byte-order mark", "\xEF\xBB\xBFplatforms,caption\n", {{"platforms", "caption"}}},
      {"line break inside quotes", "\"two\nlines\",x\n", {{"two\nlines", "x"}}},
      {"blank lines left out", "a\n\n,,\nb\n", {{"a"}, {"b"}}},
      {"formula guard removed, a lone apostrophe kept", "'=SUM(A1),'-5,'hello\n", {{"=SUM(A1)", "-5", "'hello"}}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    auto t = read_csv(c.text, 100);
    EXPECT_FALSE(t.too_many || t.broken) << c.what;
    EXPECT_EQ(t.rows, c.rows) << c.what;
  }
  // Three rows against a cap of 2 set too_many; which rows survive is not checked here.
  auto capped = read_csv("1\n2\n3\n", 2);
  EXPECT_TRUE(capped.too_many);
}

// A cell with a comma is wrapped in quotes, and cells starting with =, @, - or + get a leading
// apostrophe so a spreadsheet shows them as text; "Hi" and "plain" stay bare.
TEST(PostsCsv, WritesCellsASpreadsheetCannotRun) {
  EXPECT_EQ(csv_row({"x,linkedin", "Hi", "=1+1", "@here", "-2", "+3", "plain"}),
            "\"x,linkedin\",Hi,'=1+1,'@here,'-2,'+3,plain\n");
  // The second argument holds one flag per cell; here the cell with quotes and a line break comes
  // out quoted, with each inner quote doubled.
  EXPECT_EQ(csv_row({"bluesky", "He said \"no\"\nthen left"}, {false, true}), "bluesky,\"He said \"\"no\"\"\nthen left\"\n");
  // What is written reads back as it was.
  std::vector<std::string> cells = {"=cmd|' /C calc'!A0", " padded ", "a,b", "line\r\nbreak", "\"", ""};
  // The round trip works only if read_csv strips the apostrophe csv_row put before "=cmd…" and
  // keeps spaces, commas, CRLF, a lone quote and the trailing empty cell untouched.
  auto back = read_csv(csv_row(cells), 10);
  // One row only: the CRLF sits inside a quoted cell and must not end the row.
  ASSERT_EQ(back.rows.size(), 1u);
  EXPECT_EQ(back.rows[0], cells);
}

// Helpers over the API: import posts {"csv": text} and returns the parsed body even when the
// status check fails; set_zone uses ASSERT, which in a void helper only leaves the helper, not the
// test.
class ApiPostsCsv : public PublishingTest {
 protected:
  json::value import(const TestUser& u, const std::string& csv, long status = 200) {
    auto r = client().post_json(ws_path(u, "/posts/import"), {{"csv", csv}}, u.token);
    EXPECT_EQ(r.status, status) << r.body;
    return r.json();
  }
  json::array posts(const TestUser& u) { return client().get(ws_path(u, "/posts"), u.token).json().as_array(); }
  // Matches a post by its first variant's caption and skips posts with no variants; the pointer
  // points into list, so the caller must keep list alive.
  static const json::object* find(const json::array& list, const std::string& caption) {
    for (const auto& p : list) {
      const auto& vs = p.at("variants").as_array();
      if (!vs.empty() && vs[0].at("caption") == caption.c_str()) return &p.as_object();
    }
    return nullptr;
  }
  void set_zone(const TestUser& u, const std::string& zone) {
    ASSERT_EQ(client().put_json(ws_path(u, "/settings"), {{"timezone", zone}}, u.token).status, 200);
  }
};

// The header has a byte-order mark, CRLF and mixed case. Rows are numbered with the header as row
// 1, so the myspace line is row 4 and the empty caption row 7. Rows 2, 3 and 8 are valid, giving 3
// created and 4 errors.
TEST_F(ApiPostsCsv, ImportKeepsGoodRowsAndNamesEachBadOne) {
  auto ann = sign_up("Ann");
  set_zone(ann, "Asia/Kolkata");
  std::string csv =
      "\xEF\xBB\xBFPlatforms,Caption,Hashtags,Scheduled_at,Status\r\n"
      "bluesky,\"Your caption here\",growth #marketing,,draft\r\n"
      "\"x, LinkedIn\",\"Two networks, one post\",,2026-09-01T09:00,scheduled\r\n"
      "myspace,Nope,,,draft\r\n"
      "mastodon,Bad time,,next tuesday,draft\r\n"
      "mastodon,Bad status,,,sent\r\n"
      "mastodon,,,,draft\r\n"
      "google business,\"'=HYPERLINK(\"\"x\"\")\",,2026-09-01 18:30:00,\r\n";
  auto r = import(ann, csv);
  EXPECT_EQ(r.at("created"), 3);
  EXPECT_EQ(r.at("error_count"), 4);
  auto errors = r.at("errors").as_array();
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0], "Row 4: \"myspace\" is not a network Zentrova can post to.");
  // Only a prefix is checked for rows 5 and 6; the rest of those messages is not pinned.
  EXPECT_EQ(std::string(errors[1].as_string()).substr(0, 20), "Row 5: scheduled_at ");
  EXPECT_EQ(std::string(errors[2].as_string()).substr(0, 14), "Row 6: status ");
  EXPECT_EQ(errors[3], "Row 7: caption is empty.");

  auto list = posts(ann);
  ASSERT_EQ(list.size(), 3u);
  // Every imported post is a draft, even row 3, which asked for "scheduled", and row 8, whose
  // status is empty.
  for (const auto& p : list) EXPECT_EQ(p.at("status"), "draft") << p;
  auto* one = find(list, "Your caption here");
  ASSERT_TRUE(one);
  // "growth #marketing" is split on spaces, and the # is dropped.
  EXPECT_EQ(one->at("variants").at(0).at("hashtags"), (json::array{"growth", "marketing"}));
  EXPECT_TRUE(one->at("scheduled_at").is_null());
  EXPECT_EQ(one->at("source"), "csv");
  auto* two = find(list, "Two networks, one post");
  ASSERT_TRUE(two);
  // "x, LinkedIn" in one quoted cell gives two variants, in the listed order, with names trimmed
  // and lowercased.
  EXPECT_EQ(two->at("variants").as_array().size(), 2u);
  EXPECT_EQ(two->at("variants").at(1).at("platform"), "linkedin");
  // Wall-clock time of the workspace's zone (UTC+5:30).
  EXPECT_EQ(two->at("scheduled_at"), "2026-09-01T03:30:00Z");
  // The stored caption has lost its apostrophe guard, and its doubled quotes are read as single
  // ones.
  auto* three = find(list, "=HYPERLINK(\"x\")");
  ASSERT_TRUE(three) << list;
  EXPECT_EQ(three->at("variants").at(0).at("platform"), "google_business");
  // "2026-09-01 18:30:00" (space separator, with seconds) in Kolkata, UTC+5:30: 18:30 − 5:30 =
  // 13:00Z. "google business" becomes google_business.
  EXPECT_EQ(three->at("scheduled_at"), "2026-09-01T13:00:00Z");
}

// Every case must fail with 422 before any row is created. The "many" file has a header plus 1,001
// rows, one over the limit. The "too big" file holds one 1 MiB caption plus the header, so it
// exceeds 1 MB.
TEST_F(ApiPostsCsv, RefusesFilesItCannotTakeWithoutCreatingAnything) {
  auto ann = sign_up("Ann");
  std::string many = "platforms,caption\n";
  for (int i = 0; i < 1001; ++i) many += "bluesky,Post " + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    std::string csv;
    const char* detail_starts;
  } cases[] = {
      {"empty", "", "csv is empty"},
      {"no header", "bluesky,Hello\n", "csv must start with the header row"},
      {"too many rows", many, "csv has more than 1,000 rows"},
      {"too big", "platforms,caption\nbluesky,\"" + std::string(1024 * 1024, 'a') + "\"\n", "csv is larger than 1 MB"},
  };
  for (const auto& c : cases) {
    auto r = client().post_json(ws_path(ann, "/posts/import"), {{"csv", c.csv}}, ann.token);
    EXPECT_EQ(r.status, 422) << c.what;
    // rfind with position 0 matches only at the start, making this a starts-with check on the
    // detail.
    EXPECT_EQ(r.detail().rfind(c.detail_starts, 0), 0u) << c.what << ": " << r.detail();
  }
  // Since no post exists afterwards, none of the refusals created anything.
  EXPECT_EQ(posts(ann).size(), 0u);
}

TEST_F(ApiPostsCsv, AnExportImportsBackAsTheSamePosts) {
  auto ann = sign_up("Ann");
  // Bob gets the same zone below, so wall-clock times in the export map back to the same instants.
  set_zone(ann, "America/New_York");
  // 48 hours ahead keeps the time in the future.
  auto when = iso(service().clock().now() + 48h);
  struct Source {
    std::vector<std::string> platforms;
    std::string caption;
    json::array tags;
    bool timed;
  } sources[] = {
      {{"x", "linkedin"}, "Commas, \"quotes\"\nand a second line", {"one", "two"}, true},
      {{"bluesky"}, "=1+1 looks like a formula", {}, false},
      {{"mastodon"}, "- a list item first", {"pottery"}, true},
  };
  for (const auto& s : sources) {
    json::array variants;
    for (const auto& p : s.platforms) variants.push_back({{"platform", p}, {"caption", s.caption}, {"hashtags", s.tags}});
    // The concept is the first 20 characters of the caption.
    json::object body{{"concept", s.caption.substr(0, 20)}, {"status", "draft"}, {"variants", variants}};
    if (s.timed) body["scheduled_at"] = when;
    ASSERT_EQ(client().post_json(ws_path(ann, "/posts"), body, ann.token).status, 201);
  }
  auto file = client().get(ws_path(ann, "/posts/export.csv"), ann.token);
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_NE(file.header("content-type").find("text/csv"), std::string::npos);
  EXPECT_NE(file.header("content-disposition").find("posts-export.csv"), std::string::npos);
  // The export starts with a byte-order mark and the same header the import accepts, with the
  // first five columns in this order.
  EXPECT_EQ(file.body.rfind("\xEF\xBB\xBFplatforms,caption,hashtags,scheduled_at,status,", 0), 0u) << file.body.substr(0, 80);
  // Formula-like captions are written with an apostrophe and inside quotes, even without a comma.
  EXPECT_NE(file.body.find("\"'=1+1 looks like a formula\""), std::string::npos) << file.body;
  EXPECT_NE(file.body.find("\"'- a list item first\""), std::string::npos);

  auto bob = sign_up("Bob");
  set_zone(bob, "America/New_York");
  // The raw export body is fed straight back into the import of another workspace.
  auto r = import(bob, file.body);
  EXPECT_EQ(r.at("created"), 3);
  EXPECT_EQ(r.at("error_count"), 0);
  auto list = posts(bob);
  for (const auto& s : sources) {
    auto* p = find(list, s.caption);
    ASSERT_TRUE(p) << s.caption;
    std::vector<std::string> platforms;
    for (const auto& v : p->at("variants").as_array()) platforms.emplace_back(v.at("platform").as_string());
    // The platforms must come back in the order they were created.
    EXPECT_EQ(platforms, s.platforms);
    EXPECT_EQ(p->at("variants").at(0).at("hashtags"), s.tags);
    // Minutes survive the trip; the export writes wall-clock minutes.
    if (s.timed) EXPECT_EQ(p->at("scheduled_at"), json::value(when.substr(0, 17) + "00Z")) << s.caption;
    else EXPECT_TRUE(p->at("scheduled_at").is_null());
  }
}

// Cole is a contributor and Vic a viewer, both added to Ann's workspace by a direct insert into
// members. A batch with one bad item is refused whole: item 0 is valid, yet nothing is created.
// The message names the item by its zero-based index.
TEST_F(ApiPostsCsv, BulkCreatesDraftsAndNamesTheItemAtFault) {
  auto ann = sign_up("Ann");
  auto cole = sign_up("Cole");
  auto vic = sign_up("Vic");
  auto& store = service().services().store;
  // who is a pointer to the TestUser, so who->id reads that user's id.
  for (auto [who, role] : {std::pair{&cole, "contributor"}, std::pair{&vic, "viewer"}}) {
    store.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, ?, '{}', ?)",
               {ann.workspace_id, who->id, role, service().clock().now_text()});
  }
  json::array items{{{"caption", "New blog is live!"}, {"platform", "linkedin"}, {"scheduled_at", iso(service().clock().now() + 2h)}},
                    {{"caption", "Hello"}, {"platform", "world"}}};
  auto bad = client().post_json(ws_path(ann, "/posts/bulk"), {{"items", items}}, cole.token);
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(bad.detail(), "items[1].platform \"world\" is not a network Zentrova can post to.");
  EXPECT_EQ(posts(ann).size(), 0u);

  // Only the bad item is changed in place; "Bluesky" with a capital is accepted as a platform.
  items[1].as_object()["platform"] = "Bluesky";
  // A viewer is refused with 403 even with a valid batch.
  EXPECT_EQ(client().post_json(ws_path(ann, "/posts/bulk"), {{"items", items}}, vic.token).status, 403);
  auto ok = client().post_json(ws_path(ann, "/posts/bulk"), {{"items", items}}, cole.token);
  ASSERT_EQ(ok.status, 201) << ok.body;
  EXPECT_EQ(ok.json().at("count"), 2);
  auto list = posts(ann);
  ASSERT_EQ(list.size(), 2u);
  for (const auto& p : list) EXPECT_EQ(p.at("status"), "draft");
  // The first item keeps its scheduled_at even though it is created as a draft.
  EXPECT_FALSE(find(list, "New blog is live!")->at("scheduled_at").is_null());
}

class ApiPostsCsvLimited : public ApiPostsCsv {
 protected:
  // Keeps the base configuration and caps posts_per_month at 2.
  void configure_service(core::Config& c) override {
    ApiPostsCsv::configure_service(c);
    c.plan_limits["posts_per_month"] = 2;
  }
};

// A batch is checked against the plan as a whole. Three rows or items against a limit of 2 give
// 402 and create nothing. Two items, exactly the limit, are accepted with 201.
TEST_F(ApiPostsCsvLimited, ABatchPastThePlanIsRefusedWhole) {
  auto ann = sign_up("Ann");
  auto r = client().post_json(ws_path(ann, "/posts/import"),
                              {{"csv", "platforms,caption\nbluesky,one\nbluesky,two\nbluesky,three\n"}}, ann.token);
  EXPECT_EQ(r.status, 402) << r.body;
  json::array items{{{"caption", "a"}, {"platform", "x"}}, {{"caption", "b"}, {"platform", "x"}}, {{"caption", "c"}, {"platform", "x"}}};
  EXPECT_EQ(client().post_json(ws_path(ann, "/posts/bulk"), {{"items", items}}, ann.token).status, 402);
  EXPECT_EQ(posts(ann).size(), 0u);
  items.pop_back();
  EXPECT_EQ(client().post_json(ws_path(ann, "/posts/bulk"), {{"items", items}}, ann.token).status, 201);
}

}  // namespace
}  // namespace ztv::test
