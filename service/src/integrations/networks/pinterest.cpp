// Pinterest through its v5 API: a Pin with its image by address, title, description, destination
// link (the `link` option) and alt text, on the account's first board. Pins are deleted by id.
#include <boost/json.hpp>

#include "networks/common.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

class Pinterest final : public NetworkAdapter {
 public:
  Pinterest(const HttpClient& http, const NetworkEndpoints& e)
      : http_(http), api_(strip_slash(e.pinterest_api)), web_(strip_slash(e.pinterest_web)) {}
  std::string platform() const override { return "pinterest"; }

  // A Pin goes to the account's first board.
  PublishStep publish(PublishCall& call) const override {
    const auto& c = call.credentials;
    const auto& v = call.variant;
    // Only the first media item is used, and it must be an image. No media, or a video first,
    // fails before any request is sent.
    if (v.media.empty() || v.media.front().video) {
      return PublishStep::failed(make_error("rejected", "Pinterest needs an image: a Pin can't be text only."));
    }
    // page_size=1 fetches only the first board the API lists.
    auto boards = http_.send(bearer_request("GET", api_ + "/v5/boards?page_size=1", c.access_token));
    if (auto e = mapped(boards)) return PublishStep::failed(*e);
    auto list = parse_object(boards->body);
    std::string board;
    // An unreadable body or an empty items list leaves board empty, which gives the "no board yet"
    // message.
    if (list) {
      if (auto* items = list->if_contains("items"); items && items->is_array() && !items->as_array().empty() &&
                                                    items->as_array()[0].is_object()) {
        board = str(items->as_array()[0].as_object(), "id");
      }
    }
    if (board.empty()) return PublishStep::failed(make_error("rejected", "This Pinterest account has no board yet. Create one on Pinterest, then retry."));
    const auto& m = v.media.front();
    // The title is the first line of the title, or of the text when there is no title, capped at
    // 100; the description is the text cut to 500.
    json::object pin{{"board_id", board},
                     {"title", first_line(v.title.empty() ? v.text : v.title, 100)},
                     {"description", cut(v.text, 500)},
                     {"media_source", json::object{{"source_type", "image_url"}, {"url", m.url}}}};
    auto* link = v.options.if_contains("link");
    // A non-empty string in options["link"] overrides the variant's link as the Pin's destination.
    const std::string target = link && link->is_string() && !link->as_string().empty() ? std::string(link->as_string()) : v.link;
    if (!target.empty()) pin["link"] = target;
    if (!m.alt.empty()) pin["alt_text"] = cut(m.alt, 500);
    // final_call is made just before the POST that creates the Pin.
    call.final_call();
    auto req = bearer_request("POST", api_ + "/v5/pins", c.access_token);
    json_body(req, pin);
    auto r = http_.send(req);
    if (auto e = mapped(r)) return PublishStep::failed(*e);
    auto o = parse_object(r->body);
    const std::string id = o ? str(*o, "id") : "";
    if (id.empty()) return PublishStep::failed(make_error("rejected", "Pinterest gave an answer that could not be read."));
    // The Pin's url is built from the web base and the returned id.
    return PublishStep::done(PublishResult{id, web_ + "/pin/" + id + "/", {}, {}});
  }

  Status remove(const Credentials& c, const PublishResult& published) const override {
    auto r = http_.send(bearer_request("DELETE", api_ + "/v5/pins/" + published.external_id, c.access_token));
    // A 404 counts as done, so deleting a Pin that is already gone succeeds.
    if (r.ok() && r->status == 404) return Done{};
    if (auto e = mapped(r)) return *e;
    return Done{};
  }

 private:
  // Returns nothing on success. 401 becomes auth_expired, 429 becomes rate_limited, and a 5xx or
  // no answer becomes a network failure; any other status is a rejection quoting Pinterest's
  // message.
  std::optional<Error> mapped(const HttpResult& r) const {
    if (r.ok() && r->success()) return std::nullopt;
    if (!r.ok()) return network_failure("Pinterest", r);
    auto o = parse_object(r->body);
    const std::string msg = o ? str(*o, "message") : "";
    if (r->status == 401) return make_error("auth_expired", "Pinterest's sign-in expired — reconnect the account.", 401);
    if (r->status == 429) return rate_limited("Pinterest", r.value());
    if (r->status >= 500) return network_failure("Pinterest", r);
    return make_error("rejected", "Pinterest refused the Pin" + (msg.empty() ? std::string(".") : ": " + msg), r->status);
  }

  const HttpClient& http_;
  std::string api_, web_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_pinterest(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<Pinterest>(http, e);
}

}  // namespace ztv::integrations::net
