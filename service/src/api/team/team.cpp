/*
 * Handles a workspace's team routes: listing members, inviting, changing roles, removing members,
 * per-brand access, password help and the activity log. Each handler first calls require_workspace
 * with a minimum rank. Each change to another member then re-reads that member through
 * require_target inside the same transaction as the write, so the checks and the change see the
 * same rows. Brand access lives as a brand_ids array in the member row's JSON data column. Mail
 * goes out only after the transaction commits, and a mail failure is only logged.
 */
#include "api/team/team.h"

#include <algorithm>
#include <chrono>

#include "core/activity.h"
#include "core/auth.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/limits.h"
#include "core/log.h"
#include "core/mail.h"
#include "core/outbound.h"
#include "core/services.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using core::JsonBody;
using core::Rank;
using http::Response;
using namespace std::chrono_literals;

// The invitation link lasts seven days, which matches the "expires in 7 days" wording in the
// invitation mail; links made by reset_password last one hour.
constexpr auto kInviteLifetime = std::chrono::hours(24 * 7);
constexpr auto kResetLifetime = 1h;
// "owner" is not in this list, so it can never be granted through read_role; ownership comes only
// from workspaces.owner_id.
const std::vector<std::string> kGivableRoles{"admin", "manager", "publisher", "editor", "contributor", "viewer"};

// One member as this file sees it: rank is the owner rank when the user owns the workspace, else
// the rank of the stored role, and brand_ids comes from the member row's JSON data.
struct Member {
  std::int64_t user_id = 0;
  std::string name, email, role;
  int rank = 0;
  bool owner = false;
  std::vector<std::int64_t> brand_ids;
};

// Returns nullopt when the user is not a member of this workspace, which callers turn into a 404.
std::optional<Member> find_member(store::Db& db, std::int64_t ws, std::int64_t user_id) {
  auto row = db.query_one(
      "SELECT m.user_id, m.role, m.data, u.name, u.email, w.owner_id FROM members m JOIN users u ON u.id = m.user_id"
      " JOIN workspaces w ON w.id = m.workspace_id WHERE m.workspace_id = ? AND m.user_id = ?",
      {ws, user_id});
  if (!row) return std::nullopt;
  Member m{row->integer("user_id"), row->text("name"), row->text("email"), row->text("role"), 0, false, {}};
  // Ownership is decided by comparing with workspaces.owner_id, not by the role column, so the
  // owner outranks whatever role is stored for them.
  m.owner = row->integer("owner_id") == m.user_id;
  m.rank = m.owner ? Rank::owner : core::role_rank(m.role);
  auto data = core::parse_object(row->text("data"));
  // A missing or non-array brand_ids gives an empty list, and non-integer entries are skipped
  // rather than rejected.
  if (auto* ids = data.if_contains("brand_ids"); ids && ids->is_array()) {
    for (const auto& v : ids->as_array()) {
      if (v.is_int64()) m.brand_ids.push_back(v.as_int64());
    }
  }
  return m;
}

// Falls back to the e-mail address when the member has no name, for activity entries.
std::string display_name(const Member& m) { return m.name.empty() ? m.email : m.name; }

// The checks every change to another member goes through.
Member require_target(store::Db& db, const core::Membership& caller, std::int64_t user_id) {
  // Checked in order: an unknown member gives 404, then the owner gives 403, then a higher rank
  // gives 403. An equal rank passes, so a manager may change another manager.
  auto target = find_member(db, caller.workspace_id, user_id);
  if (!target) not_found("Member not found.");
  if (target->owner) forbidden("The workspace owner can't be changed or removed.");
  if (target->rank > caller.rank) forbidden("You can't change a member whose role is above yours.");
  return *target;
}

// Lowercases first, so "Editor" is accepted as "editor". A caller may grant their own rank but
// nothing above it.
std::string read_role(const JsonBody& body, const core::Membership& caller) {
  auto role = core::lower(body.text("role", {.max = 40, .min = 1}));
  if (std::find(kGivableRoles.begin(), kGivableRoles.end(), role) == kGivableRoles.end()) {
    invalid("role", "must be one of: manager, publisher, contributor (or admin, editor, viewer).");
  }
  if (core::role_rank(role) > caller.rank) forbidden("You can't give a role above your own.");
  return role;
}

// Text before the first space, or the whole name when it has none; for example, "Ana Lopez" gives
// "Ana".
std::string first_name(const std::string& name) {
  auto sp = name.find(' ');
  return sp == std::string::npos ? name : name.substr(0, sp);
}

