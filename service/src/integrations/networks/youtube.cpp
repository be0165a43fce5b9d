// YouTube uploads through the resumable protocol: a session is opened with the video's snippet
// and status, its address kept in the publish state, and the file sent one chunk per step with
// Content-Range. After a restart (or a broken connection) the session is asked how much it has
// (`bytes */total`, answered by a 308 with Range) and the upload goes on from there.
#include <boost/json.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations::net {

// Takes the first line of the text that is not blank after trimming, drops every '<' and '>',
// trims again and passes the result through cut with 100. If every line is blank the result is
// empty. For example, "\n  \nHello <b>\nMore" skips two blank lines and gives "Hello b". The loop
// ends when a non-blank line is found or when the last line has been read. Text ending in '\n'
// leaves a final empty piece that stops the loop.
std::string youtube_title(const std::string& text) {
  std::size_t start = 0;
  std::string line;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    line = trim(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (!line.empty() || nl == std::string::npos) break;
    start = nl + 1;
  }
  std::string clean;
  for (char ch : line) {
    if (ch != '<' && ch != '>') clean += ch;
  }
  return cut(trim(clean), 100);
}

namespace {

// Removes the same two characters as youtube_title, for the description.
std::string without_angles(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch != '<' && ch != '>') out += ch;
  }
  return out;
}

// Adapter that uploads one video per publish. The resumable session lives in the publish state
// across calls. Each publish call moves the upload on by at most one chunk, one status query or
// one session opening.
class YouTube final : public NetworkAdapter {
 public:
  // The chunk size is rounded down to a multiple of 256 KiB, with at least one such block, because
  // the resumable protocol wants every chunk except the last to be a multiple of 256 KiB. For
  // example, an upload_chunk of 1,000,000 gives 3 × 262,144 = 786,432.
  YouTube(const HttpClient& http, const NetworkEndpoints& e)
      : http_(http), api_(strip_slash(e.youtube_api)), web_(strip_slash(e.youtube_web)),
        chunk_(std::max<std::size_t>(e.upload_chunk / (256u << 10), 1) * (256u << 10)) {}
  std::string platform() const override { return "youtube"; }

