// Nostr: notes are kind-1 events signed with the account's key and sent to all its relays at once
// (one relay's OK is enough; refusals become notes on the post). Images and videos travel as
// addresses in the text with NIP-92 `imeta` tags; a first comment is a NIP-10 reply, a take-down a
// NIP-09 deletion. The signed event is kept in the publish state: sending it again after a restart
// gives relays the same id, which they store once.
#include <boost/json.hpp>
#include <cstring>

#include "networks/common.h"
#include "nostr.h"
#include "relay_client.h"
#include "text.h"

namespace ztv::integrations::net {
namespace {

// Picks the imeta MIME type from the URL's extension, ignoring case and any query or fragment; for
// example, ".../a.PNG?s=1" gives image/png. Unknown extensions give video/mp4 for videos and
// image/jpeg otherwise.
std::string media_type(const MediaItem& m) {
  std::string path = lower(m.url.substr(0, m.url.find_first_of("?#")));
  auto ends = [&](const char* s) { return path.size() >= std::strlen(s) && path.compare(path.size() - std::strlen(s), std::string::npos, s) == 0; };
  if (ends(".png")) return "image/png";
  if (ends(".gif")) return "image/gif";
  if (ends(".webp")) return "image/webp";
  if (ends(".mp4")) return "video/mp4";
  if (ends(".webm")) return "video/webm";
  if (ends(".mov")) return "video/quicktime";
  return m.video ? "video/mp4" : "image/jpeg";
}

class Nostr final : public NetworkAdapter {
 public:
  Nostr(const HttpClient& http, const NetworkEndpoints& e)
      : http_(http), web_(strip_slash(e.nostr_web)), timeout_(e.relay_timeout),
        defaults_(e.nostr_relays.empty() ? nostr_default_relays() : e.nostr_relays) {}
  std::string platform() const override { return "nostr"; }

  // Checks the key and relay list without contacting any relay. The key is stored back in nsec
  // form, the relays move from account_ref into extra["relays"] (the defaults when none were
  // given), and account_ref is cleared.
  Result<AccountIdentity> verify(const Credentials& c) const override {
    auto keys = nostr_from_secret(c.app_password);
    if (!keys) return keys.error();
    auto relays = nostr_parse_relays(c.account_ref);
    if (!relays) return relays.error();
    AccountIdentity id;
    id.external_id = keys->pubkey_hex;
    id.handle = keys->npub;
    id.credentials = c;
    id.credentials.app_password = keys->nsec;
    json::array rl;
    for (const auto& r : relays->empty() ? defaults_ : relays.value()) rl.push_back(json::string(r));
    id.credentials.extra["relays"] = rl;
    id.credentials.account_ref.clear();
    return id;
  }

  PublishStep publish(PublishCall& call) const override {
    const auto& v = call.variant;
    // The event is built and signed only once. A retry or recover finds "event" in the state and
    // resends the same signed JSON, so every relay sees one id.
    if (!call.state.contains("event")) {
      std::string content = v.text;
      // The link is appended only when the text doesn't already contain it.
      if (!v.link.empty() && content.find(v.link) == std::string::npos) content += "\n\n" + v.link;
      NostrTags tags;
      for (const auto& m : v.media) {
        // Each media URL goes on its own line of the text and gets a matching imeta tag with its
        // url, its type and, when given, its alt text.
        content += (content.empty() ? "" : "\n") + m.url;
        std::vector<std::string> meta{"imeta", "url " + m.url, "m " + media_type(m)};
        if (!m.alt.empty()) meta.push_back("alt " + m.alt);
        tags.push_back(std::move(meta));
      }
      auto ev = sign(call.credentials, 1, std::move(tags), content);
      if (!ev) return PublishStep::failed(ev.error());
      // Both the JSON and the id are stored before resumable is called, because send needs both.
      call.state["event"] = nostr_event_json(ev.value());
      call.state["id"] = ev->id;
      call.resumable();
    }
    auto sent = send(call.credentials, str(call.state, "event"), str(call.state, "id"));
    if (!sent) return PublishStep::failed(sent.error());
    return PublishStep::done(std::move(sent.value()));
  }

  // Recovering is the same as publishing: with an event already stored, it only resends it.
  PublishStep recover(PublishCall& call) const override { return publish(call); }

