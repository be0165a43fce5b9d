/*
 * Maps social_accounts rows to the API's JSON, seals and opens the credentials stored with them,
 * and inserts or refreshes an account when a connection is stored. data_for merges a newly
 * verified identity into the row's data JSON, and to_json reads that JSON back with defaults.
 * upsert_account picks its target row from replace_id, or else from the (workspace, platform,
 * external_id) triple, then updates that row or inserts a new one.
 */
#include "api/accounts/account_store.h"

#include <array>
#include <map>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/clock.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/json_util.h"
#include "core/limits.h"

namespace ztv::api::accounts_detail {
namespace {

namespace json = boost::json;

// Returns an empty string when the key is missing or holds a non-string, so readers of malformed
// data JSON get blanks instead of a throw.
std::string text_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// A NULL column becomes JSON null instead of a number, e.g. an unassigned brand_id.
json::value nullable_id(const store::Row& row, const char* column) {
  auto v = row.opt_integer(column);
  return v ? json::value(*v) : json::value(nullptr);
}

// Starts from the stored data object, so keys not written here (such as checked_at) survive a
// refresh. last_error is cleared because the account is being stored as connected. provider is
// only written when set, so a credential reconnect keeps an earlier one.
json::object data_for(const Connection& c, const json::object& previous) {
  json::object d = previous;
  const auto& id = c.identity;
  d["handle"] = id.handle;
  d["display_name"] = id.display_name;
  d["avatar_url"] = id.avatar_url;
  d["publishable"] = id.publishable;
  d["last_error"] = "";
  if (!c.provider.empty()) d["provider"] = c.provider;
  return d;
}

}  // namespace

// Exact, case-sensitive comparisons against lower-case ids.
bool has_inbox(const std::string& p) {
  return p == "bluesky" || p == "mastodon" || p == "x" || p == "facebook" || p == "instagram" || p == "threads";
}

bool has_dms(const std::string& p) { return p == "bluesky"; }

// Linear scan over nine ids. Ids such as "x", "linkedin" or "youtube" are absent, so this returns
// false for them.
bool is_credential_network(const std::string& p) {
  static constexpr std::array kNetworks{"bluesky", "mastodon", "nostr",    "discord", "devto",
                                        "reddit",  "facebook", "instagram", "threads"};
  for (const char* n : kNetworks) {
    if (p == n) return true;
  }
  return false;
}

// Unknown ids come back unchanged, e.g. "foo" gives "foo". "twitter" and "x" share the label "X".
std::string network_label(const std::string& p) {
  static const std::map<std::string, std::string> labels{
      {"bluesky", "Bluesky"},     {"mastodon", "Mastodon"},   {"nostr", "Nostr"},
      {"x", "X"},                 {"twitter", "X"},           {"linkedin", "LinkedIn"},
      {"youtube", "YouTube"},     {"discord", "Discord"},     {"devto", "Dev.to"},
      {"reddit", "Reddit"},       {"instagram", "Instagram"}, {"facebook", "Facebook"},
      {"threads", "Threads"},     {"pinterest", "Pinterest"}, {"google_business", "Google Business"},
      {"google_drive", "Google Drive"}, {"tiktok", "TikTok"}};
  auto it = labels.find(p);
  return it == labels.end() ? p : it->second;
}

// Identity fields come from the data JSON and the rest from columns, so the row must carry the
// columns named in kColumns. An empty last_error becomes null, and publishable defaults to true
// when it is absent or not a bool. Capabilities depend on the platform alone.
json::object to_json(const store::Row& row) {
  auto data = core::parse_object(row.text("data"));
  const std::string platform = row.text("platform");
  const std::string last_error = text_of(data, "last_error");
  json::object o;
  o["id"] = row.integer("id");
  o["platform"] = platform;
  o["handle"] = text_of(data, "handle");
  o["display_name"] = text_of(data, "display_name");
  o["avatar_url"] = text_of(data, "avatar_url");
  o["status"] = row.text("status");
  o["last_error"] = last_error.empty() ? json::value(nullptr) : json::value(last_error);
  o["brand_id"] = nullable_id(row, "brand_id");
  o["is_favorite"] = row.boolean("is_favorite");
  auto* pub = data.if_contains("publishable");
  o["publishable"] = pub && pub->is_bool() ? pub->as_bool() : true;
  o["capabilities"] = json::object{{"inbox", has_inbox(platform)}, {"dms", has_dms(platform)}};
  o["created_at"] = row.text("created_at");
  o["updated_at"] = row.text("updated_at");
  return o;
}

// Scoped by workspace as well as id, so an id belonging to another workspace yields nullopt just
// like a missing one.
std::optional<store::Row> find_row(store::Db& db, std::int64_t workspace_id, std::int64_t id) {
  return db.query_one(std::string("SELECT ") + kColumns + " FROM social_accounts WHERE id = ? AND workspace_id = ?",
                      {id, workspace_id});
}

// Every Credentials field, extra included, is written under a fixed key, so open_credentials can
// rebuild the same struct from the sealed text.
std::string seal_credentials(const core::SecretBox& box, const integrations::Credentials& c) {
  json::object o{{"platform", c.platform},         {"handle", c.handle},
                 {"app_password", c.app_password}, {"instance", c.instance},
                 {"access_token", c.access_token}, {"account_ref", c.account_ref},
                 {"refresh_token", c.refresh_token}, {"extra", c.extra}};
  return box.seal(json::serialize(o));
}

// Returns nullopt when the box can't open the text or parse_object yields an empty object. Missing
// fields become empty strings, and an extra that is not an object leaves c.extra at its default.
std::optional<integrations::Credentials> open_credentials(const core::SecretBox& box, const std::string& sealed) {
  auto plain = box.open(sealed);
  if (!plain) return std::nullopt;
  auto o = core::parse_object(*plain);
  if (o.empty()) return std::nullopt;
  integrations::Credentials c;
  c.platform = text_of(o, "platform");
  c.handle = text_of(o, "handle");
  c.app_password = text_of(o, "app_password");
  c.instance = text_of(o, "instance");
  c.access_token = text_of(o, "access_token");
  c.account_ref = text_of(o, "account_ref");
  c.refresh_token = text_of(o, "refresh_token");
  if (auto* e = o.if_contains("extra"); e && e->is_object()) c.extra = e->as_object();
  return c;
}

// Returns the id that was written and whether a row was inserted. It throws a conflict, a
// not_found or a limit error instead of returning when a rule is broken.
Upserted upsert_account(store::Db& db, const core::Services& svc, const Connection& c,
                        std::optional<std::int64_t> replace_id) {
  const auto& id = c.identity;
  const std::string platform = id.credentials.platform;
  const std::string now = svc.clock.now_text();
  // A sign-in's lifetime is kept beside it, so renewals and warnings can find it.
  integrations::Credentials creds = id.credentials;
  std::optional<std::string> expires;
  // expires_in is taken as seconds from now. For example, 3600 read at 12:00 stores 13:00. Zero,
  // negative or non-integer values leave token_expires_at NULL.
  if (auto* e = creds.extra.if_contains("expires_in"); e && e->is_int64() && e->as_int64() > 0) {
    expires = core::iso_time(svc.clock.now() + std::chrono::seconds(e->as_int64()));
  }
  // Dropped before sealing because the absolute expiry now has its own column. A relative lifetime
  // would only mean something at the moment of connecting.
  creds.extra.erase("expires_in");
  const std::string sealed = seal_credentials(svc.secrets, creds);

  // The unique index on (workspace_id, platform, external_id) means this finds at most one row.
  auto same = db.query_one("SELECT id, data FROM social_accounts WHERE workspace_id = ? AND platform = ? AND external_id = ?",
                           {c.workspace_id, platform, id.external_id});
  std::optional<std::int64_t> target = replace_id;
  // Reconnecting account 5 with a profile already stored as account 8 is refused, rather than
  // leaving two rows with one identity.
  if (same && replace_id && same->integer("id") != *replace_id) {
    conflict("That " + network_label(platform) + " profile is already connected in this workspace as another account.");
  }
  // Without replace_id, an already connected profile is refreshed in place. For that reason the
  // channels limit is only checked on the insert path.
  if (!target && same) target = same->integer("id");

  if (target) {
    auto row = db.query_one("SELECT data, brand_id FROM social_accounts WHERE id = ? AND workspace_id = ?",
                            {*target, c.workspace_id});
    // replace_id may name an account outside this workspace, which is answered as not found.
    if (!row) not_found("Account not found.");
    auto data = data_for(c, core::parse_object(row->text("data")));
    // A brand given in the connection wins; otherwise the stored brand is kept.
    std::optional<std::int64_t> brand = c.brand_id ? c.brand_id : row->opt_integer("brand_id");
    // platform and external_id are rewritten as well, so a reconnect can move the row to a
    // different identity of the same network.
    db.exec("UPDATE social_accounts SET platform = ?, external_id = ?, status = 'connected', credentials = ?, data = ?,"
            " brand_id = ?, token_expires_at = ?, updated_at = ? WHERE id = ?",
            {platform, id.external_id, sealed, core::to_json(data), brand, expires, now, *target});
    return {*target, false};
  }

  // Only new rows count against the channels limit. The check is given the same Db, so it runs
  // within the caller's transaction.
  svc.limits.check(db, "channels", c.workspace_id, c.user_id);
  auto data = data_for(c, {});
  auto new_id = db.insert(
      "INSERT INTO social_accounts (workspace_id, brand_id, platform, external_id, status, is_favorite, credentials, data,"
      " token_expires_at, created_at, updated_at) VALUES (?, ?, ?, ?, 'connected', 0, ?, ?, ?, ?, ?)",
      {c.workspace_id, c.brand_id, platform, id.external_id, sealed, core::to_json(data), expires, now, now});
  // created = true is what lets the routes answer 201 instead of 200.
  return {new_id, true};
}

}  // namespace ztv::api::accounts_detail
