/*
 * Wraps Meta's Graph API for the adapters that publish through it. Graph::call builds each
 * request, putting fields in a form body on POST and in the query (with a bearer header)
 * otherwise. It passes any non-success answer to Graph::failure, which sorts Meta's JSON error
 * object into auth_expired, rate_limited or rejected errors. verify_meta_token reads the identity
 * behind a pasted token with one GET. publish_container does one create, poll or publish step per
 * call, keeping the container id and a poll count in the call's state, so a later call or a
 * recovery continues where the last one stopped.
 */
#include "networks/meta_graph.h"

#include <algorithm>
#include <boost/json.hpp>

#include "text.h"

namespace ztv::integrations::net {
namespace {

// Checked against the "polls" counter kept in the publish state, so the limit holds across
// separate publish steps; 150 polls span five minutes when they are two seconds apart.
constexpr int kMaxPolls = 150;  // five minutes at the default pace

// Joins the pairs in order as form-escaped k=v separated by '&'. For example,
// {{"fields","id"},{"limit","1"}} gives fields=id&limit=1, and an empty list gives an empty
// string.
std::string query_of(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string q;
  for (const auto& [k, v] : fields) q += (q.empty() ? "" : "&") + form_escape(k) + "=" + form_escape(v);
  return q;
}

}  // namespace

// fields is taken by value because the POST branch appends the token to it, which leaves the
// caller's vector unchanged.
Result<json::object> Graph::call(const char* method, const std::string& path, const std::string& token,
                                 std::vector<std::pair<std::string, std::string>> fields) const {
  HttpRequest req;
  req.method = method;
  // On POST the token travels as an ordinary form field in the body, not in a header.
  if (req.method == "POST") {
    fields.emplace_back("access_token", token);
    req.url = base_ + path;
    form_body(req, query_of(fields));
  } else {
    // Reads and deletions carry the token in a header, so it never sits in an address.
    req.url = base_ + path + (fields.empty() ? "" : (path.find('?') == std::string::npos ? "?" : "&") + query_of(fields));
    req.headers.emplace_back("Authorization", "Bearer " + token);
  }
  // Every Graph call, including container creation and status polls, gets the same 60-second
  // limit.
  req.timeout = std::chrono::seconds(60);
  auto r = http_.send(req);
  // Both a transport failure and a non-success status go through failure, which reads Meta's error
  // body when there is one.
  if (!r.ok() || !r->success()) return failure(r);
  auto o = parse_object(r->body);
  // A successful status whose body is not a JSON object is reported as rejected instead of being
  // returned empty.
  if (!o) return make_error("rejected", label_ + " gave an answer that could not be read.");
  return std::move(*o);
}

// The checks run in a fixed order and the first match wins. For example, a 401 is reported as
// auth_expired even if its code is a throttling one, and subcode 2207042 with code 4 gives the
// daily-cap text, not the general rate limit.
Error Graph::failure(const HttpResult& r) const {
  // A missing answer or a 5xx is treated as a network problem without looking at the body.
  if (!r.ok() || r->status >= 500) return network_failure(label_, r);
  auto o = parse_object(r->body);
  const json::object* e = nullptr;
  if (o) {
    if (auto* v = o->if_contains("error"); v && v->is_object()) e = &v->as_object();
  }
  // A 4xx without an {"error": {...}} object also falls back to the generic network failure.
  if (e == nullptr) return network_failure(label_, r);
  const std::string code = str(*e, "code"), sub = str(*e, "error_subcode");
  // Prefers the user-facing message and uses the developer message only when the first is empty.
  std::string msg = str(*e, "error_user_msg");
  if (msg.empty()) msg = str(*e, "message");
  // Codes 190 and 102, or HTTP 401 whatever the code, ask the user to reconnect.
  if (code == "190" || code == "102" || r->status == 401) {
    return make_error("auth_expired", label_ + " no longer accepts the saved sign-in. Reconnect the account.", r->status);
  }
  // The retry moment comes from the answer when retry_time finds one; otherwise the text says 24
  // hours.
  if (sub == "2207042" || (code == "9" && msg.find("maximum") != std::string::npos)) {
    auto when = retry_time(r.value());
    return make_error("rate_limited", label_ + " allows a limited number of posts a day per account, and this account has reached it. " +
                                          (when ? "Try again after " + clock_words(*when) + "." : std::string("Try again in 24 hours.")),
                      r->status);
  }
  // The remaining throttling codes and HTTP 429 go to the shared rate_limited helper, which
  // receives the whole answer.
  if (code == "4" || code == "17" || code == "32" || code == "613" || r->status == 429) {
    return rate_limited(label_, r.value());
  }
  // Matching "uplicate" catches both "Duplicate" and "duplicate" in Meta's message.
  if (code == "506" || msg.find("uplicate") != std::string::npos) {
    return make_error("rejected", label_ + " rejected this as a duplicate of a recent post.", r->status);
  }
  // Anything else is a rejection that quotes Meta's message, or ends with a plain full stop when
  // there is none.
  return make_error("rejected", label_ + " refused the post" + (msg.empty() ? std::string(".") : ": " + msg), r->status);
}

Result<AccountIdentity> verify_meta_token(const HttpClient& http, const std::string& platform, const std::string& base,
                                          const Credentials& c) {
  const std::string token = trim(c.access_token);
  std::string ref = trim(c.account_ref);
  if (token.empty()) return make_error("invalid", "Enter the access token.");
  // Only Threads may leave the ID empty; it then asks for "me", while the other platforms must
  // name their account.
  if (ref.empty() && platform != "threads") return make_error("invalid", "Enter the ID.");
  if (ref.empty()) ref = "me";
  // Any ref other than "me" must be all digits, so "12345" passes while "page123" is refused
  // before any request.
  if (ref != "me" && !std::all_of(ref.begin(), ref.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
    return make_error("invalid", "The ID is a number.");
  }
  // Any platform other than facebook or instagram gets the Threads field list.
  const char* fields = platform == "facebook"    ? "id,name,picture"
                       : platform == "instagram" ? "id,username,name,profile_picture_url"
                                                 : "id,username,threads_profile_picture_url";
  HttpRequest req;
  req.url = strip_slash(base) + "/" + ref + "?fields=" + fields;
  req.headers = {{"Authorization", "Bearer " + token}};
  auto r = http.send(req);
  // 400, 401 and 403 are checked before the generic failure, so a refused token or ID isn't
  // reported as a network problem.
  if (r.ok() && (r->status == 400 || r->status == 401 || r->status == 403)) {
    return make_error("rejected", "Meta rejected the token or the ID.", r->status);
  }
  if (!r.ok() || !r->success()) return network_failure("Meta", r);
  auto o = parse_object(r->body);
  if (!o || str(*o, "id").empty()) return make_error("rejected", "Meta gave an answer that could not be read.");
  AccountIdentity id;
  id.external_id = str(*o, "id");
  // handle prefers username and falls back to name; facebook never requests username, so its
  // handle is the Page name.
  id.handle = !str(*o, "username").empty() ? str(*o, "username") : str(*o, "name");
  id.display_name = str(*o, "name");
  id.avatar_url = !str(*o, "profile_picture_url").empty() ? str(*o, "profile_picture_url") : str(*o, "threads_profile_picture_url");
  // Inbox and DMs are flagged for every platform except threads.
  id.inbox = platform != "threads";
  id.dms = platform != "threads";
  // The saved credentials keep the trimmed token and replace the ref with the id Meta returned, so
  // "me" becomes the numeric id.
  id.credentials = c;
  id.credentials.access_token = token;
  id.credentials.account_ref = id.external_id;
  return id;
}

PublishStep publish_container(const Graph& g, PublishCall& call, const ContainerFlow& flow,
                              const std::function<Result<std::string>()>& create) {
  auto& s = call.state;
  const std::string& token = call.credentials.access_token;
  // An empty "container" means nothing was created yet. Once the id is stored, later calls skip
  // create, so no second container is made.
  if (str(s, "container").empty()) {
    auto made = create();
    if (!made) return PublishStep::failed(made.error());
    s["container"] = made.value();
    s["polls"] = 0;
    // resumable is called only after the id and counter are in the state, so a resumed call goes
    // straight to the status check.
    call.resumable();
  }
  const std::string container = str(s, "container");
  auto st = g.call("GET", "/" + container, token, {{"fields", flow.status_fields}});
  if (!st) return PublishStep::failed(st.error());
  // One flow answers in status_code and the other in status, depending on flow.status_fields;
  // whichever is filled is used.
  std::string status = str(*st, "status_code");
  if (status.empty()) status = str(*st, "status");
  // An empty status is treated like IN_PROGRESS, so it also counts toward the poll limit.
  if (status == "IN_PROGRESS" || status.empty()) {
    // A missing or non-integer counter reads as 0. When it has reached 150, the next check fails
    // instead of waiting again.
    auto polls = s.contains("polls") && s.at("polls").is_int64() ? s.at("polls").as_int64() : 0;
    if (polls >= kMaxPolls) {
      return PublishStep::failed(make_error("rejected", g.label() + " was still processing the media after five minutes. Retry later."));
    }
    s["polls"] = polls + 1;
    // The raised counter is saved before the step returns, so the next step reads it.
    call.save();
    return PublishStep::later(flow.poll_every);
  }
  if (status == "ERROR" || status == "EXPIRED") {
    std::string why = str(*st, "error_message");
    // For ERROR without error_message, the status field's own text is used; a reason equal to just
    // "ERROR" adds nothing and gives a plain full stop.
    if (why.empty() && status == "ERROR") why = str(*st, "status");
    return PublishStep::failed(make_error(
        "rejected", status == "EXPIRED" ? g.label() + " let the prepared post expire before it was published. Retry to prepare it again."
                                        : g.label() + " couldn't process the media" + (why.empty() || why == "ERROR" ? std::string(".") : ": " + why) +
                                              " Check that the file is a supported format and publicly reachable, then retry."));
  }
  PublishResult out;
  out.ref["container"] = container;
  // Only the newest item is asked for, from /media when the flow publishes with media_publish and
  // from /threads otherwise. An empty list still ends as done, with no id or url.
  if (status == "PUBLISHED") {
    // Published by a request whose answer was lost: the newest post of the account is that one.
    auto list = g.call("GET", "/" + flow.user + (flow.publish_path == "media_publish" ? "/media" : "/threads"), token,
                       {{"fields", "id,permalink"}, {"limit", "1"}});
    if (!list) return PublishStep::failed(list.error());
    if (auto* d = list->if_contains("data"); d && d->is_array() && !d->as_array().empty() && d->as_array()[0].is_object()) {
      out.external_id = str(d->as_array()[0].as_object(), "id");
      out.url = str(d->as_array()[0].as_object(), "permalink");
    }
    return PublishStep::done(std::move(out));
  }
  // final_call is made right before the one request that publishes the container.
  call.final_call();
  auto pub = g.call("POST", "/" + flow.user + "/" + flow.publish_path, token, {{"creation_id", container}});
  if (!pub) return PublishStep::failed(pub.error());
  out.external_id = str(*pub, "id");
  // The permalink lookup is best effort: if it fails, the post still counts as published, with an
  // empty url.
  if (auto link = g.call("GET", "/" + out.external_id, token, {{"fields", "permalink"}})) out.url = str(*link, "permalink");
  return PublishStep::done(std::move(out));
}

}  // namespace ztv::integrations::net