  // State keys: "session" is the upload address, "offset" is the next byte to send, "ask" means
  // query the session before sending, and "broken" counts interrupted sends. The step is done when
  // YouTube answers 200 or 201. It is later(0) after an accepted chunk, and later with a back-off
  // after a broken connection.
  PublishStep publish(PublishCall& call) const override {
    const auto& c = call.credentials;
    const auto& v = call.variant;
    auto& s = call.state;
    // Only the first media item is used, and it must be a video; any further items are ignored.
    if (v.media.empty() || !v.media.front().video) {
      return PublishStep::failed(make_error("rejected", "YouTube needs a video: attach one, then retry."));
    }
    // The whole file is fetched on every step, because the total size and each chunk's slice are
    // taken from it.
    auto bytes = call.media.fetch(v.media.front());
    if (!bytes) return PublishStep::failed(bytes.error());
    const std::size_t total = bytes->data.size();
    // Privacy is worked out on each call so that finished can compare it with what YouTube
    // reports.
    const std::string privacy = requested_privacy(v);
    // A session is opened only when none is stored. When the variant has no title, the text's
    // first line becomes the title and the rest becomes the description; otherwise the whole text
    // is the description.
    if (str(s, "session").empty()) {
      std::string title = youtube_title(v.title.empty() ? v.text : v.title);
      if (title.empty()) title = "Video";
      std::string description = v.title.empty() ? rest_after_first_line(v.text) : v.text;
      auto req = bearer_request("POST", api_ + "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status", c.access_token);
      req.headers.emplace_back("X-Upload-Content-Length", std::to_string(total));
      req.headers.emplace_back("X-Upload-Content-Type", bytes->mime_type);
      json_body(req, json::object{{"snippet", json::object{{"title", title}, {"description", cut(without_angles(description), 5000)}, {"categoryId", "22"}}},
                                  {"status", json::object{{"privacyStatus", privacy}, {"selfDeclaredMadeForKids", false}}}});
      auto r = http_.send(req);
      if (auto e = mapped(r)) return PublishStep::failed(*e);
      auto where = r->header("location");
      // A missing Location header, or one that check_web_url rejects, ends the publish before
      // anything is stored.
      if (!where || !check_web_url(*where).ok()) return PublishStep::failed(make_error("rejected", "YouTube did not open an upload."));
      s["session"] = *where;
      s["offset"] = 0;
      call.resumable();
    }
    const std::string session = str(s, "session");
    // A missing or non-integer offset counts as 0.
    std::size_t offset = s.contains("offset") && s.at("offset").is_int64() ? static_cast<std::size_t>(s.at("offset").as_int64()) : 0;
    if (s.contains("ask")) {
      // Where the session stands after an interruption.
      auto ask = bearer_request("PUT", session, c.access_token);
      ask.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
      auto r = http_.send(ask);
      if (r.ok() && (r->status == 200 || r->status == 201)) return finished(r->body, privacy);
      // mapped returns nothing for a 2xx other than 200 or 201, so that case falls back to the
      // generic "lost the upload" error.
      if (!r.ok() || r->status != 308) return PublishStep::failed(mapped(r).value_or(make_error("rejected", "YouTube lost the upload. Retry.")));
      offset = received(r.value());
      s.erase("ask");
    }
    // Example: with total 1,000,000, chunk 262,144 and offset 786,432, end is 1,000,000. The
    // header reads "bytes 786432-999999/1000000", and since end equals total this is the final
    // call.
    const std::size_t end = std::min(total, offset + chunk_);
    auto put = bearer_request("PUT", session, c.access_token);
    put.headers.emplace_back("Content-Type", bytes->mime_type);
    put.headers.emplace_back("Content-Range", "bytes " + std::to_string(offset) + "-" + std::to_string(end - 1) + "/" + std::to_string(total));
    put.body = bytes->data.substr(offset, end - offset);
    put.timeout = std::chrono::seconds(300);
    if (end == total) call.final_call();
    auto r = http_.send(put);
    if (r.ok() && (r->status == 200 || r->status == 201)) return finished(r->body, privacy);
    // The next offset comes from the server's Range rather than from end. If only part of a chunk
    // was kept, the rest is sent again on the next step.
    if (r.ok() && r->status == 308) {
      s["offset"] = static_cast<std::int64_t>(received(r.value()));
      call.resumable();
      return PublishStep::later(std::chrono::milliseconds(0));
    }
    // Only the network_unreachable and network_down codes lead to a retry; every other mapped
    // error fails the step.
    if (auto e = mapped(r); e && e->code != "network_unreachable" && e->code != "network_down") return PublishStep::failed(*e);
    // A broken connection: ask the session where it stands, a bounded number of times.
    auto tries = s.contains("broken") && s.at("broken").is_int64() ? s.at("broken").as_int64() : 0;
    if (tries >= 3) return PublishStep::failed(mapped(r).value_or(make_error("network_down", "YouTube kept breaking off the upload. Retry later.")));
    s["broken"] = tries + 1;
    s["ask"] = true;
    call.resumable();
    return PublishStep::later(std::chrono::milliseconds(500 * (tries + 1)));
  }

  // The final chunk may or may not have arrived: the session says.
  PublishStep recover(PublishCall& call) const override {
    if (str(call.state, "session").empty()) return PublishStep::failed(make_error("unknown", ""));
    call.state["ask"] = true;
    return publish(call);
  }

  // Posts a top-level comment thread on the video. The returned id is read from the response and
  // is empty if the body cannot be parsed; the URL is the parent's.
  Result<PublishResult> comment(const Credentials& c, const PublishResult& parent, const std::string& text) const override {
    auto req = bearer_request("POST", api_ + "/youtube/v3/commentThreads?part=snippet", c.access_token);
    json_body(req, json::object{{"snippet", json::object{{"videoId", parent.external_id},
                                                         {"topLevelComment", json::object{{"snippet", json::object{{"textOriginal", text}}}}}}}});
    auto r = http_.send(req);
    if (auto e = mapped(r)) return *e;
    auto o = parse_object(r->body);
    return PublishResult{o ? str(*o, "id") : "", parent.url, {}, {}};
  }

