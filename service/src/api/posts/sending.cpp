/*
 * Serves the sending routes for posts: the pre-publish check, AI caption shortening, batch
 * create-and-publish, single publish and retry, and the next posting slots. Sending goes through
 * the PublishEngine found on the services; engine_of fails the request when none is running.
 * publish_batch stores every post in one transaction under the posts_per_month limit and only
 * after commit asks the engine to send them. preflight and autofix_caption judge length with the
 * same network rules (find_network, network_length), so a caption the check calls too long is the
 * one the fix shortens.
 */
#include "api/posts/sending.h"

#include <charconv>

#include <boost/json/parse.hpp>

#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/posts/slots.h"
#include "api/publishing/engine.h"
#include "api/publishing/targets.h"
#include "core/auth.h"
#include "core/brand_access.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/limits.h"
#include "core/services.h"
#include "integrations/ai_provider.h"
#include "integrations/settings.h"

namespace ztv::api::posts {
namespace {

namespace json = boost::json;
using http::Response;
using publishing::PublishEngine;
using publishing::PublishMode;

// Cap on posts in one preflight or batch body, enforced by body.array.
constexpr std::size_t kMaxBatch = 50;

std::shared_ptr<PublishEngine> engine_of(Context& ctx) {
  auto engine = PublishEngine::of(ctx.svc);
  if (!engine) unavailable("Publishing is not running on this server right now. Try again in a moment.");
  return engine;
}

// Reads each integration setting from the config by name; allow_private_hosts is passed through.
integrations::IntegrationSettings integration_settings(const core::Config& c) {
  return integrations::read_integration_settings([&c](const std::string& n) { return c.setting(n); },
                                                 c.allow_private_hosts);
}

// Each network becomes {platform: {ok, url?, error?}}. `failed` counts every network not ok, while
// `ok` counts only those that succeeded in this call. Example: a retry where one network was
// already published and one fails again gives failed 1, ok 0.
json::object outcome_json(const publishing::PostOutcome& o) {
  json::array calls;
  int failed = 0, ok_now = 0;
  for (const auto& n : o.networks) {
    json::object result{{"ok", n.ok}};
    if (!n.url.empty()) result["url"] = n.url;
    if (!n.ok) result["error"] = n.error;
    calls.push_back(json::object{{n.platform, result}});
    if (!n.ok) ++failed;
    if (n.ok && n.attempted) ++ok_now;
  }
  return json::object{{"calls", calls}, {"failed", failed}, {"ok", ok_now}};
}

Response publish_one(Context& ctx, PublishMode mode) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto post_id = ctx.id_param("postId");
  auto& svc = ctx.svc;
  auto row = find_post(svc.store, m.workspace_id, post_id);
  // Trashed posts can't be published.
  if (!row || row->deleted_at) not_found("Post not found.");
  core::require_brand_access(m, row->brand_id, "Post not found.");
  auto engine = engine_of(ctx);
  // One id in, so front() is this post's outcome.
  auto outcome = engine->publish_now(m.workspace_id, {post_id}, mode).front();
  // Not claimed means another run holds the post; the caller is told to retry rather than made to
  // wait.
  if (!outcome.claimed) conflict("This post is being published right now. Try again in a moment.");
  if (outcome.interrupted) unavailable("Publishing was interrupted because the service is stopping. Try again in a moment.");
  json::object out{{"id", post_id}, {"status", outcome.status}, {"result", outcome_json(outcome)}};
  if (auto post = load_post(svc.store, m.workspace_id, post_id)) out["post"] = *post;
  return Response::json(out);
}

// Errors name the post by index, e.g. "posts[2].brand_id", so the client can find the bad entry.
std::vector<PostInput> read_posts(const core::JsonBody& body) {
  const auto& list = body.array("posts", kMaxBatch);
  if (list.empty()) invalid("posts", "must hold at least one post.");
  std::vector<PostInput> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string prefix = "posts[" + std::to_string(i) + "].";
    if (!list[i].is_object()) invalid("posts[" + std::to_string(i) + "]", "must be an object.");
    out.push_back(read_post(list[i].as_object(), prefix));
  }
  return out;
}

