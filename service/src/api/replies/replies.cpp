/*
 * Serves a workspace's reply rules and finds the rule that answers a message. Handlers check the
 * member's rank, parse the JSON body and change the store inside one transaction, with check_rule
 * judging each rule as it will be stored. trigger, brand_id and enabled are real columns that
 * match_reply_rule filters in SQL; name, keyword and response come back from the row's data text.
 * Seeding inserts a mark into reply_rule_seeds first, so the starters arrive once per workspace
 * and brand key.
 */
#include "api/replies/replies.h"

#include "api/approvals/brand_scope.h"
#include "api/replies/match.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/records.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;

// Shared by update and remove: a rule of another workspace, or of a brand the member may not
// reach, gets the same message as one that does not exist.
constexpr const char* kMissing = "Reply rule not found.";

// Built once, on first call. Fields marked column get their own columns; match_reply_rule reads
// the rest from the data text.
const core::RecordSet& rules() {
  static const core::RecordSet set({.table = "reply_rules",
                                    .fields = {{.name = "name", .max_length = 120, .default_value = json::value("")},
                                               {.name = "trigger", .required = true, .column = true,
                                                .choices = {"keyword", "question", "any"}},
                                               {.name = "keyword", .max_length = 500, .default_value = json::value("")},
                                               {.name = "response", .required = true, .max_length = 2000},
                                               {.name = "brand_id", .type = core::FieldType::integer, .column = true},
                                               {.name = "enabled", .type = core::FieldType::boolean, .column = true,
                                                .default_value = json::value(true)}},
                                    .write_rank = core::Rank::contributor,
                                    .delete_rank = core::Rank::contributor,
                                    .order_by = "id",
                                    .noun = "Reply rule"});
  return set;
}

struct Starter {
  const char* name;
  const char* trigger;
  const char* keyword;
  const char* response;
};

// Created by seed() in this order. "Thanks, how much is shipping?" holds words of all three
// keyword starters, so match_reply settles it by age.
constexpr Starter kStarters[] = {
    {"Pricing question", "keyword", "price, prices, pricing, cost, how much",
     "Thanks for asking! Our current prices are on our website — and we're happy to help you pick the right option."},
    {"Shipping & delivery", "keyword", "shipping, delivery, deliver, ship",
     "Great question! Shipping options and delivery times are on our website. Send us a message with your location and "
     "we'll confirm the details."},
    {"Thank-you", "keyword", "thanks, thank you, love it, love this",
     "Thank you so much — that really means a lot to us!"},
    {"Any question", "question", "",
     "Thanks for your question! We'll get back to you shortly — or send us a direct message for a faster answer."},
    {"Catch-all", "any", "", "Thanks for reaching out! We read every message and will reply soon."},
};

// An all-brands rule has a null brand_id and gives nullopt, which is what brand_allowed receives
// for it.
std::optional<std::int64_t> brand_of(const json::object& r) {
  return r.at("brand_id").is_int64() ? std::optional(r.at("brand_id").as_int64()) : std::nullopt;
}

// The rule as it will be stored, checked as a whole: a keyword rule needs its words.
void check_rule(store::Db& db, const core::Membership& m, const json::object& merged) {
  // The merged object gets the same JsonBody checks as a request body; only read_brand's checks
  // matter here, and the brand it returns is dropped.
  core::JsonBody b(merged);
  (void)approvals::read_brand(db, m, b);
  auto trigger = b.choice("trigger", {"keyword", "question", "any"});
  // A min of 0 lets an empty string past the length check, so a missing response and an empty one
  // both get this one message.
  auto response = b.optional_text("response", {.max = 2000, .min = 0}).value_or("");
  if (response.empty()) invalid("response", "is required: write the reply message.");
  auto keyword = b.optional_text("keyword", {.max = 500, .min = 0}).value_or("");
  // any_word turns true at the first character that is neither a comma nor whitespace: " , , " is
  // refused for a keyword rule, while "cost," passes.
  bool any_word = false;
  for (char c : keyword) any_word = any_word || (c != ',' && !std::isspace(static_cast<unsigned char>(c)));
  if (trigger == "keyword" && !any_word) invalid("keyword", "needs at least one word for a keyword rule.");
}

// Answers nullopt both when the workspace has no such rule and when the rule's brand is out of the
// member's reach, so callers reply not found either way.
std::optional<json::object> find_rule(store::Db& db, const core::Membership& m, std::int64_t id) {
  auto r = rules().get(db, m.workspace_id, id);
  if (!r || !approvals::brand_allowed(m, brand_of(*r))) return std::nullopt;
  return r;
}

// brand_allowed drops rows after the 1000-row limit, so the answer can hold fewer rows than that.
Response list(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto brand = approvals::query_brand(ctx, ctx.svc.store, m);
  std::vector<std::pair<std::string, store::Value>> filter;
  if (brand) filter.emplace_back("brand_id", *brand);
  json::array out;
  for (auto& r : rules().list(ctx.svc.store, m.workspace_id, filter, 1000)) {
    if (approvals::brand_allowed(m, brand_of(r.as_object()))) out.push_back(r);
  }
  return Response::json(out);
}

Response create(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  auto& svc = ctx.svc;
  auto rule = svc.store.in_transaction([&](store::Transaction& tx) {
    check_rule(tx, m, body.raw());
    return rules().create(tx, m.workspace_id, body, svc.clock.now_text());
  });
  return Response::json(rule, 201);
}

