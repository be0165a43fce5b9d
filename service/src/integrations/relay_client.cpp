/*
 * Sends one message to several WebSocket relays at the same time and returns one RelayAnswer per
 * relay. send_to_relays parses each URL with parse_relay and spawns a one_relay coroutine for each
 * valid target, all on one io_context. one_relay resolves the host, keeps only the addresses the
 * guard permits, connects, adds TLS when the scheme asks for it, and hands the stream to exchange.
 * exchange writes the message and reads frames until the relay's OK for the event id. Each
 * coroutine writes only into its own Slot, and run_for puts one deadline on the whole batch, so
 * any slot not marked done by then is reported as a timeout.
 */
#include "relay_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>
#include <boost/url.hpp>
#include <optional>

#include "text.h"

namespace ztv::integrations {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct Target {
  bool tls = false;
  std::string host;       // for DNS and the certificate's name
  std::string authority;  // for the Host header
  std::string port;
  std::string path;
};

std::optional<Target> parse_relay(const std::string& url) {
  auto u = boost::urls::parse_uri(url);
  if (!u) return std::nullopt;
  const std::string scheme = lower(u->scheme());
  // Only ws and wss are accepted, compared after lower(), and the URL must have a non-empty host
  // and no user info; anything else gives nullopt, which the caller reports as not a relay
  // address.
  if ((scheme != "ws" && scheme != "wss") || u->host_address().empty() || u->has_userinfo()) return std::nullopt;
  Target t;
  t.tls = scheme == "wss";
  t.host = u->host_address();
  t.authority = u->encoded_host_and_port();
  t.port = u->has_port() ? std::string(u->port()) : (t.tls ? "443" : "80");
  t.path = u->encoded_path().empty() ? "/" : std::string(u->encoded_path());
  if (u->has_query()) t.path += "?" + std::string(u->encoded_query());
  return t;
}

// The coroutine fills the answer in place; done marks it final, so the error handler and the
// timeout sweep leave it alone.
struct Slot {
  RelayAnswer answer;
  bool done = false;
};

// Sends the message and reads until the relay's OK for this event (NOTICEs are kept as words).
template <class Stream>
asio::awaitable<void> exchange(Stream& s, const Target& t, const std::string& message, const std::string& id,
                               const std::string& agent, Slot& slot) {
  s.set_option(ws::stream_base::decorator([agent](ws::request_type& req) { req.set(beast::http::field::user_agent, agent); }));
  co_await s.async_handshake(t.authority, t.path, asio::use_awaitable);
  // Set only after the WebSocket upgrade succeeds, so a later timeout can tell a relay that went
  // silent from one that was never reached.
  slot.answer.reached = true;
  s.text(true);
  co_await s.async_write(asio::buffer(message), asio::use_awaitable);
  beast::flat_buffer buf;
  for (;;) {
    buf.clear();
    co_await s.async_read(buf, asio::use_awaitable);
    boost::system::error_code ec;
    auto v = boost::json::parse(beast::buffers_to_string(buf.data()), ec);
    // Frames that are not JSON arrays starting with a string are skipped instead of failing the
    // exchange.
    if (ec || !v.is_array() || v.as_array().empty() || !v.as_array()[0].is_string()) continue;
    const auto& a = v.as_array();
    const std::string type(a[0].as_string());
    // A NOTICE is kept as the message, but the matching OK replaces it, even when that OK carries
    // no text.
    if (type == "NOTICE" && a.size() > 1 && a[1].is_string()) slot.answer.message = std::string(a[1].as_string());
    // An OK for another event id falls through, so the loop keeps waiting for the one that matches
    // id.
    if (type != "OK" || a.size() < 3 || !a[1].is_string() || a[1].as_string() != id) continue;
    // Anything other than a JSON true in the third element counts as rejected.
    slot.answer.accepted = a[2].is_bool() && a[2].as_bool();
    slot.answer.message = a.size() > 3 && a[3].is_string() ? std::string(a[3].as_string()) : std::string();
    break;
  }
  // Marked done before closing, so a close that fails (its error goes to ignored) or stalls past
  // the deadline leaves the answer as it is.
  slot.done = true;
  beast::error_code ignored;
  co_await s.async_close(ws::close_code::normal, asio::redirect_error(asio::use_awaitable, ignored));
}

// Target is taken by value so the coroutine frame owns its copy; the referenced arguments must
// outlive the io_context run, which send_to_relays arranges. An exception from any await goes to
// the co_spawn completion handler.
asio::awaitable<void> one_relay(ssl::context& tls, Target t, const AddressPolicy& guard, const std::string& message,
                                const std::string& id, const std::string& agent, Slot& slot) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  auto found = co_await resolver.async_resolve(t.host, t.port, asio::use_awaitable);
  std::vector<tcp::endpoint> allowed;
  for (const auto& e : found) {
    // Each resolved endpoint's raw socket address goes to the guard, and a rejected address is
    // dropped instead of failing the whole relay.
    if (guard.permits(e.endpoint().data())) allowed.push_back(e.endpoint());
  }
  if (allowed.empty()) {
    slot.answer.message = "its address is private or not allowed";
    slot.done = true;
    co_return;
  }
  // Only the addresses just checked are connected to, so a second DNS answer cannot slip past.
  beast::tcp_stream stream(ex);
  // Tries the permitted endpoints in order until one connects.
  co_await stream.async_connect(allowed, asio::use_awaitable);
  if (!t.tls) {
    ws::stream<beast::tcp_stream> s(std::move(stream));
    co_await exchange(s, t, message, id, agent, slot);
    co_return;
  }
  ws::stream<beast::ssl_stream<beast::tcp_stream>> s(std::move(stream), tls);
  // Sets SNI to the host name so that a server hosting several names presents the matching
  // certificate.
  if (!SSL_set_tlsext_host_name(s.next_layer().native_handle(), t.host.c_str())) {
    slot.answer.message = "the TLS connection could not be set up";
    slot.done = true;
    co_return;
  }
  // The certificate must match the host name from the URL, not the address that was resolved.
  s.next_layer().set_verify_callback(ssl::host_name_verification(t.host));
  co_await s.next_layer().async_handshake(ssl::stream_base::client, asio::use_awaitable);
  co_await exchange(s, t, message, id, agent, slot);
}

}  // namespace

