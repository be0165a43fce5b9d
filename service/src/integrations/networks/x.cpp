// X through its v2 API with an OAuth 2.0 user token. Images go up in one request; videos and GIFs
// through the chunked upload (initialize, append, finalize) and are asked about (STATUS) until X
// has processed them; alt text is set with the media metadata call. The media ids are kept in the
// publish state, so a restart posts with them instead of uploading again.
#include <boost/json.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

// Adapter whose publish runs as repeated steps. The publish state's "media" array holds one {id,
// state} object per uploaded item, in attachment order, and the tweet is posted only after every
// entry is ready.
class X final : public NetworkAdapter {
 public:
  // Trailing slashes are stripped because paths starting with "/2/" are appended. poll_ is the
  // shortest wait between status checks, and chunk_ is the size of each append segment.
  X(const HttpClient& http, const NetworkEndpoints& e)
      : http_(http), api_(strip_slash(e.x_api)), web_(strip_slash(e.x_web)), poll_(e.poll_every), chunk_(e.upload_chunk) {}
  std::string platform() const override { return "x"; }

  // Each call does as much as it can: it uploads the missing items, checks any still processing,
  // and posts only when nothing is waiting. It returns failed, later(wait) or done.
  PublishStep publish(PublishCall& call) const override {
    const auto& c = call.credentials;
    const auto& v = call.variant;
    auto& s = call.state;
    // The array is created empty so that its size counts the uploads finished by earlier calls.
    // For example, with two ids stored and five attachments, only items 2 and 3 are uploaded, and
    // the fifth item is never sent.
    if (!s.contains("media")) s["media"] = json::array();
    // Marking the state resumable may add a key, which moves its values: look the list up anew.
    for (std::size_t i = s.at("media").as_array().size(); i < v.media.size() && i < 4; ++i) {
      auto up = upload(call, v.media[i]);
      // A failed upload keeps the ids already stored, so the next attempt starts at this item.
      if (!up) return PublishStep::failed(up.error());
      s.at("media").as_array().push_back(up.value());
      call.resumable();
    }
    auto& media = s.at("media").as_array();
    // Videos still being processed: ask again when X says to, holding nothing meanwhile.
    std::chrono::milliseconds wait{0};
    // Every entry still processing is checked in the same call. wait becomes the longest
    // check_after among those not finished, so one later() covers them all.
    for (auto& m : media) {
      auto& o = m.as_object();
      if (str(o, "state") != "processing") continue;
      auto r = http_.send(bearer_request("GET", api_ + "/2/media/upload?command=STATUS&media_id=" + str(o, "id"), c.access_token));
      // The media flag makes a 403 here report missing media-upload permission.
      if (auto e = mapped(r, true)) return PublishStep::failed(*e);
      auto info = processing(r->body);
      if (info.state == "failed") {
        return PublishStep::failed(make_error("rejected", "X couldn't process the video" + (info.error.empty() ? std::string(".") : ": " + info.error)));
      }
      // An answer with no processing_info gives an empty state, and that is taken as finished.
      if (info.state == "succeeded" || info.state.empty()) {
        o["state"] = "ready";
        call.save();
      } else {
        wait = std::max(wait, info.check_after);
      }
    }
    if (wait.count() > 0) return PublishStep::later(wait);
    // The link is added after a blank line only when it is non-empty and not already in the text.
    // For example, text "Hi" with link L becomes "Hi\n\nL".
    json::object tweet{{"text", v.link.empty() || v.text.find(v.link) != std::string::npos ? v.text : v.text + "\n\n" + v.link}};
    if (!media.empty()) {
      json::array ids;
      for (const auto& m : media) ids.emplace_back(str(m.as_object(), "id"));
      tweet["media"] = json::object{{"media_ids", ids}};
    }
    // Called just before the request that creates the post, after all uploads and status checks.
    call.final_call();
    auto made = post_tweet(c, tweet);
    if (!made) return PublishStep::failed(made.error());
    return PublishStep::done(std::move(made.value()));
  }

