/*
 * Builds the core::Alert values for review events: posts waiting for review, a client's decision
 * on the public page, and a note to a post's author. send_review_waiting is the only function here
 * that sends anything; it skips empty batches and hands review_waiting's alert to
 * core::send_alert. The other functions return alerts for the caller to raise and publish, as
 * review.cpp does inside and after its transaction.
 */
#include "api/approvals/notices.h"

#include "core/auth.h"

namespace ztv::api::approvals {

namespace {

// An empty headline becomes "A post"; "Spring sale" becomes the text wrapped in double quotes.
std::string quoted(const std::string& headline) { return headline.empty() ? "A post" : "\"" + headline + "\""; }

}  // namespace

core::Alert review_waiting(std::int64_t count, std::optional<std::int64_t> brand_id, const std::string& by) {
  core::Alert a{.key = "collaboration", .section = "approvals"};
  // A count of 1 reads "1 post waits for review"; a count of 3 reads "3 posts wait for review".
  const std::string what = count == 1 ? "1 post waits" : std::to_string(count) + " posts wait";
  a.note = {.kind = "approval",
            .entity_type = "post",
            .title = what + " for review",
            .body = by + " sent " + (count == 1 ? "a post" : std::to_string(count) + " posts") +
                    " for review. Approve, reject or send them back to the drafts in Approvals."};
  // Only members at publisher rank or above are targeted, scoped by brand_id. A nullopt brand
  // covers several brands or none.
  a.min_rank = core::Rank::publisher;
  a.brand_id = brand_id;
  return a;
}

void send_review_waiting(core::Services& svc, std::int64_t workspace_id, std::int64_t count,
                         std::optional<std::int64_t> brand_id, const std::string& by) {
  // A zero or negative count sends nothing.
  if (count <= 0) return;
  core::send_alert(svc, workspace_id, review_waiting(count, brand_id, by));
}

core::Alert client_decided(std::int64_t post_id, std::optional<std::int64_t> brand_id, const std::string& brand_name,
                           const std::string& headline, const std::string& decision, const std::string& note) {
  core::Alert a{.key = "collaboration", .section = "approvals"};
  // With an empty brand name the text starts with "The client".
  const std::string client = brand_name.empty() ? "The client" : "The client of " + brand_name;
  // Any decision other than "approved" gets the changes wording.
  if (decision == "approved") {
    a.note.title = "Client approved a post";
    a.note.body = client + " approved " + quoted(headline) + ".";
  } else {
    a.note.title = "Client requested changes";
    a.note.body = client + " asked for changes to " + quoted(headline) + ".";
  }
  // A non-empty note is added on its own line after the body.
  if (!note.empty()) a.note.body += "\nNote: " + note;
  a.note.kind = "approval";
  a.note.entity_type = "post";
  a.note.entity_id = post_id;
  a.min_rank = core::Rank::publisher;
  a.brand_id = brand_id;
  return a;
}

std::optional<core::Alert> author_told(std::int64_t author_id, std::int64_t post_id, const std::string& headline,
                                       const std::string& outcome) {
  // An author id of 0 or less means no one to tell, so the result is nullopt.
  if (author_id <= 0) return std::nullopt;
  // "approved" links to the queue and every other outcome starts at the drafts. "rejected" and
  // "changes" then switch the section to approvals.
  core::Alert a{.key = "collaboration", .section = outcome == "approved" ? "queue" : "drafts"};
  a.note = {.kind = "approval", .entity_type = "post", .entity_id = post_id};
  if (outcome == "approved") {
    a.note.title = "Your post was approved";
    a.note.body = quoted(headline) + " was approved.";
  } else if (outcome == "rejected") {
    a.note.title = "Your post was rejected";
    a.note.body = quoted(headline) + " was rejected.";
    a.section = "approvals";
  } else if (outcome == "changes") {
    a.note.title = "Changes requested on your post";
    a.note.body = "The client asked for changes to " + quoted(headline) + ".";
    a.section = "approvals";
  } else {
    a.note.title = "Your post was sent back";
    a.note.body = quoted(headline) + " was sent back to the drafts for changes.";
  }
  // Addressed to the author alone, not by rank.
  a.users = {author_id};
  return a;
}

}  // namespace ztv::api::approvals
