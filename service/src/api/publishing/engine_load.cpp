// Loading claimed posts into tasks: which network versions go out now, through which account,
// what would be refused anyway (said before anything is sent), and what a previous run left
// half done (resumed from its stored progress, or reported when its outcome is unknown).
#include <algorithm>

#include <boost/json/serialize.hpp>

#include "api/accounts/accounts.h"
#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/publishing/engine_internal.h"
#include "api/publishing/targets.h"
#include "core/clock.h"
#include "core/json_util.h"
#include "integrations/http_client.h"
#include "integrations/networks/common.h"
#include "integrations/settings.h"

namespace ztv::api::publishing {
namespace {

namespace json = boost::json;
using posts::network_label;

// When `check_web_url` yields no value, the URL text itself serves as the host key.
std::string host_of(const std::string& url) {
  auto h = integrations::check_web_url(url);
  return h ? h.value() : url;
}

// A post has media when `video_url` is non-empty or `images` is a non-empty array. An `images`
// value that isn't an array counts as none.
bool has_media(const json::object& content) {
  auto* images = content.if_contains("images");
  return !text_of(content, "video_url").empty() || (images && images->is_array() && !images->as_array().empty());
}

// What would make the network refuse this version, said before anything is sent.
std::string content_problem(const std::string& platform, const json::object& content) {
  const std::string label = network_label(platform);
  // A platform that can't be published to is refused before any other check.
  if (!can_publish_to(platform)) {
    return "Zentrova can't publish to " + label + " yet. Post it there yourself, or remove " + label + " from this post.";
  }
  const auto* rules = posts::find_network(platform);
  // A platform without network rules has no caption or media checks.
  if (rules == nullptr) return {};
  auto length = posts::network_length(platform, text_of(content, "caption"));
  // Length is measured the network's way through `network_length`, not by bytes.
  if (length > rules->max_chars) {
    return "The caption is " + std::to_string(length) + " characters; " + rules->label + " allows " +
           std::to_string(rules->max_chars) + ". Shorten it, then retry.";
  }
  // `needs_media` is text: when it isn't empty, it names what the network needs and is quoted in
  // the message.
  if (*rules->needs_media && !has_media(content)) {
    return label + " needs " + rules->needs_media + ": it can't post text only. Add media, then retry.";
  }
  std::string code;
  // The error code that `media_problem` fills is dropped here; only its message is used.
  return posts::media_problem(*rules, content, code);
}

}  // namespace

std::vector<PublishEngine::Task> PublishEngine::load_tasks(store::Db& db,
                                                           const std::vector<std::pair<std::int64_t, std::int64_t>>& posts,
                                                           PublishMode mode, std::vector<std::int64_t>& done_posts,
                                                           std::map<std::int64_t, Progress>& progress) {
  std::vector<Task> tasks;
  std::map<std::int64_t, std::vector<CandidateAccount>> accounts;
  std::map<std::int64_t, std::optional<AccountForUse>> opened;
  const auto now = svc_.clock.now();
  const auto now_text = core::iso_time(now);
  // One query per chunk of posts for their brand and network versions.
  struct VariantRow {
    std::int64_t id;
    std::string platform, state, data, progress;
    std::optional<std::int64_t> account_id;
  };
  std::map<std::int64_t, std::pair<std::optional<std::int64_t>, std::vector<VariantRow>>> loaded;
  // Posts are loaded in chunks of 200 ids. The LEFT JOIN keeps a post that has no variants, and
  // variants come in their display position order.
  for (std::size_t i = 0; i < posts.size(); i += kChunk) {
    store::Params ids;
    for (std::size_t k = i; k < std::min(posts.size(), i + kChunk); ++k) ids.emplace_back(posts[k].first);
    for (const auto& r : db.query("SELECT p.id AS post_id, p.brand_id, v.id, v.platform, v.state, v.data, v.progress, v.account_id"
                                  " FROM posts p LEFT JOIN post_variants v ON v.post_id = p.id WHERE p.id IN (" +
                                      marks(ids.size()) + ") ORDER BY p.id, v.position, v.id",
                                  ids)) {
      auto& entry = loaded[r.integer("post_id")];
      entry.first = r.opt_integer("brand_id");
      if (!r.is_null("id")) {
        entry.second.push_back({r.integer("id"), r.text("platform"), r.text("state"), r.text("data"), r.text("progress"),
                                r.opt_integer("account_id")});
      }
    }
  }
  std::map<std::optional<std::int64_t>, std::vector<std::int64_t>> sending;  // by account
  for (const auto& [post_id, ws] : posts) {
    auto found = loaded.find(post_id);
    // A claimed post missing from the load has nothing to send and goes straight to finalizing.
    if (found == loaded.end()) {
      done_posts.push_back(post_id);
      continue;
    }
    auto brand = found->second.first;
    // A workspace's accounts are read once per call, however many of its posts are loaded.
    if (!accounts.contains(ws)) accounts[ws] = workspace_accounts(db, ws);
    Progress& prog = progress[post_id];
    prog = Progress{ws, 0, false, {}};
    for (const auto& v : found->second.second) {
      const auto& state = v.state;
      const auto& platform = v.platform;
      const auto vid = v.id;
      // A version the network already has is never sent again, which keeps a published post live
      // across retries and edits.
      if (state == "published") continue;
      auto stored = core::parse_object(v.progress);
      bool resume = false, recover = false;
      // There are three cases. With "published" or `safe: true` stored, work resumes. With other
      // stored progress, it resumes with `recover`, because the final request may have gone out.
      // With nothing stored, the variant is marked failed with the interrupted error and is not
      // sent.
      if (state == "sending") {
        // Left by a publisher that stopped without answering. Multi-step work that kept its ids
        // goes on from them; a single request's outcome is unknown and is reported instead.
        auto* safe = stored.if_contains("safe");
        if (stored.contains("published") || (safe && safe->is_bool() && safe->as_bool())) {
          resume = true;
        } else if (!stored.empty()) {
          resume = recover = true;
        } else {
          db.exec("UPDATE post_variants SET state = 'failed', publish_error = ? WHERE id = ? AND state = 'sending'",
                  {interrupted_error(platform), vid});
          prog.changed = true;
          continue;
        }
      } else if (mode == PublishMode::failed_only && state != "failed") {
        continue;
      } else if (state == "failed") {
        // A failed version starts over, dropping its earlier multi-step ids.
        stored = {};  // a new attempt starts over
      } else if (!stored.empty()) {
        resume = true;  // put back by a clean stop, with what the network already has
      }

      Task t;
      t.post_id = post_id;
      t.variant_id = vid;
      t.workspace_id = ws;
      t.platform = platform;
      // The host defaults to the platform name. Mastodon uses the account's instance host and
      // Bluesky the configured service, so per-host limits follow the real server.
      t.host = platform;
      t.content = core::parse_object(v.data);
      t.progress = std::move(stored);
      t.recover = recover;
      // Resumed work skips the content checks, since the network already holds part of it.
      if (!resume) t.problem = content_problem(platform, t.content);
      if (t.problem.empty()) {
        // Resumed work keeps the account it started with; a fresh attempt chooses one for the
        // post's brand.
        std::optional<std::int64_t> id = resume ? v.account_id : std::nullopt;
        if (!id) {
          auto choice = choose_account(accounts[ws], brand, platform);
          if (!choice.account_id) t.problem = choice.problem;
          id = choice.account_id;
        }
        if (id) {
          // Each account is opened once per call. A failed open is cached as empty, and every
          // version using that account gets the reconnect message.
          if (!opened.contains(*id)) opened[*id] = load_account_for_use(db, svc_, ws, *id);
          if (!opened[*id]) {
            t.problem = "The " + network_label(platform) +
                        " account's saved sign-in can't be read any more. Reconnect it in Brands → Accounts, then retry.";
          } else {
            t.account_id = id;
            t.credentials = opened[*id]->credentials;
            t.provider = opened[*id]->provider;
            if (platform == "mastodon") t.host = host_of(t.credentials->instance);
            else if (platform == "bluesky") t.host = host_of(settings_->networks.bluesky);
          }
        }
      }
      const auto* rules = posts::find_network(platform);
      // The daily cap is checked only for fresh attempts. With a cap of 25 and 25 posts published
      // in the last 24 hours, the message names the first of them plus 24 hours as the retry time.
      if (t.problem.empty() && !resume && rules && rules->daily_cap > 0 && t.account_id) {
        // The network's own daily cap: say so now rather than spend a request on a refusal.
        auto used = db.query_one(
            "SELECT COUNT(*) AS n, MIN(published_at) AS first FROM post_variants WHERE account_id = ? AND state = 'published'"
            " AND published_at >= ?",
            {*t.account_id, core::iso_time(now - std::chrono::hours(24))});
        if (used && used->integer("n") >= rules->daily_cap) {
          auto first = core::parse_iso_time(used->text("first"));
          t.problem = std::string(rules->label) + " allows " + std::to_string(rules->daily_cap) +
                      " posts a day per account, and this account has reached it. Retry after " +
                      integrations::net::clock_words(first ? *first + std::chrono::hours(24) : now + std::chrono::hours(24)) + ".";
        }
      }
      // A task with a problem is still marked "sending" and queued, and its problem is reported as
      // the network's error without a request.
      sending[t.account_id].push_back(vid);
      prog.attempted.insert(vid);
      prog.changed = true;
      ++prog.remaining;
      tasks.push_back(std::move(t));
    }
    // A post with every version published or skipped counts as done now.
    if (prog.remaining == 0) done_posts.push_back(post_id);
  }
  for (const auto& [account, ids] : sending) {
    for (std::size_t i = 0; i < ids.size(); i += kChunk) {
      store::Params params{now_text, account};
      for (std::size_t k = i; k < std::min(ids.size(), i + kChunk); ++k) params.emplace_back(ids[k]);
      // The first two parameters are the time and the account (which may be NULL), so the IN list
      // gets `size − 2` placeholders.
      db.exec("UPDATE post_variants SET state = 'sending', attempted_at = ?, account_id = ? WHERE id IN (" +
                  marks(params.size() - 2) + ")",
              params);
    }
  }
  return tasks;
}

}  // namespace ztv::api::publishing