  // The external id is form-escaped into the query. A 404 counts as already deleted.
  Status remove(const Credentials& c, const PublishResult& published) const override {
    auto r = http_.send(bearer_request("DELETE", api_ + "/youtube/v3/videos?id=" + form_escape(published.external_id), c.access_token));
    if (r.ok() && r->status == 404) return Done{};
    if (auto e = mapped(r)) return *e;
    return Done{};
  }

 private:
  // Any value other than "private" or "unlisted", including a missing or non-string option, gives
  // "public".
  static std::string requested_privacy(const PublishVariant& v) {
    auto* p = v.options.if_contains("privacy");
    std::string want = p && p->is_string() ? std::string(p->as_string()) : "public";
    return want == "private" || want == "unlisted" ? want : "public";
  }

  // The next byte to send from a 308's Range ("bytes=0-1048575"); none yet: 0.
  static std::size_t received(const HttpResponse& r) {
    auto range = r.header("range");
    if (!range) return 0;
    auto dash = range->rfind('-');
    if (dash == std::string::npos) return 0;
    try {
      return static_cast<std::size_t>(std::stoull(range->substr(dash + 1))) + 1;
    } catch (const std::exception&) {
      return 0;
    }
  }

  // The video id comes from the final upload answer. If YouTube reports a privacy status different
  // from the one requested, a note is added to the result instead of failing.
  PublishStep finished(const std::string& body, const std::string& privacy) const {
    auto o = parse_object(body);
    const std::string id = o ? str(*o, "id") : "";
    if (id.empty()) return PublishStep::failed(make_error("rejected", "YouTube gave an answer that could not be read."));
    PublishResult out{id, web_ + "/watch?v=" + id, {}, {}};
    const std::string got = o ? str_at(*o, {"status", "privacyStatus"}) : "";
    if (!got.empty() && got != privacy) {
      out.notes.push_back("YouTube made the video " + got + " instead of " + privacy +
                          " (uploads stay private until the app passes YouTube's audit).");
    }
    return PublishStep::done(std::move(out));
  }

  // Transport failures come first. Then a 401, then quota reasons or a 429, then server errors;
  // all remaining cases become "rejected" with YouTube's message. The reason is read from the
  // first entry of error.errors.
  std::optional<Error> mapped(const HttpResult& r) const {
    if (r.ok() && r->success()) return std::nullopt;
    if (!r.ok()) return network_failure("YouTube", r);
    auto o = parse_object(r->body);
    std::string reason, message;
    if (o) {
      message = str_at(*o, {"error", "message"});
      if (auto* e = o->if_contains("error"); e && e->is_object()) {
        if (auto* errs = e->as_object().if_contains("errors"); errs && errs->is_array() && !errs->as_array().empty() &&
                                                                errs->as_array()[0].is_object()) {
          reason = str(errs->as_array()[0].as_object(), "reason");
        }
      }
    }
    if (r->status == 401) return make_error("auth_expired", "YouTube's sign-in expired — reconnect the account.", 401);
    if (reason == "quotaExceeded" || reason == "uploadLimitExceeded" || reason == "rateLimitExceeded" || r->status == 429) {
      // The daily quota starts again at midnight Pacific time.
      const auto now = std::chrono::system_clock::now();
      // A fixed eight-hour offset is used. The next midnight at UTC−8 is found and shifted back to
      // UTC. For example, 03:00 UTC on day D is 19:00 on day D−1, which floors to D−1 00:00.
      // Adding one day gives D 00:00, so the reported time is D 08:00 UTC.
      const auto pacific = now - std::chrono::hours(8);
      const auto day = std::chrono::floor<std::chrono::days>(pacific) + std::chrono::days(1);
      return make_error("rate_limited", "YouTube's upload quota for this app is used up for today. Try again after " +
                                            clock_words(day + std::chrono::hours(8)) + ".", r->status);
    }
    if (r->status >= 500) return network_failure("YouTube", r);
    return make_error("rejected", "YouTube refused the video" + (message.empty() ? std::string(".") : ": " + message), r->status);
  }

  const HttpClient& http_;
  std::string api_, web_;
  std::size_t chunk_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_youtube(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<YouTube>(http, e);
}

}  // namespace ztv::integrations::net
