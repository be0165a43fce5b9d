// Repurpose: one long text or web page rewritten as an X thread, a carousel, a reel script, a
// LinkedIn post and an e-mail, as a background job (it survives reloads and restarts). A web
// address is fetched through the service's guarded client (public addresses only, size and time
// capped) and its visible text used. Only members of the job's workspace can read its state.
#include "api/ai/ai.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>

#include "api/ai/voice.h"
#include "core/auth.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/jobs.h"
#include "core/json_body.h"
#include "core/json_util.h"
#include "core/notify.h"
#include "core/services.h"
#include "integrations/ai_provider.h"
#include "integrations/html_extract.h"
#include "integrations/settings.h"

namespace ztv::api {
namespace {

namespace json = boost::json;
using http::Response;

// The job kind: it registers the worker, tags enqueued jobs, and lets state reject jobs of other
// kinds.
constexpr const char* kJob = "repurpose";
// Byte limits: kMaxSource caps the request's source, kMaxMaterial caps what run sends to the
// model, after cut, and kMaxPage caps a fetched page's response.
constexpr std::size_t kMaxSource = 50000;     // characters of pasted text
constexpr std::size_t kMaxMaterial = 12000;   // characters of source the model reads
constexpr std::size_t kMaxPage = 2 * 1024 * 1024;
// The formats a request may ask for. Its size doubled, 10, also caps the length of the request's
// formats array.
const std::vector<std::string> kFormats = {"thread", "carousel", "reel", "linkedin", "email"};

// Same shape as the struct in ai.cpp but a separate instance, built in register_repurpose_routes
// and shared by the worker and the start route.
struct Outside {
  integrations::IntegrationSettings settings;
  std::unique_ptr<integrations::HttpClient> http;
};

bool is_web_address(const std::string& text) {
  auto lower = core::lower(text.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

json::object str() { return {{"type", "string"}}; }
json::object list_of(json::object item, int min, int max) {
  return {{"type", "array"}, {"items", std::move(item)}, {"minItems", min}, {"maxItems", max}};
}
json::object object_of(std::initializer_list<std::pair<const char*, json::value>> props) {
  json::object p;
  json::array required;
  for (const auto& [k, v] : props) {
    p[k] = v;
    required.emplace_back(k);
  }
  return {{"type", "object"}, {"properties", p}, {"required", required}, {"additionalProperties", false}};
}

// Gives one required property per requested format, with that format's shape. For example,
// ["thread", "email"] requires thread as an array of 3 to 12 strings and email as an object with a
// subject and a body. start lets only names from kFormats through, so every name here gets a
// property.
json::object schema_for(const std::vector<std::string>& formats) {
  json::object props;
  json::array required;
  for (const auto& f : formats) {
    if (f == "thread") props[f] = list_of(str(), 3, 12);
    else if (f == "carousel") props[f] = list_of(object_of({{"title", str()}, {"body", str()}}), 3, 10);
    else if (f == "reel") props[f] = object_of({{"hook", str()}, {"scenes", list_of(str(), 3, 8)}, {"cta", str()}});
    else if (f == "linkedin") props[f] = str();
    else if (f == "email") props[f] = object_of({{"subject", str()}, {"body", str()}});
    required.emplace_back(f);
  }
  return {{"type", "object"}, {"properties", props}, {"required", required}, {"additionalProperties", false}};
}

// Truncates to max bytes without leaving a broken UTF-8 sequence. Trailing continuation bytes
// (10xxxxxx) are dropped, then any lead byte left without its tail. For example, "é" is 0xC3 0xA9;
// if the cut lands right after 0xC3, that byte goes. If the cut lands after 0xA9, the whole "é" is
// dropped as well.
std::string cut(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  text.resize(max);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  return text;
}

// The page's visible text; a readable reason otherwise.
std::string read_page(const Outside& out, const std::string& url) {
  // Follows any redirect, gives up after 15 seconds, and caps the response at kMaxPage bytes. Each
  // failure throws a runtime_error whose message names the address and the cause, and that error
  // ends the job.
  integrations::HttpRequest req;
  req.url = url;
  req.redirects = integrations::RedirectPolicy::any;
  req.timeout = std::chrono::seconds(15);
  req.max_response_bytes = kMaxPage;
  auto r = out.http->send(req);
  if (!r) throw std::runtime_error("Couldn't read " + url + ": " + r.error().message);
  if (!r->success()) throw std::runtime_error("Couldn't read " + url + ": the site answered " + std::to_string(r->status) + ".");
  auto type = r->content_type();
  // Plain text is used as it is, with no minimum length. A missing content type is treated as
  // HTML.
  if (type == "text/plain") return r->body;
  if (!type.empty() && type != "text/html" && type != "application/xhtml+xml")
    throw std::runtime_error("Couldn't read " + url + ": it is not a web page.");
  // Extraction is given the final address after redirects, or the requested one when the client
  // reports none.
  auto facts = integrations::extract_page(r->body, r->final_url.empty() ? url : r->final_url);
  auto text = (facts.title.empty() ? "" : facts.title + "\n\n") + facts.text;
  // A page whose title and text, once trimmed, come to fewer than 20 bytes is rejected.
  if (core::trim(text).size() < 20) throw std::runtime_error("The page at " + url + " has too little text to repurpose.");
  return text;
}

// The job worker, fed the payload that start stored. It fetches the page when the source is an
// address, adds the brand's voice when the brand is still in the job's workspace, and asks the
// provider for every requested format. Any failure is thrown.
json::value run(core::JobContext& job, const Outside& out) {
  auto& svc = job.svc;
  const std::string source(job.payload.at("source").as_string());
  std::vector<std::string> formats;
  for (const auto& f : job.payload.at("formats").as_array()) formats.emplace_back(f.as_string());
  std::string material = is_web_address(source) ? read_page(out, source) : source;
  std::string voice;
  // brand_id is used only as an int64. A brand that find_voice no longer finds in the workspace
  // just means the prompt has no voice.
  if (auto* b = job.payload.if_contains("brand_id"); b && b->is_int64()) {
    if (auto v = ai::find_voice(svc.store, job.workspace_id, b->as_int64()))
      voice = "Write for the brand " + v->name + ".\n" + (v->profile.empty() ? "" : "About the brand and its voice:\n" + v->profile + "\n");
  }
  // The provider is checked again here, as well as in start, because the job runs later than the
  // request that queued it.
  auto ai = integrations::make_ai_provider(out.settings.ai, *out.http);
  if (!ai) throw std::runtime_error(integrations::ai_not_configured().message);
  auto answer = ai->complete(
      {{"system",
        "You repurpose long content for social media. Keep the source's facts and language; never invent claims. "
        "thread: tweets of at most 280 characters each; carousel: short slide titles with one or two sentences; reel: "
        "a spoken hook, scenes and a call to action; linkedin: one post of up to 1300 characters; email: a newsletter "
        "subject and body. Answer only with the JSON asked for."},
       {"user", voice + "Source:\n" + cut(material, kMaxMaterial)}},
      schema_for(formats), "repurpose");
  // A failed provider call, or an answer that is not a JSON object, ends the job with that
  // message.
  if (!answer) throw std::runtime_error(answer.error().message);
  boost::system::error_code ec;
  auto v = json::parse(answer.value(), ec);
  if (ec || !v.is_object()) throw std::runtime_error("The AI provider gave an answer that could not be read. Try again.");
  json::object kept;
  // Keeps only the requested formats from the answer and drops any other keys. The shape of each
  // kept value is taken as the provider returned it.
  for (const auto& f : formats) {
    if (auto* x = v.as_object().if_contains(f)) kept[f] = *x;
  }
  // The notice counts the kept formats: 1 gives "1 format." and 3 gives "3 formats."
  core::notify(svc, job.workspace_id, "ai", "repurpose", "Repurpose is ready",
               "Your content was rewritten into " + std::to_string(kept.size()) + (kept.size() == 1 ? " format." : " formats.") +
                   " Open AI Repurpose to see it.");
  // Stored as {formats: …}, which is the shape state reads back.
  return json::object{{"formats", kept}};
}

// Validates the request and queues the job. The caller must be at least a contributor in the
// workspace, and success is a 202 carrying the job id for polling.
Response start(Context& ctx, const Outside& out) {
  auto body = core::JsonBody::parse(ctx);
  auto ws = body.integer("workspace_id", {.min = 1});
  auto m = core::require_workspace(ctx, ws, core::Rank::contributor);
  auto source = body.text("source", {.max = kMaxSource, .min = 1});
  // Pasted text needs at least 20 UTF-8 characters. An address must be at most 2048 bytes and
  // contain no space, tab or newline.
  if (!is_web_address(source) && core::utf8_length(source) < 20)
    invalid("source", "is too short: paste at least 20 characters or a web address.");
  if (is_web_address(source) && (source.size() > 2048 || source.find_first_of(" \t\n") != std::string::npos))
    invalid("source", "is not a valid web address.");
  auto brand = body.optional_integer("brand_id", {.min = 1});
  // require_brand accepts a brand from any workspace of the caller, so the brand is also matched
  // against the job's workspace. A mismatch answers 404.
  if (brand) {
    auto v = ai::require_brand(ctx, *brand);
    if (v.workspace_id != m.workspace_id) not_found("Brand not found.");
  }
  json::array formats;
  // Duplicates are dropped and first-seen order is kept, so ["reel", "reel", "email"] becomes
  // ["reel", "email"].
  for (const auto& f : body.array("formats", kFormats.size() * 2)) {
    auto name = core::check_text(f, "formats", {.max = 20, .min = 1});
    if (std::find(kFormats.begin(), kFormats.end(), name) == kFormats.end())
      invalid("formats", "may hold only thread, carousel, reel, linkedin and email.");
    if (std::find(formats.begin(), formats.end(), json::value(name)) == formats.end()) formats.emplace_back(name);
  }
  if (formats.empty()) invalid("formats", "must name at least one format.");
  // Fails with a 503 before anything is queued, rather than letting the job fail later.
  if (!integrations::make_ai_provider(out.settings.ai, *out.http)) unavailable(integrations::ai_not_configured().message);
  json::object payload{{"source", source}, {"formats", formats}, {"user_id", m.user_id}};
  if (brand) payload["brand_id"] = *brand;
  // The job is enqueued inside a store transaction, and its id is returned.
  auto id = ctx.svc.store.in_transaction(
      [&](store::Transaction& tx) { return ctx.svc.jobs.enqueue(tx, kJob, m.workspace_id, payload); });
  return Response::json(json::object{{"job_id", id}}, 202);
}

// Polls a job. A jobId that is not a whole positive integer, a missing job, a job of another kind,
// and a job outside the caller's workspaces all get the same 404.
Response state(Context& ctx) {
  core::require_user(ctx);
  const auto text = std::string(ctx.req.param("jobId"));
  std::int64_t id = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || p != text.data() + text.size() || id <= 0) not_found("Repurpose job not found.");
  auto job = ctx.svc.jobs.get(ctx.svc.store, id);
  if (!job || job->kind != kJob) not_found("Repurpose job not found.");
  if (!core::find_membership(ctx.svc.store, job->workspace_id, ctx.user->id)) not_found("Repurpose job not found.");
  // A failed job reports status "error" with the job's error text. Any status other than "done"
  // reads as "pending".
  if (job->status == "failed") return Response::json(json::object{{"status", "error"}, {"error", job->error}});
  if (job->status != "done") return Response::json(json::object{{"status", "pending"}});
  // Falls back to an empty formats object when the stored result lacks the expected shape.
  json::object formats;
  if (job->result.is_object() && job->result.as_object().contains("formats") && job->result.at("formats").is_object())
    formats = job->result.at("formats").as_object();
  return Response::json(json::object{{"status", "done"}, {"formats", formats}});
}

}  // namespace

// Registers the worker under kJob with the shared Outside, the POST that starts a job, and the GET
// that polls it.
void register_repurpose_routes(http::Router& r, core::Services& svc) {
  auto out = std::make_shared<Outside>();
  out->settings = integrations::read_integration_settings([&svc](const std::string& n) { return svc.config.setting(n); },
                                                          svc.config.allow_private_hosts);
  out->http = std::make_unique<integrations::HttpClient>(out->settings.http);
  svc.jobs.define(kJob, [out](core::JobContext& job) { return run(job, *out); });
  r.post("/api/ai/repurpose", [out](Context& ctx) { return start(ctx, *out); });
  r.get("/api/ai/repurpose/{jobId}", state);
}

}  // namespace ztv::api