  // Replies through the same tweet call, so the reply's URL is built from the handle in the same
  // way.
  Result<PublishResult> comment(const Credentials& c, const PublishResult& parent, const std::string& text) const override {
    return post_tweet(c, json::object{{"text", text}, {"reply", json::object{{"in_reply_to_tweet_id", parent.external_id}}}});
  }

  // A 404 is treated as already deleted, so removing twice succeeds.
  Status remove(const Credentials& c, const PublishResult& published) const override {
    auto r = http_.send(bearer_request("DELETE", api_ + "/2/tweets/" + published.external_id, c.access_token));
    if (r.ok() && r->status == 404) return Done{};
    if (auto e = mapped(r, false)) return *e;
    return Done{};
  }

 private:
  struct Processing {
    std::string state, error;
    std::chrono::milliseconds check_after{0};
  };

  // processing_info is read from under "data" when that is an object, otherwise from the top
  // level. An unparsable body or missing info gives an empty state. While the state is not final,
  // the wait is raised to at least poll_; for example, check_after_secs 1 with poll_ at 5 s waits
  // 5 s.
  Processing processing(const std::string& body) const {
    Processing p;
    auto o = parse_object(body);
    if (!o) return p;
    const json::object* data = o->contains("data") && o->at("data").is_object() ? &o->at("data").as_object() : &*o;
    auto* info = data->if_contains("processing_info");
    if (info == nullptr || !info->is_object()) return p;
    const auto& i = info->as_object();
    p.state = str(i, "state");
    p.error = str_at(i, {"error", "message"});
    if (auto* s = i.if_contains("check_after_secs"); s && s->is_int64()) p.check_after = std::chrono::seconds(s->as_int64());
    if (p.state != "succeeded" && p.state != "failed" && !p.state.empty()) p.check_after = std::max(p.check_after, poll_);
    return p;
  }

  // Images go in one multipart request. Videos, and GIFs even when not marked as video, go through
  // initialize, append and finalize. The result is {id, state}, where state is "processing" only
  // if finalize reports pending or in_progress. Alt text, when present, is set after the upload
  // and its failure fails the item.
  Result<json::object> upload(PublishCall& call, const MediaItem& m) const {
    const auto& c = call.credentials;
    auto bytes = call.media.fetch(m);
    if (!bytes) return bytes.error();
    const bool chunked = m.video || bytes->mime_type == "image/gif";
    std::string id;
    std::string state = "ready";
    if (!chunked) {
      auto req = bearer_request("POST", api_ + "/2/media/upload", c.access_token);
      req.multipart = {{"media", std::move(bytes->data), bytes->filename, bytes->mime_type}, {"media_category", "tweet_image", "", ""}};
      req.timeout = std::chrono::seconds(120);
      auto r = http_.send(req);
      if (auto e = mapped(r, true)) return *e;
      auto o = parse_object(r->body);
      id = o ? str_at(*o, {"data", "id"}) : "";
    } else {
      auto init = bearer_request("POST", api_ + "/2/media/upload/initialize", c.access_token);
      json_body(init, json::object{{"media_type", bytes->mime_type},
                                   {"total_bytes", static_cast<std::int64_t>(bytes->data.size())},
                                   {"media_category", m.video ? "tweet_video" : "tweet_gif"}});
      auto r = http_.send(init);
      if (auto e = mapped(r, true)) return *e;
      auto o = parse_object(r->body);
      id = o ? str_at(*o, {"data", "id"}) : "";
      if (id.empty()) return make_error("rejected", "X did not start the video upload.");
      // Segments are numbered from 0, and substr stops at the end of the data. For example, 10 MB
      // in 4 MB chunks sends segments 0, 1 and 2, the last holding 2 MB.
      for (std::size_t off = 0, seg = 0; off < bytes->data.size(); off += chunk_, ++seg) {
        auto app = bearer_request("POST", api_ + "/2/media/upload/" + id + "/append", c.access_token);
        app.multipart = {{"media", bytes->data.substr(off, chunk_), "chunk", "application/octet-stream"},
                         {"segment_index", std::to_string(seg), "", ""}};
        app.timeout = std::chrono::seconds(120);
        auto a = http_.send(app);
        if (auto e = mapped(a, true)) return *e;
      }
      auto fin = http_.send(bearer_request("POST", api_ + "/2/media/upload/" + id + "/finalize", c.access_token));
      if (auto e = mapped(fin, true)) return *e;
      auto info = processing(fin->body);
      if (info.state == "failed") return make_error("rejected", "X couldn't process the video" + (info.error.empty() ? std::string(".") : ": " + info.error));
      // A finalize answer reporting succeeded, or no processing state, leaves the item "ready".
      if (info.state == "pending" || info.state == "in_progress") state = "processing";
    }
    // This catches the single-request path, where an unreadable answer leaves id empty.
    if (id.empty()) return make_error("rejected", "X did not accept the media.");
    if (!m.alt.empty()) {
      auto meta = bearer_request("POST", api_ + "/2/media/metadata", c.access_token);
      json_body(meta, json::object{{"id", id}, {"metadata", json::object{{"alt_text", json::object{{"text", cut(m.alt, 1000)}}}}}});
      auto r = http_.send(meta);
      if (auto e = mapped(r, true)) return *e;
    }
    return json::object{{"id", id}, {"state", state}};
  }