Response publish_batch(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::publisher);
  auto body = core::JsonBody::parse(ctx);
  auto posts = read_posts(body);
  bool publish = body.optional_boolean("publish").value_or(true);
  auto& svc = ctx.svc;
  auto engine = engine_of(ctx);
  std::vector<std::int64_t> ids = svc.store.in_transaction([&](store::Transaction& tx) {
    // The whole batch is counted before any insert; going over the limit aborts the transaction
    // with no post created.
    svc.limits.check(tx, "posts_per_month", m.workspace_id, m.user_id, static_cast<std::int64_t>(posts.size()));
    std::vector<std::int64_t> made;
    for (std::size_t i = 0; i < posts.size(); ++i) {
      auto& in = posts[i];
      // A brand must exist in the workspace and be visible to the member; a post without a brand
      // skips the existence test but still goes through can_see_brand.
      if ((in.brand_id && !brand_exists(tx, m.workspace_id, *in.brand_id)) || !core::can_see_brand(m, in.brand_id))
        invalid("posts[" + std::to_string(i) + "].brand_id", "is not a brand of this workspace.");
      require_valid_expiry(in, svc.clock.now_text(), "posts[" + std::to_string(i) + "].");
      // Published below; a post that cannot be sent stays as a draft with its text kept.
      std::string status = in.status.value_or("draft");
      // An explicit status always wins. Without one, a post with a time becomes scheduled only
      // when publish is false; with publish true it stays a draft and is sent below.
      if (!publish && in.scheduled_at && !in.status) status = "scheduled";
      made.push_back(insert_post(tx, m.workspace_id, m.user_id, in, status, svc.clock.now_text()));
    }
    return made;
  });
  json::array results;
  if (!publish) {
    // Woken so new scheduled posts are picked up without waiting; nothing is reported as
    // published.
    engine->wake();
    for (auto id : ids) results.push_back(json::object{{"post_id", id}, {"published", false}, {"failed_platforms", json::array()}});
    return Response::json(json::object{{"results", results}});
  }
  // Runs after commit, so the posts stay stored even if sending fails.
  auto outcomes = engine->publish_now(m.workspace_id, ids, PublishMode::all_open);
  for (const auto& o : outcomes) {
    json::array failed;
    bool any_ok = false;
    for (const auto& n : o.networks) {
      if (n.ok) any_ok = true;
      else failed.emplace_back(n.platform);
    }
    // `published` is true when any network succeeded; an empty status is reported as "draft".
    results.push_back(json::object{{"post_id", o.post_id},
                                   {"published", any_ok},
                                   {"failed_platforms", failed},
                                   {"status", o.status.empty() ? "draft" : o.status}});
  }
  return Response::json(json::object{{"results", results}});
}