// Only MailError is caught and logged; any other exception still reaches the caller.
void send_mail_quietly(core::Services& svc, const core::MailMessage& m, const char* what) {
  try {
    svc.mailer.send(m);
  } catch (const core::MailError& e) {
    core::log_error(std::string(what) + " not sent: " + e.what());
  }
}

// Stores only the SHA-256 of the token, so the plain token exists only in the returned link. The
// row is written through the caller's db, so inside a transaction it commits or rolls back with
// it.
std::string new_reset_link(store::Db& db, const core::Services& svc, std::int64_t user_id,
                           std::chrono::seconds lifetime) {
  auto token = core::random_token();
  auto now = svc.clock.now();
  db.insert("INSERT INTO password_resets (user_id, token_hash, created_at, expires_at) VALUES (?, ?, ?, ?)",
            {user_id, core::sha256_hex(token), core::iso_time(now), core::iso_time(now + lifetime)});
  return svc.config.origin() + "/reset-password?token=" + token;
}

// Runs one find_member query per member row; a row that disappears between the two queries is
// skipped. Members are ordered by join time, then by id.
Response list_members(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  json::array out;
  for (const auto& row : ctx.svc.store.query(
           "SELECT m.user_id FROM members m WHERE m.workspace_id = ? ORDER BY m.created_at, m.user_id", {m.workspace_id})) {
    auto member = find_member(ctx.svc.store, m.workspace_id, row.integer(0));
    if (!member) continue;
    // Manager rank and above, the owner included, count as managing all brands, so their stored
    // brand_ids are not reported. "restricted" is true only for a lower rank with a non-empty
    // list.
    const bool all = member->rank >= Rank::manager;
    json::array ids;
    if (!all) {
      for (auto id : member->brand_ids) ids.emplace_back(id);
    }
    out.push_back({{"id", member->user_id},
                   {"name", member->name},
                   {"email", member->email},
                   {"role", member->owner ? std::string("owner") : member->role},
                   {"is_me", member->user_id == m.user_id},
                   {"is_owner", member->owner},
                   {"manages_all_brands", all},
                   {"restricted", !all && !ids.empty()},
                   {"brand_ids", ids}});
  }
  return Response::json(out);
}

Response invite_member(Context& ctx) {
  auto caller = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto body = JsonBody::parse(ctx);
  auto name = body.text("name", {.max = 120, .min = 1});
  auto email = core::lower(body.text("email", {.max = 254, .min = 1}));
  if (!core::looks_like_email(email)) invalid("email", "must be an e-mail address.");
  auto role = read_role(body, caller);

  struct Outcome {
    std::int64_t user_id = 0;
    bool new_user = false;
    std::string link, workspace, display;
  };
  // Everything runs in one transaction, so a conflict or a throw from the limit check leaves
  // behind no new user, reset row or membership.
  auto out = svc.store.in_transaction([&](store::Transaction& tx) {
    Outcome o;
    o.workspace = tx.query_one("SELECT name FROM workspaces WHERE id = ?", {caller.workspace_id})->text(0);
    auto now = svc.clock.now_text();
    // For an existing account, the stored name is preferred for display, and being already a
    // member of this workspace is a 409. A new account gets an empty password hash and a seven-day
    // set-password link.
    if (auto user = tx.query_one("SELECT id, name FROM users WHERE email = ?", {email})) {
      o.user_id = user->integer("id");
      o.display = user->text("name").empty() ? name : user->text("name");
      if (core::find_membership(tx, caller.workspace_id, o.user_id)) conflict("That person is already a member of this workspace.");
    } else {
      o.new_user = true;
      o.display = name;
      o.user_id = tx.insert(
          "INSERT INTO users (email, name, password_hash, role, data, created_at, updated_at)"
          " VALUES (?, ?, '', 'member', '{\"invited\":true}', ?, ?)",
          {email, name, now, now});
      o.link = new_reset_link(tx, svc, o.user_id, kInviteLifetime);
    }
    // Runs after the user row is written but inside the transaction, so if it throws, that row and
    // its link are rolled back too.
    svc.limits.check(tx, "team_members", caller.workspace_id, caller.user_id);
    // A newcomer starts with the workspace's past notifications read.
    auto last = tx.scalar("SELECT COALESCE(MAX(id), 0) FROM notifications WHERE workspace_id = ?", {caller.workspace_id});
    // notif_read_upto is set to the highest existing notification id, or 0 when there are none.
    tx.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at, notif_read_upto) VALUES (?, ?, ?, '{}', ?, ?)",
            {caller.workspace_id, o.user_id, role, now, last});
    core::record_activity(tx, svc, caller.workspace_id, caller.user_id, "member.add", o.display);
    core::queue_webhook_event(tx, svc, caller.workspace_id, "member.added",
                              {{"member", json::object{{"id", o.user_id}, {"name", o.display}, {"email", email}, {"role", role}}}});
    return o;
  });
  // Called after commit, so the queued member.added webhook row is already visible.
  core::wake_deliveries(svc);

  core::MailMessage mail;
  mail.to = email;
  // The inviter is named by name, else by e-mail, else as "A teammate" when the context has no
  // user.
  const auto inviter = ctx.user ? (ctx.user->name.empty() ? ctx.user->email : ctx.user->name) : std::string("A teammate");
  // A new account gets the set-password link; an existing one is pointed at the login page.
  if (out.new_user) {
    mail.subject = "You're invited to " + out.workspace + " on Zentrova";
    mail.text = "Hi " + first_name(name) + ",\n\n" + inviter + " invited you to the workspace \"" + out.workspace +
                "\" on Zentrova as " + role + ".\n\nChoose your password to get started:\n\n" + out.link +
                "\n\nThe link works once and expires in 7 days.\n";
  } else {
    mail.subject = "You were added to " + out.workspace + " on Zentrova";
    mail.text = "Hi " + first_name(out.display) + ",\n\n" + inviter + " added you to the workspace \"" + out.workspace +
                "\" on Zentrova as " + role + ". Log in to find it in your workspace list:\n\n" + svc.config.origin() +
                "/login\n";
  }
  // Mail is sent after commit; if sending fails, the member still exists and the response is still
  // 201.
  send_mail_quietly(svc, mail, "invitation");
  return Response::json(json::object{{"id", out.user_id}, {"email", email}, {"role", role}, {"invited", out.new_user}}, 201);
}