  // The id is read from data.id. The URL uses the trimmed handle; when the handle is blank it
  // falls back to the /i/web/status/ form.
  Result<PublishResult> post_tweet(const Credentials& c, const json::object& body) const {
    auto req = bearer_request("POST", api_ + "/2/tweets", c.access_token);
    json_body(req, body);
    auto r = http_.send(req);
    if (auto e = mapped(r, false)) return *e;
    auto o = parse_object(r->body);
    const std::string id = o ? str_at(*o, {"data", "id"}) : "";
    if (id.empty()) return make_error("rejected", "X gave an answer that could not be read.");
    const std::string user = trim(c.handle);
    return PublishResult{id, user.empty() ? web_ + "/i/web/status/" + id : web_ + "/" + user + "/status/" + id, {}, {}};
  }

  // Checks run in order: transport failure, 401, 402, a 403 on media, a duplicate 403, 429, 5xx,
  // and finally a generic refusal. The duplicate test matches "uplicate" in detail or, failing
  // that, in title, so either capitalisation of the first letter matches.
  std::optional<Error> mapped(const HttpResult& r, bool media) const {
    if (r.ok() && r->success()) return std::nullopt;
    if (!r.ok()) return network_failure("X", r);
    auto o = parse_object(r->body);
    std::string detail = o ? str(*o, "detail") : "";
    if (detail.empty() && o) detail = str(*o, "title");
    if (r->status == 401) return make_error("auth_expired", "X's sign-in expired — reconnect the account.", 401);
    if (r->status == 402) {
      return make_error("rejected", "X API credits depleted (402 Payment Required): the app's X developer account has no credits left.", 402);
    }
    if (r->status == 403 && media) {
      return make_error("rejected", "X refused the media upload (403): the connection lacks media-upload permission.", 403);
    }
    if (r->status == 403 && detail.find("uplicate") != std::string::npos) {
      return make_error("rejected", "X rejected this as a duplicate of a recent post.", 403);
    }
    if (r->status == 429) return rate_limited("X", r.value());
    if (r->status >= 500) return network_failure("X", r);
    return make_error("rejected", "X refused the post" + (detail.empty() ? std::string(".") : ": " + detail), r->status);
  }

  const HttpClient& http_;
  std::string api_, web_;
  std::chrono::milliseconds poll_;
  std::size_t chunk_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_x(const HttpClient& http, const NetworkEndpoints& e) { return std::make_unique<X>(http, e); }

}  // namespace ztv::integrations::net
