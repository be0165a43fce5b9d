/*
 * Builds a brand's PDF report and runs its e-mail schedule. render_report gathers the brand row,
 * its profile, pillars, connected accounts and post figures into an integrations::BrandReport and
 * hands it to the renderer. GET report.pdf returns that PDF, and GET/PUT report-schedule read and
 * write one brand_report_schedules row per brand. A Ticker started at route registration calls
 * send_due_brand_reports, which picks rows whose next_send_at has passed and moves next_send_at
 * forward with a conditional update before sending. It then mails the PDF to each recipient and
 * records the outcome; schedule times are ISO text from core::iso_time.
 */
#include "api/brands/reports.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <mutex>

#include <boost/json/object.hpp>

#include "api/accounts/account_store.h"
#include "api/brands/brand_content.h"
#include "api/brands/brand_record.h"
#include "core/ticker.h"
#include "core/auth.h"
#include "core/brand_access.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/mail.h"
#include "integrations/brand_report.h"

namespace ztv::api {
namespace brands_detail {
namespace {

namespace json = boost::json;
using namespace std::chrono;

// Returns an empty string when the key is absent or not a string, so callers treat missing and
// wrong-typed values alike.
std::string text_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Keeps only the string elements; a missing key, a non-array value or non-string items give fewer
// or no entries rather than an error.
std::vector<std::string> list_of(const json::object& o, const char* key) {
  std::vector<std::string> out;
  if (auto* v = o.if_contains(key); v && v->is_array()) {
    for (const auto& e : v->as_array()) {
      if (e.is_string()) out.emplace_back(e.as_string());
    }
  }
  return out;
}

// Formats in UTC as day, short month name and year. %e pads a single-digit day with a space (5
// becomes " 5"), which the last line strips so a label never starts with a blank.
std::string day_label(core::TimePoint t) {
  std::time_t tt = system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%e %b %Y", &tm);
  std::string s = buf;
  return s.front() == ' ' ? s.substr(1) : s;
}

// Capitalises only the first character and turns underscores into spaces, so "pending_approval"
// becomes "Pending approval"; other letters keep their case.
std::string title_case(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  for (auto& c : s) {
    if (c == '_') c = ' ';
  }
  return s;
}

}  // namespace

// Builds the download name from the domain, falling back to the name and then to "brand" when the
// cleaned value is empty. Each value keeps letters, digits, dot, dash and underscore, turns a
// space into a dash unless the output is empty or already ends in one, and drops everything else:
// "My Brand!" gives "My-Brand", so the file is "My-Brand-report.pdf".
std::string report_file_name(const std::string& domain, const std::string& name) {
  auto safe = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') out.push_back(static_cast<char>(c));
      else if (c == ' ' && !out.empty() && out.back() != '-') out.push_back('-');
    }
    while (!out.empty() && (out.front() == '.' || out.front() == '-')) out.erase(out.begin());
    // Leading dots and dashes are stripped first so the name cannot start with one; the cut to 80
    // characters comes after that.
    return out.substr(0, 80);
  };
  std::string base = safe(domain);
  if (base.empty()) base = safe(name);
  if (base.empty()) base = "brand";
  return base + "-report.pdf";
}