// Contributors may run it; it only reads and stores nothing.
Response preflight(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  auto posts = read_posts(body);
  for (std::size_t i = 0; i < posts.size(); ++i) {
    if (!core::can_see_brand(m, posts[i].brand_id))
      invalid("posts[" + std::to_string(i) + "].brand_id", "is not a brand of this workspace.");
  }
  auto& svc = ctx.svc;
  // Both provider and key are needed; this sets whether too_long is marked autofixable.
  const bool ai_ready = [&] {
    auto s = integration_settings(svc.config);
    return !s.ai.provider.empty() && !s.ai.api_key.empty();
  }();
  auto accounts = publishing::workspace_accounts(svc.store, m.workspace_id);
  json::array issues;
  int errors = 0, warnings = 0, infos = 0;
  for (const auto& post : posts) {
    std::string brand_name = "No brand";
    if (post.brand_id) {
      auto label = brand_label(svc.store, m.workspace_id, *post.brand_id);
      brand_name = label && !label->name.empty() ? label->name : "Unknown brand";
    }
    // Any severity other than "error" or "warning" counts as info.
    auto add = [&](const std::string& severity, const std::string& code, const std::string& platform,
                   const std::string& message, bool fixable) {
      issues.push_back(json::object{{"severity", severity},
                                    {"code", code},
                                    {"message", message},
                                    {"brand_id", post.brand_id ? json::value(*post.brand_id) : json::value(nullptr)},
                                    {"brand_name", brand_name},
                                    {"platform", platform},
                                    {"autofixable", fixable}});
      (severity == "error" ? errors : severity == "warning" ? warnings : infos)++;
    };
    for (const auto& v : post.variants) {
      const auto* rules = find_network(v.platform);
      const std::string label = rules ? rules->label : v.platform;
      const auto& c = v.content;
      const std::string caption(c.at("caption").as_string());
      const std::size_t images = c.at("images").as_array().size();
      const bool has_video = !c.at("video_url").as_string().empty();
      auto len = network_length(v.platform, caption);
      // Whitespace-only captions count as empty.
      if (core::trim(caption).empty() && images == 0 && !has_video) {
        add("error", "empty", v.platform, "The " + label + " post has no caption and no media.", false);
      }
      // Only one of too_long and hashtags_dropped is raised. The second compares publish_text at
      // the network's limit with an unlimited one; any difference means text is left out to fit.
      if (rules && len > rules->max_chars) {
        add("error", "too_long", v.platform,
            "The " + label + " caption is " + std::to_string(len) + " characters; " + label + " allows " +
                std::to_string(rules->max_chars) + ".",
            ai_ready);
      } else if (rules && publish_text(c, v.platform, rules->max_chars) != publish_text(c, v.platform, SIZE_MAX)) {
        add("warning", "hashtags_dropped", v.platform,
            "Some hashtags don't fit in " + label + "'s " + std::to_string(rules->max_chars) +
                " characters and will be left out.",
            false);
      }
      // needs_media holds the wording of what is required; an empty string means media is
      // optional.
      if (rules && *rules->needs_media && images == 0 && !has_video) {
        add("error", "needs_media", v.platform, label + " needs " + rules->needs_media + ".", false);
      }
      // Unsupported networks skip the account, media and limit checks.
      if (!publishing::can_publish_to(v.platform)) {
        add("error", "unsupported", v.platform, "Zentrova can't publish to " + label + " yet.", false);
        continue;
      }
      auto choice = publishing::choose_account(accounts, post.brand_id, v.platform);
      if (!choice.account_id) add("error", "no_account", v.platform, choice.problem, false);
      // Networks without rules stop after the account check.
      if (!rules) continue;
      std::string code;
      if (auto why = media_problem(*rules, c, code); !why.empty()) add("error", code, v.platform, why, false);
      if (rules->max_images > 0 && images > rules->max_images) {
        add("warning", "too_many_images", v.platform,
            label + " shows up to " + std::to_string(rules->max_images) + " images; the others will be left out.", false);
      }
      const std::string comment = core::trim(c.at("first_comment").as_string());
      // comment_chars 0 means the network takes no first comment (info); otherwise an over-long
      // comment is a warning that it will be cut.
      if (!comment.empty() && rules->comment_chars == 0) {
        add("info", "first_comment", v.platform, label + " doesn't take first comments from Zentrova; it will be left out.", false);
      } else if (caption_length(comment) > rules->comment_chars && rules->comment_chars > 0) {
        add("warning", "first_comment", v.platform,
            "The first comment is longer than " + label + "'s " + std::to_string(rules->comment_chars) +
                " characters; it will be cut.",
            false);
      }
      // Counts this account's variants published in the 24 hours before now. With daily_cap 25 and
      // 25 already published, the error is raised (>=). Skipped when no account was chosen.
      if (rules->daily_cap > 0 && choice.account_id &&
          svc.store.scalar("SELECT COUNT(*) FROM post_variants WHERE account_id = ? AND state = 'published' AND published_at >= ?",
                           {*choice.account_id, core::iso_time(svc.clock.now() - std::chrono::hours(24))}) >= rules->daily_cap) {
        add("error", "daily_limit", v.platform,
            label + " allows " + std::to_string(rules->daily_cap) + " posts a day per account, and this account has reached it.",
            false);
      }
    }
  }
  return Response::json(json::object{{"issues", issues},
                                     {"counts", json::object{{"error", errors}, {"warning", warnings}, {"info", infos}}}});
}