// The role is checked against the caller before the transaction, and the target inside it, in the
// same transaction as the update.
Response change_role(Context& ctx) {
  auto caller = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto user_id = ctx.id_param("memberId");
  auto body = JsonBody::parse(ctx);
  auto role = read_role(body, caller);
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto target = require_target(tx, caller, user_id);
    tx.exec("UPDATE members SET role = ? WHERE workspace_id = ? AND user_id = ?", {role, caller.workspace_id, user_id});
    core::record_activity(tx, svc, caller.workspace_id, caller.user_id, "member.role", display_name(target) + " → " + role);
  });
  return Response::no_content();
}

// Only viewer rank is needed, so that members can remove themselves. require_target still applies,
// so the owner can never leave, and a self-removal passes the rank check because the ranks are
// equal.
Response remove_member(Context& ctx) {
  auto caller = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  auto& svc = ctx.svc;
  auto user_id = ctx.id_param("memberId");
  // Anyone but the owner may leave; removing someone else takes a manager.
  if (user_id != caller.user_id && caller.rank < Rank::manager) forbidden();
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto target = require_target(tx, caller, user_id);
    // The member's notification marks for this workspace are deleted along with the membership
    // row.
    tx.exec("DELETE FROM notification_marks WHERE workspace_id = ? AND user_id = ?", {caller.workspace_id, user_id});
    tx.exec("DELETE FROM members WHERE workspace_id = ? AND user_id = ?", {caller.workspace_id, user_id});
    core::record_activity(tx, svc, caller.workspace_id, caller.user_id, "member.remove", display_name(target));
  });
  return Response::no_content();
}

json::array workspace_brands(store::Db& db, std::int64_t ws) {
  json::array out;
  // Brands are ordered by sort_order, then newest id first within the same order.
  for (const auto& b : db.query("SELECT id, name, domain FROM brands WHERE workspace_id = ? ORDER BY sort_order, id DESC", {ws})) {
    out.push_back({{"id", b.integer("id")}, {"name", b.text("name")}, {"domain", b.text("domain")}});
  }
  return out;
}

// Uses find_member rather than require_target, so a manager may read the access of the owner or of
// a higher-ranked member but not change it. The list is empty for manager rank and above.
Response get_access(Context& ctx) {
  auto caller = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto target = find_member(ctx.svc.store, caller.workspace_id, ctx.id_param("memberId"));
  if (!target) not_found("Member not found.");
  json::array ids;
  if (target->rank < Rank::manager) {
    for (auto id : target->brand_ids) ids.emplace_back(id);
  }
  return Response::json(json::object{{"brands", workspace_brands(ctx.svc.store, caller.workspace_id)}, {"brand_ids", ids}});
}