// Returns a not_found error result instead of throwing when the brand is not in this workspace, so
// the scheduled sender can treat it like any render failure. The window runs back days×24 hours
// from the service clock; 30 days is 720 hours.
integrations::Result<std::string> render_report(store::Db& db, const core::Services& svc, std::int64_t ws,
                                                std::int64_t brand_id, int days) {
  auto row = find_brand(db, ws, brand_id);
  if (!row) return integrations::make_error("not_found", "Brand not found.");
  auto data = core::parse_object(row->text("data"));
  auto profile = profile_json(*row);
  const auto now = svc.clock.now();
  const auto from = now - hours(24 * days);

  integrations::BrandReport r;
  r.brand_name = row->text("name");
  r.domain = row->text("domain");
  // The accent colour is taken only when it is exactly seven characters long; any other value
  // leaves r.accent_color untouched.
  if (auto accent = text_of(data, "accent_color"); accent.size() == 7) r.accent_color = accent;
  r.period_label = "Last " + std::to_string(days) + " days · " + day_label(from) + " – " + day_label(now);
  r.generated_at = day_label(now);
  r.description = text_of(data, "description");
  if (profile.is_object()) {
    const auto& p = profile.as_object();
    r.industry = text_of(p, "industry");
    r.audience = text_of(p, "audience");
    r.tone = text_of(p, "tone");
    r.keywords = list_of(p, "keywords");
  }
  // The pillars column holds a bare JSON array; wrapping it as {"p": …} lets parse_object read it,
  // and an empty column becomes [] so the wrapper stays valid JSON.
  auto pillars = core::parse_object("{\"p\":" + (row->text("pillars").empty() ? "[]" : row->text("pillars")) + "}");
  if (auto* p = pillars.if_contains("p"); p && p->is_array()) {
    for (const auto& e : p->as_array()) {
      if (e.is_object()) r.pillars.emplace_back(text_of(e.as_object(), "name"), text_of(e.as_object(), "description"));
    }
  }
  // Only connected accounts are listed, in id order. An account whose data has no handle shows an
  // empty handle rather than a lone "@".
  for (const auto& a : db.query("SELECT platform, data FROM social_accounts WHERE workspace_id = ? AND brand_id = ?"
                                " AND status = 'connected' ORDER BY id",
                                {ws, brand_id})) {
    auto handle = text_of(core::parse_object(a.text("data")), "handle");
    r.accounts.emplace_back(accounts_detail::network_label(a.text("platform")), handle.empty() ? "" : "@" + handle);
  }
  auto figures = brand_report_figures(db, ws, brand_id, core::iso_time(from), core::iso_time(now), 10);
  std::int64_t total = 0;
  // "Posts created" sums every status in by_status, including ones not among the four rows below,
  // so it can exceed their total.
  for (const auto& [status, n] : figures.by_status) total += n;
  r.totals.emplace_back("Posts created", total);
  // These four rows always appear, with 0 for a status that has no posts in the window, so every
  // report has the same rows.
  for (const char* status : {"published", "scheduled", "pending_approval", "failed"}) {
    auto it = figures.by_status.find(status);
    r.totals.emplace_back(title_case(status), it == figures.by_status.end() ? 0 : it->second);
  }
  for (const auto& [platform, n] : figures.by_platform) r.per_network.emplace_back(accounts_detail::network_label(platform), n);
  for (const auto& p : figures.recent) {
    // A date that does not parse as ISO time is shown as stored rather than dropped.
    auto when = core::parse_iso_time(p.date);
    r.recent_posts.push_back({when ? day_label(*when) : p.date, accounts_detail::network_label(p.platform),
                              title_case(p.status), p.text});
  }
  return integrations::render_brand_report(r);
}

