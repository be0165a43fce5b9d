// The workers: each takes a task, runs one step of its network's publish (a step that must wait
// for the network goes back to `delayed_` and frees the worker), renews an OAuth sign-in ahead of
// expiry and after one refusal, and once the network has the post sends its first comment.
#include <algorithm>

#include <boost/json/serialize.hpp>

#include "api/accounts/tokens.h"
#include "api/posts/networks.h"
#include "api/posts/post_store.h"
#include "api/publishing/engine_internal.h"
#include "api/publishing/media.h"
#include "core/json_body.h"
#include "core/log.h"
#include "integrations/settings.h"

namespace ztv::api::publishing {
namespace {

namespace json = boost::json;
using posts::network_label;

// Builds what a network receives. An unknown network gets 2200 characters and 4 images, and the
// post type defaults to "feed". A video takes precedence over images. Non-string image entries are
// skipped, images past the network's limit are dropped, and every item carries the same alt text.
integrations::PublishVariant variant_of(const json::object& c, const std::string& platform, const MediaFetcher& media) {
  const auto* rules = posts::find_network(platform);
  integrations::PublishVariant pv;
  pv.text = posts::publish_text(c, platform, rules ? rules->max_chars : 2200);
  pv.post_type = text_of(c, "post_type").empty() ? "feed" : text_of(c, "post_type");
  if (auto* o = c.if_contains("options"); o && o->is_object()) pv.options = o->as_object();
  const std::string alt = text_of(c, "alt_text");
  if (auto v = text_of(c, "video_url"); !v.empty()) {
    pv.media.push_back({media.absolute(v), true, alt});
  } else if (auto* imgs = c.if_contains("images"); imgs && imgs->is_array()) {
    const std::size_t most = rules ? rules->max_images : 4;
    for (const auto& i : imgs->as_array()) {
      if (i.is_string() && pv.media.size() < most) pv.media.push_back({media.absolute(std::string(i.as_string())), false, alt});
    }
  }
  return pv;
}

// result_of reads back the same keys, so a result saved in progress["published"] can be restored
// on a later run.
json::object result_json(const integrations::PublishResult& p) {
  json::array notes;
  for (const auto& n : p.notes) notes.emplace_back(n);
  return {{"id", p.external_id}, {"url", p.url}, {"ref", p.ref}, {"notes", notes}};
}

integrations::PublishResult result_of(const json::object& o) {
  integrations::PublishResult p{text_of(o, "id"), text_of(o, "url"), {}, {}};
  if (auto* r = o.if_contains("ref"); r && r->is_object()) p.ref = r->as_object();
  if (auto* n = o.if_contains("notes"); n && n->is_array()) {
    for (const auto& x : n->as_array()) {
      if (x.is_string()) p.notes.emplace_back(x.as_string());
    }
  }
  return p;
}

}  // namespace

// The caller holds mutex_. Tasks whose time has come go to the front of the queue, ahead of tasks
// that have never run.
void PublishEngine::release_due_locked(Clock::time_point now) {
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    queue_.push_front(std::move(delayed_.begin()->second));
    delayed_.erase(delayed_.begin());
  }
}

void PublishEngine::worker_loop() {
  while (true) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      std::deque<Task>::iterator it;
      for (;;) {
        if (stopping_) return;
        release_due_locked(Clock::now());
        // Takes the first task whose host is under the per-host limit; tasks for busy hosts stay
        // where they are.
        it = std::find_if(queue_.begin(), queue_.end(),
                          [&](const Task& t) { return host_in_flight_[t.host] < options_.per_host; });
        if (it != queue_.end()) break;
        // With no delayed tasks it waits for a notify; otherwise it wakes in time for the earliest
        // deadline.
        if (delayed_.empty()) {
          worker_cv_.wait(lock);
        } else {
          // A copy: wait_until reads the deadline again after waking, when another worker may
          // already have taken that task out of the map.
          const auto next = delayed_.begin()->first;
          worker_cv_.wait_until(lock, next);
        }
      }
      task = std::move(*it);
      queue_.erase(it);
      // Counted under the lock, so the recorder's in_flight_ == 0 test at shutdown cannot miss a
      // running task.
      ++in_flight_;
      ++host_in_flight_[task.host];
    }
    Result r;
    try {
      r = run_task(task);
    } catch (const std::exception& e) {
      core::log_error(std::string("publishing: ") + e.what());
      r = Result{task.post_id, task.variant_id, task.workspace_id, task.account_id, false, {}, {},
                 "Something went wrong while publishing to " + network_label(task.platform) + ". Retry in a moment.", {}, {},
                 false, {}};
    }
    {
      std::lock_guard lock(mutex_);
      --in_flight_;
      --host_in_flight_[task.host];
      if (r.waiting) {
        // A task that must wait goes back with its progress and is not recorded yet.
        delayed_.emplace(Clock::now() + r.wait, std::move(task));
      } else {
        results_.push_back(std::move(r));
      }
      // Room for more work: let the scheduler claim the next due posts before the queue runs dry.
      if (static_cast<int>(queue_.size()) + in_flight_ <= options_.concurrency * 2) wake_ = true;
    }
    recorder_cv_.notify_one();
    worker_cv_.notify_all();
    scheduler_cv_.notify_one();
  }
}

