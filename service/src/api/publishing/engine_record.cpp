// The recorder: writes the workers' results in batches (per network `external_url`, the first
// comment's outcome and notes, or `publish_error`), then each finished post's status and its
// `published` / `failed` notification, pushed after the commit.
#include <algorithm>

#include <boost/json/serialize.hpp>

#include "api/accounts/accounts.h"
#include "api/accounts/account_store.h"
#include "api/accounts/tokens.h"
#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/posts/slots.h"
#include "api/publishing/engine_internal.h"
#include "core/activity.h"
#include "core/alerts.h"
#include "core/clock.h"
#include "core/event_hub.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/notify.h"
#include "core/outbound.h"

namespace ztv::api::publishing {
namespace {

namespace json = boost::json;
using posts::network_label;

// Trims the title and shortens it to 57 characters plus "…" once it runs past 60 characters, so a
// 70-character ASCII title comes back as 58 characters. Characters are counted by UTF-8 lead
// bytes: under 0x80 is 1 byte, under 0xE0 is 2, under 0xF0 is 3, otherwise 4. An empty title
// becomes "Your post", and anything else is wrapped in curly quotes.
std::string quote(std::string title) {
  title = core::trim(title);
  if (core::utf8_length(title) > 60) {
    std::size_t cut = 0, chars = 0;
    while (cut < title.size() && chars < 57) {
      auto c = static_cast<unsigned char>(title[cut]);
      cut += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++chars;
    }
    // A cut worked out from a lead byte can run past the end of the string, so it is capped at the
    // string's size.
    title = title.substr(0, std::min(cut, title.size())) + "…";
  }
  return title.empty() ? "Your post" : "“" + title + "”";
}

// Joins the network labels as a sentence: {a, b, c} gives "A, B and C", a single entry gives just
// its label, and an empty list gives "".
std::string join_labels(const std::vector<std::string>& platforms) {
  std::string out;
  for (std::size_t i = 0; i < platforms.size(); ++i) {
    if (i) out += i + 1 == platforms.size() ? " and " : ", ";
    out += network_label(platforms[i]);
  }
  return out;
}



}  // namespace

// ---------------------------------------------------------------------------------------------
// Recorder

void PublishEngine::recorder_loop() {
  while (true) {
    std::vector<Result> batch;
    {
      std::unique_lock lock(mutex_);
      // Wakes for new results, or at shutdown once no worker is still running. It returns only
      // when nothing is left to write, so results pushed by the last workers are still recorded.
      recorder_cv_.wait(lock, [&] { return !results_.empty() || (stopping_ && in_flight_ == 0); });
      if (results_.empty()) return;
      // The swap takes every pending result at once under the lock, so workers can keep pushing
      // results while the database write runs.
      batch.swap(results_);
    }
    std::vector<std::pair<std::int64_t, std::string>> events;
    std::vector<PostOutcome> outcomes;
    for (int attempt = 0;; ++attempt) {
      // A failed attempt rolls its transaction back, so any events and outcomes it collected are
      // discarded before the next try.
      events.clear();
      outcomes.clear();
      try {
        svc_.store.in_transaction([&](store::Transaction& tx) {
          const auto now = svc_.clock.now_text();
          std::map<std::int64_t, int> finished_per_post;
          // Successes go in one statement per chunk; failures, rarer, one by one with their account.
          std::vector<const Result*> ok;
          for (const auto& r : batch) {
            if (r.ok) ok.push_back(&r);
          }
          // Each chunk of successes is one UPDATE. The first parameter is `now`, for the
          // `published_at = ?` that comes before the VALUES list, followed by 4 parameters per
          // row. Three successes give three "(?, ?, ?, ?)" groups and 13 parameters.
          for (std::size_t i = 0; i < ok.size(); i += kChunk) {
            store::Params params{now};
            std::string values;
            for (std::size_t k = i; k < std::min(ok.size(), i + kChunk); ++k) {
              values += values.empty() ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
              params.emplace_back(ok[k]->variant_id);
              params.emplace_back(ok[k]->url);
              params.emplace_back(ok[k]->external_id);
              params.emplace_back(json::serialize(ok[k]->outcome));
            }
            // The state = 'sending' guard means a variant that already left the sending state
            // keeps what it has.
            tx.exec("UPDATE post_variants SET state = 'published', external_url = v.column2, external_id = v.column3,"
                    " outcome = v.column4, progress = '', publish_error = '', published_at = ? FROM (VALUES " + values +
                        ") AS v WHERE post_variants.id = CAST(v.column1 AS BIGINT) AND post_variants.state = 'sending'",
                    params);
          }
          for (const auto& r : batch) {
            if (r.ok) {
              // written above
            } else {
              tx.exec("UPDATE post_variants SET state = 'failed', publish_error = ?, progress = '' WHERE id = ? AND state = 'sending'",
                      {r.error, r.variant_id});
              // An account alert is raised only when the failure names both an account and an
              // account error; an empty return from record_account_failure adds no event.
              if (r.account_error && r.account_id) {
                // The account stopped working: its own alert, beside the post's.
                if (auto lost = record_account_failure(tx, svc_, r.workspace_id, *r.account_id, *r.account_error))
                  events.emplace_back(r.workspace_id, lost->notification.event_data);
              }
            }
            // Both successes and failures count toward their post's finished networks.
            ++finished_per_post[r.post_id];
          }
          std::vector<std::int64_t> completed;
          {
            std::lock_guard lock(mutex_);
            // A post is complete when this batch's count brings its remaining networks to zero or
            // below. `remaining` itself is lowered only after the transaction, so a retried
            // attempt sees the same numbers.
            for (const auto& [post, n] : finished_per_post) {
              auto it = progress_.find(post);
              if (it != progress_.end() && it->second.remaining - n <= 0) completed.push_back(post);
            }
          }
          // Runs inside the same transaction, so variant rows and post statuses commit or roll
          // back together.
          finalize_posts(tx, completed, events, outcomes);
        });
        break;
      } catch (const std::exception& e) {
        core::log_error(std::string("publishing: could not record results: ") + e.what());
        // Gives up after 21 failed attempts. Each result gets a bare claimed outcome with no
        // status or networks, which lets settle drop the post's progress and release anyone
        // waiting on it.
        if (attempt >= 20) {
          // The claims expire and a later run reports these networks; nobody waits for them now.
          outcomes.clear();
          events.clear();
          for (const auto& r : batch) outcomes.push_back(PostOutcome{r.post_id, true, true, {}, {}});
          break;
        }
        // Linear backoff of 100, 200 … 2000 ms, about 21 seconds in all before giving up.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * (attempt + 1)));
      }
    }
    {
      std::lock_guard lock(mutex_);
      // The counts are recomputed here because the transaction's local map is gone; this runs
      // after a commit or after giving up.
      std::map<std::int64_t, int> finished_per_post;
      for (const auto& r : batch) ++finished_per_post[r.post_id];
      for (const auto& [post, n] : finished_per_post) {
        auto it = progress_.find(post);
        if (it != progress_.end()) it->second.remaining -= n;
      }
    }
    // Called outside the lock: it takes the lock itself and then pushes events.
    settle(outcomes, events);
    scheduler_cv_.notify_one();
  }
}

void PublishEngine::finalize_posts(store::Db& db, const std::vector<std::int64_t>& post_ids,
                                   std::vector<std::pair<std::int64_t, std::string>>& events,
                                   std::vector<PostOutcome>& outcomes) {
  // Workspace settings, each loaded once per call and shared by every alert for that workspace.
  std::map<std::int64_t, json::object> settings;
  const auto now = svc_.clock.now_text();
  // The posts and their network versions, read a chunk at a time.
  std::map<std::int64_t, store::Row> post_rows;
  std::map<std::int64_t, std::vector<store::Row>> variant_rows;
  for (std::size_t i = 0; i < post_ids.size(); i += kChunk) {
    store::Params ids;
    for (std::size_t k = i; k < std::min(post_ids.size(), i + kChunk); ++k) ids.emplace_back(post_ids[k]);
    for (auto& r : db.query("SELECT id, workspace_id, status, created_by, data FROM posts WHERE id IN (" + marks(ids.size()) + ")", ids))
      post_rows.emplace(r.integer("id"), std::move(r));
    // Ordering by position and then id makes the first error reported the one from the earliest
    // network in the post's own order.
    for (auto& r : db.query("SELECT post_id, id, platform, state, external_url, publish_error FROM post_variants"
                            " WHERE post_id IN (" + marks(ids.size()) + ") ORDER BY post_id, position, id",
                            ids))
      variant_rows[r.integer("post_id")].push_back(std::move(r));
  }
  // Posts that end with the same status (and whether any network has them) are updated together.
  std::map<std::pair<std::string, bool>, std::vector<std::int64_t>> updates;
  for (auto post_id : post_ids) {
    auto found = post_rows.find(post_id);
    // A post whose row is gone gets the status "deleted", and no update or notification.
    const store::Row* post = found == post_rows.end() ? nullptr : &found->second;
    Progress prog;
    {
      std::lock_guard lock(mutex_);
      // A copy taken under the lock; a post with no progress entry keeps a default-constructed
      // Progress.
      if (auto it = progress_.find(post_id); it != progress_.end()) prog = it->second;
    }
    PostOutcome outcome;
    outcome.post_id = post_id;
    outcome.claimed = true;
    if (!post) {
      outcome.status = "deleted";
    } else {
      const auto ws = post->integer("workspace_id");
      std::vector<std::string> ok, failed;
      std::string first_error;
      bool pending = false;
      for (const auto& v : variant_rows[post_id]) {
        auto state = v.text("state");
        // The third field shows whether this run attempted the variant, judged by the post's
        // `attempted` set.
        NetworkOutcome n{v.text("platform"), state == "published", prog.attempted.contains(v.integer("id")),
                         v.text("external_url"), v.text("publish_error")};
        if (state == "published") ok.push_back(n.platform);
        else if (state == "failed") {
          failed.push_back(n.platform);
          if (first_error.empty()) first_error = network_label(n.platform) + ": " + n.error;
        } else pending = true;
        outcome.networks.push_back(std::move(n));
      }
      std::string status = post->text("status");
      // Any failed network makes the post failed. It is published only when nothing is pending and
      // at least one network has it. Otherwise it keeps its current status: 2 published and 1
      // sending leaves it unchanged.
      if (!failed.empty()) status = "failed";
      else if (!pending && !ok.empty()) status = "published";
      outcome.status = status;
      // Grouped by final status and by whether any network has the post; the flag decides whether
      // published_at is set.
      updates[{status, !ok.empty()}].push_back(post_id);

      // Notifications, webhooks and activity are written only for a post whose progress is marked
      // changed and that ended published or failed.
      if (prog.changed && (status == "published" || status == "failed")) {
        if (!settings.contains(ws)) settings[ws] = posts::workspace_settings(db, ws);
        auto data = core::parse_object(post->text("data"));
        const auto name = quote(text_of(data, "concept"));
        core::Alert alert;
        auto& n = alert.note;
        n.entity_type = "post";
        n.entity_id = post_id;
        if (status == "published") {
          alert.key = "published_confirmations";
          alert.section = "published";
          n.kind = "published";
          n.title = "Post published";
          n.body = name + " is live on " + join_labels(ok) + ".";
        } else {
          alert.key = "post_failures";
          alert.section = "failed";
          n.kind = "failed";
          // "Partly published" when at least one network took the post before another failed.
          n.title = ok.empty() ? "Post failed" : "Post partly published";
          n.body = ok.empty() ? name + " couldn't be published. " + first_error
                              : name + " is live on " + join_labels(ok) + " but failed on " + join_labels(failed) +
                                    ". " + first_error;
        }
        auto raised = core::raise_alert(svc_, db, ws, alert, &settings[ws]);
        // Only the event data is kept here; settle pushes it to the workspace after the commit.
        events.emplace_back(ws, raised.notification.event_data);
        json::array networks;
        for (const auto& net : outcome.networks) {
          networks.push_back({{"platform", net.platform}, {"ok", net.ok}, {"url", net.url}, {"error", net.error}});
        }
        core::queue_webhook_event(db, svc_, ws, status == "published" ? "post.published" : "post.failed",
                                  {{"post_id", post_id}, {"status", status}, {"concept", text_of(data, "concept")},
                                   {"networks", networks}});
        // Activity is logged only when at least one network has the post.
        if (!ok.empty()) {
          core::record_activity(db, svc_, ws, post->opt_integer("created_by"), "post.publish",
                                text_of(data, "concept").empty() ? "a post" : text_of(data, "concept"));
        }
      }
    }
    outcomes.push_back(std::move(outcome));
  }
  for (const auto& [key, ids] : updates) {
    for (std::size_t i = 0; i < ids.size(); i += kChunk) {
      // The parameters follow the placeholders: status, the any-published flag, now for
      // published_at, now for updated_at, this engine's id for claimed_by, then the post ids. That
      // is why marks gets size - 5. published_at is set only once, and only rows still claimed by
      // this engine are changed and released.
      store::Params params{key.first, key.second ? 1 : 0, now, now, id_};
      for (std::size_t k = i; k < std::min(ids.size(), i + kChunk); ++k) params.emplace_back(ids[k]);
      db.exec("UPDATE posts SET status = ?, published_at = CASE WHEN ? = 1 AND published_at IS NULL THEN ? ELSE"
              " published_at END, claimed_by = NULL, claim_expires_at = NULL, updated_at = ? WHERE claimed_by = ? AND id IN (" +
                  marks(params.size() - 5) + ")",
              params);
    }
  }
}

void PublishEngine::settle(std::vector<PostOutcome>& outcomes,
                           const std::vector<std::pair<std::int64_t, std::string>>& events) {
  {
    std::lock_guard lock(mutex_);
    for (auto& o : outcomes) {
      // The post's progress is dropped in every case; the outcome is kept only when someone waits
      // for that post. Duplicate post ids simply overwrite the kept outcome.
      progress_.erase(o.post_id);
      if (waited_.contains(o.post_id)) finished_[o.post_id] = std::move(o);
    }
  }
  // Pushed only here, after the transaction has finished, so clients never see a notification for
  // a write that rolled back.
  for (const auto& [ws, data] : events) svc_.hub.publish_to_workspace(ws, "notification", data);
  // Deliveries are woken only when there is at least one new notification.
  if (!events.empty()) core::wake_deliveries(svc_);
  done_cv_.notify_all();
}

}  // namespace ztv::api::publishing