std::vector<RelayAnswer> send_to_relays(const std::vector<std::string>& relays, const std::string& message,
                                        const std::string& event_id, const RelayOptions& options) {
  // Sized once and never resized, so the references to slots[i] captured below stay valid.
  std::vector<Slot> slots(relays.size());
  ssl::context tls(ssl::context::tls_client);
  tls.set_verify_mode(ssl::verify_peer);
  boost::system::error_code ec;
  // Errors from loading trust roots land in ec and do not stop the send; a relay whose certificate
  // then fails verification reports that through its handshake error.
  tls.set_default_verify_paths(ec);
  if (!options.ca_file.empty()) tls.load_verify_file(options.ca_file, ec);
  {
    // Declared after the slots and the TLS context: destroying it ends every unfinished exchange
    // before what they point to goes away.
    asio::io_context ioc;
    for (std::size_t i = 0; i < relays.size(); ++i) {
      slots[i].answer.relay = relays[i];
      auto target = parse_relay(relays[i]);
      // A missing guard is handled like an unusable address, so no connection is opened without
      // one.
      if (!target || options.guard == nullptr) {
        slots[i].answer.message = "not a relay address (ws:// or wss://)";
        slots[i].done = true;
        continue;
      }
      Slot& slot = slots[i];
      asio::co_spawn(ioc, one_relay(tls, *target, *options.guard, message, event_id, options.user_agent, slot),
                     [&slot](std::exception_ptr e) {
                       // Nothing is left to do on success, or when the coroutine has already
                       // settled the slot itself.
                       if (!e || slot.done) return;
                       try {
                         std::rethrow_exception(e);
                       } catch (const boost::system::system_error& se) {
                         // Fills only an empty message, so a NOTICE that already arrived stays as
                         // the reason.
                         if (slot.answer.message.empty()) slot.answer.message = "couldn't connect (" + se.code().message() + ")";
                       } catch (const std::exception&) {
                         if (slot.answer.message.empty()) slot.answer.message = "the connection failed";
                       }
                       slot.done = true;
                     });
    }
    // Returns when every coroutine has finished or the timeout has elapsed, whichever comes first.
    ioc.run_for(options.timeout);
  }
  std::vector<RelayAnswer> out;
  for (auto& s : slots) {
    // For example, a relay whose handshake finished but that never sent OK reads "no answer in
    // time", and one still resolving or connecting reads "couldn't connect in time".
    if (!s.done && s.answer.message.empty()) s.answer.message = s.answer.reached ? "no answer in time" : "couldn't connect in time";
    out.push_back(std::move(s.answer));
  }
  return out;
}

}  // namespace ztv::integrations