Response put_access(Context& ctx) {
  auto caller = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto user_id = ctx.id_param("memberId");
  auto body = JsonBody::parse(ctx);
  // Sorted and deduplicated before storing; for example, [5, 3, 5] becomes [3, 5]. At most 5000
  // ids are read.
  auto ids = body.id_list("brand_ids", 5000);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  svc.store.in_transaction([&](store::Transaction& tx) {
    auto target = require_target(tx, caller, user_id);
    // A single id from another workspace, or an unknown id, rejects the whole request before
    // anything is written.
    for (auto id : ids) {
      if (!tx.query_one("SELECT 1 FROM brands WHERE id = ? AND workspace_id = ?", {id, caller.workspace_id}))
        invalid("brand_ids", "must list only this workspace's brands.");
    }
    // The row exists because require_target just found it in this transaction. Other keys in data
    // are kept; only brand_ids is replaced, and an empty request stores [].
    auto row = tx.query_one("SELECT data FROM members WHERE workspace_id = ? AND user_id = ?", {caller.workspace_id, user_id});
    auto data = core::parse_object(row->text(0));
    json::array list;
    for (auto id : ids) list.emplace_back(id);
    data["brand_ids"] = list;
    tx.exec("UPDATE members SET data = ? WHERE workspace_id = ? AND user_id = ?",
            {core::to_json(data), caller.workspace_id, user_id});
    core::record_activity(tx, svc, caller.workspace_id, caller.user_id, "member.access", display_name(target));
  });
  return Response::no_content();
}

// A member's password is the key to every workspace they belong to: only someone who manages
// all of those (and ranks at least as high there) may set it or send a link.
void require_manages_everywhere(store::Db& db, std::int64_t caller_id, std::int64_t target_id) {
  // Walks every workspace the target belongs to, this one included. For example, if the target is
  // in A and B and the caller manages only A, then B gives my_rank -1 and the request is refused.
  // Owner ranks come from owner_id, not from the role column.
  for (const auto& w : db.query("SELECT workspace_id, role FROM members WHERE user_id = ?", {target_id})) {
    auto ws = w.integer("workspace_id");
    auto mine = core::find_membership(db, ws, caller_id);
    auto owner = db.scalar("SELECT owner_id FROM workspaces WHERE id = ?", {ws});
    const int target_rank = owner == target_id ? Rank::owner : core::role_rank(w.text("role"));
    const int my_rank = !mine ? -1 : owner == caller_id ? Rank::owner : mine->rank;
    if (my_rank < Rank::manager || my_rank < target_rank) {
      forbidden("This member also belongs to a workspace you don't manage, so only they can change their password.");
    }
  }
}

// The mode is "temp" or "link". A temporary password is validated and hashed before the
// transaction opens; its length is counted in UTF-8 characters, not bytes.
Response reset_password(Context& ctx) {
  auto caller = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::manager);
  auto& svc = ctx.svc;
  auto user_id = ctx.id_param("memberId");
  auto body = JsonBody::parse(ctx);
  auto mode = body.choice("mode", {"temp", "link"});
  std::optional<std::string> hash;
  std::string password;
  if (mode == "temp") {
    password = body.text("password", {.max = 256, .min = 1});
    if (core::utf8_length(password) < 6) invalid("password", "must be at least 6 characters.");
    hash = core::hash_password(password);
  }
  auto link = svc.store.in_transaction([&](store::Transaction& tx) {
    // Both rank checks run inside the transaction that writes the password or the link, so they
    // see the same membership rows.
    auto target = require_target(tx, caller, user_id);
    require_manages_everywhere(tx, caller.user_id, user_id);
    std::string out;
    if (hash) {
      tx.exec("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?", {*hash, svc.clock.now_text(), user_id});
      core::end_user_sessions(tx, user_id);  // whoever held the old password is signed out
    } else {
      // In link mode, a one-hour link is returned to the caller rather than mailed.
      out = new_reset_link(tx, svc, user_id, kResetLifetime);
    }
    core::record_activity(tx, svc, caller.workspace_id, caller.user_id, "member.reset", display_name(target));
    return out;
  });
  // The temporary password is echoed back in plain text in this one response.
  if (hash) return Response::json(json::object{{"temp_password", password}});
  return Response::json(json::object{{"link", link}});
}

Response activity(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), Rank::viewer);
  return Response::json(core::list_activity(ctx.svc.store, m.workspace_id));
}

}  // namespace

// The services argument is unused; handlers reach services through the Context.
void register_team_routes(http::Router& r, core::Services&) {
  const std::string base = "/api/workspaces/{workspaceId}";
  r.get(base + "/members", list_members);
  r.post(base + "/members", invite_member);
  r.patch(base + "/members/{memberId}", change_role);
  r.del(base + "/members/{memberId}", remove_member);
  r.get(base + "/members/{memberId}/access", get_access);
  r.put(base + "/members/{memberId}/access", put_access);
  r.post(base + "/members/{memberId}/reset-password", reset_password);
  r.get(base + "/activity", activity);
}

}  // namespace ztv::api