Response update(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto id = ctx.id_param("ruleId");
  auto body = core::JsonBody::parse(ctx);
  auto& svc = ctx.svc;
  auto rule = svc.store.in_transaction([&](store::Transaction& tx) {
    auto old = find_rule(tx, m, id);
    if (!old) not_found(kMissing);
    // Request fields overwrite stored ones so check_rule sees the finished rule: PATCH
    // {"trigger":"keyword"} on a question rule with no keyword is refused.
    json::object merged = *old;
    for (const auto& [k, v] : body.raw()) merged[k] = v;
    check_rule(tx, m, merged);
    // Dereferenced without a check: find_rule found this row earlier in the same transaction.
    return *rules().update(tx, m.workspace_id, id, body, svc.clock.now_text());
  });
  return Response::json(rule);
}

Response remove(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto id = ctx.id_param("ruleId");
  ctx.svc.store.in_transaction([&](store::Transaction& tx) {
    if (!find_rule(tx, m, id)) not_found(kMissing);
    (void)rules().remove(tx, m.workspace_id, id);
  });
  return Response::no_content();
}

// A body without brand_id seeds all-brands rules; brand_key turns the brand, or its absence, into
// the non-null key the seeds table needs.
Response seed(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  auto& svc = ctx.svc;
  int created = svc.store.in_transaction([&](store::Transaction& tx) {
    auto brand = approvals::read_brand(tx, m, body);
    const auto now = svc.clock.now_text();
    // Once per brand, ever: a second call (or a second process) finds the mark and adds nothing.
    if (tx.exec("INSERT INTO reply_rule_seeds (workspace_id, brand_key, created_at) VALUES (?, ?, ?)"
                " ON CONFLICT (workspace_id, brand_key) DO NOTHING",
                {m.workspace_id, approvals::brand_key(brand), now}) != 1)
      return 0;
    // Reached only when exec reported one inserted row, meaning this call placed the mark; a
    // conflict gives 0 rows and the call answers created 0.
    int n = 0;
    for (const auto& s : kStarters) {
      json::object o{{"name", s.name}, {"trigger", s.trigger}, {"keyword", s.keyword}, {"response", s.response},
                     {"enabled", true}};
      // Null makes each starter an all-brands rule.
      o["brand_id"] = brand ? json::value(*brand) : json::value(nullptr);
      (void)rules().create(tx, m.workspace_id, core::JsonBody(o), now);
      ++n;
    }
    return n;
  });
  return Response::json(json::object{{"created", created}});
}

Response match(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto body = core::JsonBody::parse(ctx);
  // Text is capped at 10000 characters; empty or missing text skips the store and answers matched
  // false with null name and response.
  auto text = body.optional_text("text", {.max = 10000, .min = 0}).value_or("");
  // Without brand_id, only all-brands rules are candidates.
  auto brand = approvals::read_brand(ctx.svc.store, m, body);
  auto hit = text.empty() ? std::nullopt : match_reply_rule(ctx.svc.store, m.workspace_id, brand, text);
  if (!hit) return Response::json(json::object{{"matched", false}, {"name", nullptr}, {"response", nullptr}});
  return Response::json(json::object{{"matched", true}, {"name", hit->name}, {"response", hit->response}});
}

}  // namespace

// With brand 7 the query keeps rows whose brand_id is NULL or 7, with no brand only NULL rows;
// brand_specific lets match_reply prefer a brand's own rule.
std::optional<ReplyMatch> match_reply_rule(store::Db& db, std::int64_t ws, std::optional<std::int64_t> brand,
                                           const std::string& text) {
  std::string sql = "SELECT id, trigger, brand_id, data FROM reply_rules WHERE workspace_id = ? AND enabled = 1 AND ";
  store::Params params{ws};
  if (brand) {
    sql += "(brand_id IS NULL OR brand_id = ?)";
    params.emplace_back(*brand);
  } else {
    sql += "brand_id IS NULL";
  }
  std::vector<replies::ReplyRule> list;
  for (const auto& row : db.query(sql + " ORDER BY id", params)) {
    auto data = core::parse_object(row.text("data"));
    auto text_of = [&](const char* k) {
      auto* v = data.if_contains(k);
      return v && v->is_string() ? std::string(v->as_string()) : std::string();
    };
    list.push_back({row.integer("id"), text_of("name"), row.text("trigger"), text_of("keyword"), text_of("response"),
                    !row.is_null("brand_id")});
  }
  auto hit = replies::match_reply(list, text);
  if (!hit) return std::nullopt;
  return ReplyMatch{hit->name.empty() ? std::string("Rule") : hit->name, hit->response};
}

// The unique index on workspace_id and brand_key is what seed's ON CONFLICT relies on.
store::MigrationSet replies_migrations() {
  return {"replies",
          {{1, rules().create_table_sql() + R"(
CREATE TABLE reply_rule_seeds (
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  brand_key BIGINT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX reply_rule_seeds_key ON reply_rule_seeds(workspace_id, brand_key);
)"}}};
}

void register_replies_routes(http::Router& r, core::Services&) {
  const std::string base = "/api/workspaces/{workspaceId}/reply-rules";
  r.get(base, list);
  r.post(base, create);
  r.post(base + "/seed-defaults", seed);
  r.post(base + "/match", match);
  r.patch(base + "/{ruleId}", update);
  r.del(base + "/{ruleId}", remove);
}

}  // namespace ztv::api