  Result<PublishResult> comment(const Credentials& c, const PublishResult& parent, const std::string& text) const override {
    auto keys = nostr_from_secret(c.app_password);
    if (!keys) return keys.error();
    std::string hint;
    // The first relay that took the parent, when recorded, becomes the relay hint of the reply's e
    // tag; otherwise the hint is empty.
    if (auto* rl = parent.ref.if_contains("relays"); rl && rl->is_array() && !rl->as_array().empty() && rl->as_array()[0].is_string()) {
      hint = std::string(rl->as_array()[0].as_string());
    }
    // The reply marks the parent as root, and the account's own pubkey fills both the e tag's
    // author slot and the p tag.
    auto ev = sign(c, 1, {{"e", parent.external_id, hint, "root", keys->pubkey_hex}, {"p", keys->pubkey_hex}}, text);
    if (!ev) return ev.error();
    return send(c, nostr_event_json(ev.value()), ev->id);
  }

  Status remove(const Credentials& c, const PublishResult& published) const override {
    // Deletion is a kind-5 event naming the note id, with a k tag of "1" for the deleted kind.
    // Like a note, it succeeds once any relay accepts it.
    auto ev = sign(c, 5, {{"e", published.external_id}, {"k", "1"}}, "");
    if (!ev) return ev.error();
    auto sent = send(c, nostr_event_json(ev.value()), ev->id);
    if (!sent) return sent.error();
    return Done{};
  }

 private:
  // Uses the current Unix time in seconds as the created time. A stored key that no longer parses
  // becomes auth_expired, so the user reconnects.
  Result<NostrEvent> sign(const Credentials& c, int kind, NostrTags tags, const std::string& content) const {
    auto keys = nostr_from_secret(c.app_password);
    if (!keys) return make_error("auth_expired", "The saved Nostr key can't be read. Reconnect the account.");
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return nostr_sign(keys->secret_hex, kind, std::move(tags), content, now);
  }

  // Non-string entries are skipped, and if nothing usable remains the default relays are used.
  std::vector<std::string> relays(const Credentials& c) const {
    std::vector<std::string> out;
    if (auto* r = c.extra.if_contains("relays"); r && r->is_array()) {
      for (const auto& v : r->as_array()) {
        if (v.is_string()) out.emplace_back(v.as_string());
      }
    }
    return out.empty() ? defaults_ : out;
  }

  Result<PublishResult> send(const Credentials& c, const std::string& event_json, const std::string& id) const {
    RelayOptions o;
    // The relay connections use the HTTP client's address guard and CA file.
    o.guard = &http_.options().addresses;
    o.timeout = timeout_;
    o.ca_file = http_.options().ca_file;
    auto answers = send_to_relays(relays(c), "[\"EVENT\"," + event_json + "]", id, o);
    // The url is web_ followed by the note id derived from the event id.
    PublishResult out{id, web_ + "/" + nostr_note_id(id), {}, {}};
    json::array took;
    std::string why;
    // Each relay that didn't accept adds a note saying whether it refused or couldn't be reached.
    // The send succeeds if at least one relay accepted, and only those relays are kept in
    // ref["relays"] for later replies.
    for (const auto& a : answers) {
      if (a.accepted) {
        took.emplace_back(a.relay);
        continue;
      }
      const std::string words = a.reached ? "refused it" + (a.message.empty() ? std::string() : " (" + a.message + ")")
                                          : "couldn't be reached" + (a.message.empty() ? std::string() : " (" + a.message + ")");
      out.notes.push_back("Relay " + a.relay + " " + words + ".");
      why += (why.empty() ? "" : "; ") + a.relay + " " + words;
    }
    if (took.empty()) return make_error("rejected", "No Nostr relay took the note: " + why + ".");
    out.ref["relays"] = took;
    return out;
  }

  const HttpClient& http_;
  std::string web_;
  std::chrono::milliseconds timeout_;
  std::vector<std::string> defaults_;
};

}  // namespace

std::unique_ptr<NetworkAdapter> make_nostr(const HttpClient& http, const NetworkEndpoints& e) {
  return std::make_unique<Nostr>(http, e);
}

}  // namespace ztv::integrations::net