namespace {

using http::Response;

// Any frequency other than "monthly" is treated as weekly and adds 168 hours. Monthly adds one
// calendar month to the UTC day and keeps the time of day. A day the next month lacks is clamped
// to that month's last day, so the 31st moves to the 30th or to the end of February.
core::TimePoint add_period(core::TimePoint t, const std::string& frequency) {
  if (frequency != "monthly") return t + hours(24 * 7);
  auto day = floor<days>(t);
  year_month_day ymd{day};
  auto next = ymd.year() / ymd.month() / ymd.day() + months{1};
  if (!next.ok()) next = next.year() / next.month() / last;
  return sys_days{next} + (t - day);
}

// With no row, answers the same defaults the PUT handler falls back to (disabled, weekly, no
// recipients). Recipients are stored as JSON array text and wrapped as {"r": …} to parse;
// unparseable text gives an empty list. Empty text columns come back as null.
json::object schedule_json(const std::optional<store::Row>& row) {
  if (!row) return json::object{{"enabled", false}, {"frequency", "weekly"}, {"recipients", json::array{}}};
  json::array recipients;
  auto parsed = core::parse_object("{\"r\":" + row->text("recipients") + "}");
  if (auto* r = parsed.if_contains("r"); r && r->is_array()) recipients = r->as_array();
  auto opt = [&](const char* column) {
    auto s = row->text(column);
    return s.empty() ? json::value(nullptr) : json::value(s);
  };
  return json::object{{"enabled", row->boolean("enabled")},   {"frequency", row->text("frequency")},
                      {"recipients", recipients},             {"next_send_at", opt("next_send_at")},
                      {"last_sent_at", opt("last_sent_at")}, {"last_error", opt("last_error")}};
}

// Returns nullopt when no schedule has ever been saved for the brand.
std::optional<store::Row> find_schedule(store::Db& db, std::int64_t ws, std::int64_t brand) {
  return db.query_one(
      "SELECT enabled, frequency, recipients, next_send_at, last_sent_at, last_error FROM brand_report_schedules"
      " WHERE brand_id = ? AND workspace_id = ?",
      {brand, ws});
}

void require_brand(store::Db& db, std::int64_t ws, std::int64_t brand) {
  if (!find_brand(db, ws, brand)) not_found("Brand not found.");
}

// days defaults to 30. from_chars must consume the whole value, and the result must be from 1 to
// 366, so "30x", "-5" and "0" are all refused.
Response get_report(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto id = ctx.id_param("brandId");
  int days = 30;
  if (auto d = ctx.req.query_value("days"); d && !d->empty()) {
    auto [end, ec] = std::from_chars(d->data(), d->data() + d->size(), days);
    if (ec != std::errc() || end != d->data() + d->size() || days < 1 || days > 366) {
      invalid("days", "must be a whole number of days from 1 to 366.");
    }
  }
  // The member's brand access is checked before the store lookup, and both failures give the same
  // message.
  core::require_brand_access(m, id, "Brand not found.");
  auto row = find_brand(ctx.svc.store, m.workspace_id, id);
  if (!row) not_found("Brand not found.");
  auto pdf = render_report(ctx.svc.store, ctx.svc, m.workspace_id, id, days);
  // render_report looks the brand up again; any failure there, including the brand disappearing in
  // between, ends as a 500.
  if (!pdf) fail(500, "Couldn't generate the report. Try again.");
  auto r = Response::text(std::move(pdf.value()), "application/pdf");
  // report_file_name only emits letters, digits, dot, dash and underscore, so its result fits
  // inside the quoted filename parameter.
  r.set_header("Content-Disposition",
               "attachment; filename=\"" + report_file_name(row->text("domain"), row->text("name")) + "\"");
  return r;
}

Response get_schedule(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
  auto id = ctx.id_param("brandId");
  core::require_brand_access(m, id, "Brand not found.");
  require_brand(ctx.svc.store, m.workspace_id, id);
  return Response::json(schedule_json(find_schedule(ctx.svc.store, m.workspace_id, id)));
}

// Changing a schedule needs manager rank, while reading it needs only viewer. Omitted fields fall
// back to disabled and weekly, so a PUT replaces the whole schedule rather than patching it.
Response put_schedule(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::manager);
  auto& svc = ctx.svc;
  auto id = ctx.id_param("brandId");
  auto body = core::JsonBody::parse(ctx);
  const bool enabled = body.optional_boolean("enabled").value_or(false);
  const std::string frequency = body.optional_choice("frequency", {"weekly", "monthly"}).value_or("weekly");
  json::array recipients;
  if (const auto* list = body.optional_array("recipients", 20)) {
    for (const auto& v : *list) {
      // Blank entries are skipped. Every other entry must look like an address, and an exact
      // repeat is kept once; the match is case-sensitive.
      auto address = core::check_text(v, "recipients", {.max = 254, .min = 0});
      if (address.empty()) continue;
      if (!core::looks_like_email(address)) invalid("recipients", "must hold e-mail addresses (\"" + address + "\" is not one).");
      if (std::find(recipients.begin(), recipients.end(), json::value(address)) == recipients.end()) {
        recipients.emplace_back(address);
      }
    }
  }
  // A disabled schedule may have no recipients, so switching it off never needs an address.
  if (enabled && recipients.empty()) invalid("recipients", "must hold at least one e-mail address to send the report to.");

  // The brand check, the read of the old row and the write run in one transaction, so they commit
  // or fail together.
  svc.store.in_transaction([&](store::Transaction& tx) {
    require_brand(tx, m.workspace_id, id);
    auto old = find_schedule(tx, m.workspace_id, id);
    const auto now = svc.clock.now();
    // Left empty when disabled; the sender's query skips rows whose next_send_at is empty.
    std::string next;
    if (enabled) {
      // The first report goes out one period after the schedule is switched on (or changed).
      const bool same = old && old->boolean("enabled") && old->text("frequency") == frequency && !old->text("next_send_at").empty();
      // Keeping the stored time means re-saving the same enabled schedule, for example to edit
      // recipients, does not push the next send back.
      next = same ? old->text("next_send_at") : core::iso_time(add_period(now, frequency));
    }
    if (old) {
      tx.exec("UPDATE brand_report_schedules SET enabled = ?, frequency = ?, recipients = ?, next_send_at = ?,"
              " updated_at = ? WHERE brand_id = ?",
              {enabled, frequency, core::to_json(recipients), next, core::iso_time(now), id});
    } else {
      tx.exec("INSERT INTO brand_report_schedules (brand_id, workspace_id, enabled, frequency, recipients, next_send_at,"
              " last_sent_at, last_error, updated_at) VALUES (?, ?, ?, ?, ?, ?, '', '', ?)",
              {id, m.workspace_id, enabled, frequency, core::to_json(recipients), next, core::iso_time(now)});
    }
  });
  // Re-reads after the transaction so the response shows what was stored, including last_sent_at
  // and last_error, which this PUT leaves as they were.
  return Response::json(schedule_json(find_schedule(svc.store, m.workspace_id, id)));
}


}  // namespace
}  // namespace brands_detail