// The caption is kept untrimmed so a caption that already fits comes back exactly as sent, with no
// AI call.
Response autofix_caption(Context& ctx) {
  (void)core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  auto caption = body.text("caption", {.max = 100000, .min = 1, .trim = false});
  auto platform = core::lower(body.text("platform", {.max = 40, .min = 1}));
  const auto* rules = find_network(platform);
  if (!rules) invalid("platform", "\"" + platform + "\" is not a network Zentrova can post to.");
  if (network_length(platform, caption) <= rules->max_chars) return Response::json(json::object{{"caption", caption}});

  auto settings = integration_settings(ctx.svc.config);
  integrations::HttpClient http(settings.http);
  auto ai = integrations::make_ai_provider(settings.ai, http);
  if (!ai) unavailable(integrations::ai_not_configured().message);
  const auto limit = std::to_string(rules->max_chars);
  // The schema asks for a JSON object holding only a string caption.
  json::object schema{{"type", "object"},
                      {"properties", json::object{{"caption", json::object{{"type", "string"}}}}},
                      {"required", json::array{"caption"}},
                      {"additionalProperties", false}};
  auto answer = ai->complete(
      {{"system", "You shorten social media captions. Keep the meaning, the voice, links, mentions and hashtags that "
                  "matter. Answer with the shortened caption only."},
       {"user", "Shorten this " + std::string(rules->label) + " caption to at most " + limit +
                    " characters:\n\n" + caption}},
      schema, "shortened_caption");
  // Provider failures surface as 502.
  if (!answer) fail(502, answer.error().message);
  boost::system::error_code ec;
  // An answer that isn't JSON, lacks a string caption, or is blank ends in the 502 below.
  auto parsed = boost::json::parse(answer.value(), ec);
  std::string fixed;
  if (!ec && parsed.is_object()) {
    if (auto* c = parsed.as_object().if_contains("caption"); c && c->is_string()) fixed = std::string(c->as_string());
  }
  if (core::trim(fixed).empty()) fail(502, "The AI provider gave no caption back. Shorten the caption yourself or try again.");
  // fit_caption enforces the limit again, since the model may still overrun it.
  return Response::json(json::object{{"caption", fit_caption(fixed, rules->max_chars)}});
}

}  // namespace

// count defaults to 3; the whole query value must parse, so "3x" is rejected by the end-pointer
// check, as is any value outside 1 to 50.
Response next_slots_route(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  int count = 3;
  if (auto q = ctx.req.query_value("count")) {
    auto [p, ec] = std::from_chars(q->data(), q->data() + q->size(), count);
    if (ec != std::errc() || p != q->data() + q->size() || count < 1 || count > 50)
      invalid("count", "must be a number from 1 to 50.");
  }
  auto& svc = ctx.svc;
  auto settings = workspace_settings(svc.store, m.workspace_id);
  auto next = next_slots(svc.store, m.workspace_id, settings, svc.clock.now(), count);
  json::array slots;
  for (const auto& s : next.slots) slots.push_back(json::object{{"label", s.label}, {"utc_iso", s.utc_iso}});
  return Response::json(json::object{{"configured", next.configured}, {"slots", slots}});
}

void register_sending_routes(http::Router& r, const std::string& base) {
  r.post(base + "/preflight", preflight);
  r.post(base + "/publish-batch", publish_batch);
  r.post(base + "/autofix-caption", autofix_caption);
  // Publish and retry differ only in mode: all_open for publish, failed_only for retry.
  r.post(base + "/{postId}/publish", [](Context& ctx) { return publish_one(ctx, PublishMode::all_open); });
  r.post(base + "/{postId}/retry", [](Context& ctx) { return publish_one(ctx, PublishMode::failed_only); });
}

}  // namespace ztv::api::posts