PublishEngine::Result PublishEngine::run_task(Task& t) {
  Result r{t.post_id, t.variant_id, t.workspace_id, t.account_id, false, {}, {}, {}, {}, {}, false, {}};
  // A problem found before sending fails the variant without contacting the network.
  if (!t.problem.empty()) {
    r.error = t.problem;
    return r;
  }
  auto adapter = integrations::make_network_adapter(t.platform, *http_, settings_->networks);
  if (!adapter || !t.credentials || !t.account_id) {
    r.error = "Zentrova can't publish to " + network_label(t.platform) + " yet.";
    return r;
  }
  const auto* rules = posts::find_network(t.platform);
  const auto pv = variant_of(t.content, t.platform, *media_);
  // Progress is written only while the variant is still sending.
  auto save = [&] {
    svc_.store.exec("UPDATE post_variants SET progress = ? WHERE id = ? AND state = 'sending'",
                    {json::serialize(t.progress), t.variant_id});
  };
  // OAuth sign-ins: renewed ahead of expiry, and once more after the network refused one.
  auto renew = [&](const std::optional<std::string>& refused) -> std::optional<integrations::Error> {
    if (t.provider.empty()) return std::nullopt;
    auto fresh = tokens_->fresh(t.workspace_id, *t.account_id, *t.credentials, refused);
    if (!fresh) return fresh.error();
    t.credentials = std::move(fresh.value());
    return std::nullopt;
  };
  auto refused_once = [&](const integrations::Error& e) {
    // Renews at most once per task and only for auth_expired; it returns true only when the
    // renewal worked.
    if (e.code != "auth_expired" || t.provider.empty() || t.refreshed) return false;
    t.refreshed = true;
    return !renew(t.credentials->access_token).has_value();
  };
  // A sign-in that can't be renewed fails the variant as an account error.
  if (auto e = renew(std::nullopt)) {
    r.error = e->message;
    r.account_error = *e;
    return r;
  }

  integrations::PublishResult published;
  // Progress already holding a published result means the network has the post, so only the first
  // comment remains.
  if (auto* p = t.progress.if_contains("published"); p && p->is_object()) {
    published = result_of(p->as_object());
  } else {
    integrations::PublishCall call{*t.credentials, pv, *media_, t.progress, save};
    // Recovery is tried once; the retry after a refused sign-in always uses publish.
    auto step = t.recover ? adapter->recover(call) : adapter->publish(call);
    t.recover = false;
    if (step.kind == integrations::PublishStep::Kind::failed && refused_once(step.error)) {
      integrations::PublishCall again{*t.credentials, pv, *media_, t.progress, save};
      step = adapter->publish(again);
    }
    // A wait is not an error: the worker puts the task back into delayed_ for that long.
    if (step.kind == integrations::PublishStep::Kind::wait) {
      r.waiting = true;
      r.wait = step.wait;
      return r;
    }
    if (step.kind == integrations::PublishStep::Kind::failed) {
      // An "unknown" error gets the interrupted message and is not reported as an account failure.
      if (step.error.code == "unknown") {
        r.error = interrupted_error(t.platform);
      } else {
        r.error = step.error.message;
        r.account_error = step.error;
      }
      return r;
    }
    published = std::move(step.result);
    // The network has the post now: nothing below may send it again.
    t.progress["published"] = result_json(published);
    save();
  }

  json::object outcome{{"ref", published.ref}, {"notes", result_json(published).at("notes")}};
  // A comment that is empty after trimming is skipped, and the outcome then has no "comment"
  // entry.
  const std::string comment = core::trim(text_of(t.content, "first_comment"));
  if (!comment.empty()) {
    const std::string label = network_label(t.platform);
    json::object c;
    // A network with a comment length of 0 takes no first comment.
    if (rules && rules->comment_chars == 0) {
      c = {{"status", "not_supported"}, {"error", label + " doesn't take first comments from Zentrova, so it was left out."}};
    } else if (t.progress.contains("comment_sent")) {
      c = {{"status", "failed"},
           {"error", "Publishing stopped while the first comment was being sent. Check " + label + " and add it by hand if it's missing."}};
    } else {
      // The flag is saved before sending, so a stop mid-send can never lead to a duplicate
      // comment.
      t.progress["comment_sent"] = true;
      save();
      const std::string text = rules ? posts::cut_text(comment, rules->comment_chars) : comment;
      auto posted = adapter->comment(*t.credentials, published, text);
      if (!posted && refused_once(posted.error())) posted = adapter->comment(*t.credentials, published, text);
      if (posted) {
        c = {{"status", "posted"}, {"id", posted->external_id}, {"url", posted->url}};
      } else {
        c = {{"status", "failed"}, {"error", "The first comment didn't go out: " + posted.error().message}};
      }
    }
    outcome["comment"] = c;
  }
  // The variant counts as published whatever happened to the comment; the comment's result lives
  // only in the outcome.
  r.ok = true;
  r.url = published.url;
  r.external_id = published.external_id;
  r.outcome = std::move(outcome);
  return r;
}

}  // namespace ztv::api::publishing