// Works through due rows, oldest first. Each row is claimed, rendered once, mailed once per
// recipient, then marked sent or set for a retry. The return value counts schedules treated as
// sent, partial deliveries included.
int send_due_brand_reports(core::Services& svc) {
  using namespace brands_detail;
  const auto now = svc.clock.now();
  const std::string now_text = core::iso_time(now);
  auto due = svc.store.query(
      "SELECT brand_id, workspace_id, frequency, recipients, next_send_at FROM brand_report_schedules"
      " WHERE enabled = 1 AND next_send_at <> '' AND next_send_at <= ? ORDER BY next_send_at",
      {now_text});
  int sent = 0;
  for (const auto& s : due) {
    const auto brand = s.integer("brand_id");
    const auto ws = s.integer("workspace_id");
    const std::string frequency = s.text("frequency");
    // A stored time that does not parse counts as now.
    auto when = core::parse_iso_time(s.text("next_send_at")).value_or(now);
    // Steps at least one period and keeps stepping until the time is in the future, so missed
    // periods are skipped rather than sent one by one. A weekly row due exactly 21 days ago steps
    // four times and lands 7 days ahead.
    do when = add_period(when, frequency);
    while (when <= now);
    // Claim it: only the process whose update matched sends this round.
    if (svc.store.exec("UPDATE brand_report_schedules SET next_send_at = ? WHERE brand_id = ? AND next_send_at = ?",
                       {core::iso_time(when), brand, s.text("next_send_at")}) != 1) {
      continue;
    }
    // The claim has already moved next_send_at, so a brand that no longer exists is skipped until
    // its next time.
    auto row = find_brand(svc.store, ws, brand);
    if (!row) continue;
    // The report covers one period: 30 days for monthly and 7 for anything else, matching
    // add_period's choice.
    const int days = frequency == "monthly" ? 30 : 7;
    std::string error;
    int delivered = 0;
    auto pdf = render_report(svc.store, svc, ws, brand, days);
    // A render failure delivers nothing, so it ends in the one-hour retry branch below.
    if (!pdf) {
      error = "The report could not be generated.";
    } else {
      core::MailMessage msg;
      msg.subject = row->text("name") + " — your " + frequency + " brand report";
      msg.text = "Attached is the " + frequency + " report for " + row->text("name") + " (last " + std::to_string(days) +
                 " days).\n\nYou receive it because someone in the workspace scheduled it. A workspace manager can change"
                 " or stop the schedule on the brand's page.\n";
      // One rendered PDF is attached to a single message that is reused for every recipient; only
      // msg.to changes per send.
      msg.attachments.push_back({report_file_name(row->text("domain"), row->text("name")), "application/pdf", pdf.value()});
      auto parsed = core::parse_object("{\"r\":" + s.text("recipients") + "}");
      if (auto* list = parsed.if_contains("r"); list && list->is_array()) {
        for (const auto& to : list->as_array()) {
          if (!to.is_string()) continue;
          msg.to = std::string(to.as_string());
          try {
            svc.mailer.send(msg);
            ++delivered;
          } catch (const core::MailError& e) {
            error = "The report could not be sent to " + msg.to + ".";
            core::log_error(std::string("brand report mail: ") + e.what());
          }
        }
      }
    }
    // An empty or unparseable recipient list also leaves error empty and lands here.
    if (error.empty()) {
      svc.store.exec("UPDATE brand_report_schedules SET last_sent_at = ?, last_error = '' WHERE brand_id = ?",
                     {now_text, brand});
      ++sent;
    } else if (delivered > 0) {
      // Some recipients have it; sending again would give them a second copy.
      svc.store.exec("UPDATE brand_report_schedules SET last_sent_at = ?, last_error = ? WHERE brand_id = ?",
                     {now_text, error, brand});
      ++sent;
    } else {
      // Nobody got it: try again in an hour rather than waiting a whole period.
      svc.store.exec("UPDATE brand_report_schedules SET last_error = ?, next_send_at = ? WHERE brand_id = ?",
                     {error, core::iso_time(now + hours(1)), brand});
    }
  }
  return sent;
}

// The ticker's interval comes from the report-check-seconds setting, 300 seconds when unset. Its
// callback holds svc by reference, so the Services object must outlive the ticker.
void register_brand_report_routes(http::Router& r, core::Services& svc) {
  using namespace brands_detail;
  // Owned by the report routes, so it lives and stops with the service's route table.
  auto timer = std::make_shared<core::Ticker>("brand reports", core::seconds_setting(svc.config, "report-check-seconds", seconds(300)),
                                              [&svc] { (void)send_due_brand_reports(svc); });
  const std::string base = "/api/workspaces/{workspaceId}/brands/{brandId}";
  r.get(base + "/report.pdf", [timer](Context& ctx) { return get_report(ctx); });
  r.get(base + "/report-schedule", get_schedule);
  r.put(base + "/report-schedule", put_schedule);
}

}  // namespace ztv::api
