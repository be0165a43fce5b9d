// Google Drive: the connection is a workspace account of the `google_drive` network (made by the
// accounts family's OAuth flow, asking only for the files the user picks); the Picker runs in the
// page with the token answered here, and picked files are imported through Drive API v3.
#include "api/accounts/account_store.h"
#include "api/library/handlers.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/log.h"
#include "core/services.h"

namespace ztv::library {
namespace json = boost::json;
using http::Response;

namespace {

// Finds the workspace's connected Google Drive account and serves the status, picker, import and
// disconnect routes from it. find_drive is the shared lookup: it reads one connected row,
// preferring the brand's own, and opens its stored credentials. A row whose credentials can't be
// opened counts as not connected. Import downloads a picked file with the access token into the
// library; disconnect revokes the token at Google before deleting the row.
struct DriveAccount {
  std::int64_t id = 0;
  std::string email;
  integrations::Credentials credentials;
};

std::optional<DriveAccount> find_drive(Context& ctx, const core::Membership& m) {
  // The brand comes from the query's brand_id and is checked by scoped_brand.
  auto brand = scoped_brand(ctx.svc.store, m, query_id(ctx, "brand_id"));
  std::string sql = std::string("SELECT ") + api::accounts_detail::kColumns +
                    " FROM social_accounts WHERE workspace_id = ? AND platform = 'google_drive' AND status = 'connected'";
  store::Params params{m.workspace_id};
  if (brand) {
    // A brand's own connection first, else one of the whole workspace.
    sql += " AND (brand_id = ? OR brand_id IS NULL) ORDER BY CASE WHEN brand_id IS NULL THEN 1 ELSE 0 END, id DESC";
    params.emplace_back(*brand);
  } else {
    sql += " ORDER BY id DESC";
  }
  auto row = ctx.svc.store.query_one(sql + " LIMIT 1", params);
  if (!row) return std::nullopt;
  // Unreadable credentials make the account look disconnected instead of failing the request.
  auto creds = api::accounts_detail::open_credentials(ctx.svc.secrets, row->text("credentials"));
  if (!creds) return std::nullopt;
  DriveAccount a;
  a.id = row->integer("id");
  a.credentials = *creds;
  auto answer = api::accounts_detail::to_json(*row);
  // The shown address is the first non-empty string among handle, email and display_name; it stays
  // empty if none has one.
  for (const char* key : {"handle", "email", "display_name"}) {
    if (auto* v = answer.if_contains(key); v && v->is_string() && !v->as_string().empty()) {
      a.email = std::string(v->as_string());
      break;
    }
  }
  return a;
}

Response status(Context& ctx) {
  // Viewers may see the status; the other routes need contributor rank.
  auto m = library_member(ctx, core::Rank::viewer);
  auto a = find_drive(ctx, m);
  return Response::json({{"connected", a.has_value()}, {"email", a ? json::value(a->email) : json::value(nullptr)}});
}

Response picker(Context& ctx, Library& lib) {
  auto m = library_member(ctx, core::Rank::contributor);
  auto a = find_drive(ctx, m);
  if (!a) not_found("Connect Google Drive first.");
  return Response::json({{"access_token", a->credentials.access_token},
                         {"api_key", lib.setting("google-picker-api-key")},
                         {"app_id", lib.setting("google-picker-app-id")}});
}

Response import(Context& ctx, Library& lib) {
  auto m = library_member(ctx, core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  auto file_id = body.text("file_id", {.max = 200, .min = 1});
  // Only letters, digits, dash and underscore pass, so the id can't add path segments or query
  // parameters to the URL built below.
  if (file_id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") != std::string::npos) {
    invalid("file_id", "is not a Google Drive file id.");
  }
  NewFile what;
  what.source = "drive";
  what.title = body.optional_text("name", {.max = 200}).value_or("");
  // Drops the last extension, so "trip.photo.jpg" becomes "trip.photo"; ".env" stays whole because
  // the dot must be past position 0.
  if (auto dot = what.title.rfind('.'); dot != std::string::npos && dot > 0) what.title.resize(dot);
  // Checked before Drive is looked up, so a bad brand_id fails even when Drive isn't connected.
  what.brand_id = scoped_brand(ctx.svc.store, m, body.optional_integer("brand_id", {.min = 1}));
  auto a = find_drive(ctx, m);
  if (!a) not_found("Connect Google Drive first.");
  const std::string url = lib.setting("google-drive-api-base", "https://www.googleapis.com") + "/drive/v3/files/" +
                          file_id + "?alt=media&supportsAllDrives=true";
  auto staged = download(lib, url, "file_id", {{"Authorization", "Bearer " + a->credentials.access_token}});
  return Response::json(file_json(add_media(lib, m.workspace_id, std::move(staged), what)), 201);
}

Response disconnect(Context& ctx, Library& lib) {
  auto m = library_member(ctx, core::Rank::contributor);
  auto a = find_drive(ctx, m);
  if (!a) not_found("Google Drive isn't connected.");
  // Revoke first, so the token stops working even if Google is slow to forget the grant.
  integrations::HttpRequest req;
  req.method = "POST";
  req.url = lib.setting("google-revoke-url", "https://oauth2.googleapis.com/revoke");
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // The refresh token is preferred; the access token is used when none was stored.
  req.body = "token=" + http::percent_encode(a->credentials.refresh_token.empty() ? a->credentials.access_token
                                                                                   : a->credentials.refresh_token);
  // A failed revoke is only logged, and a 400 not even that; the account row is deleted either
  // way.
  if (auto r = lib.http->send(req); !r || (!r->success() && r->status != 400)) {
    core::log_error("google drive token revoke failed");
  }
  ctx.svc.store.exec("DELETE FROM social_accounts WHERE workspace_id = ? AND id = ?", {m.workspace_id, a->id});
  return Response::no_content();
}

}  // namespace

void register_drive_routes(http::Router& r, const std::shared_ptr<Library>& lib) {
  r.get("/api/library/drive/status", status);
  r.get("/api/library/drive/picker", [lib](Context& ctx) { return picker(ctx, *lib); });
  r.post("/api/library/drive/import", [lib](Context& ctx) { return import(ctx, *lib); });
  r.del("/api/library/drive/disconnect", [lib](Context& ctx) { return disconnect(ctx, *lib); });
}

}  // namespace ztv::library
