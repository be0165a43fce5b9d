// Sends one Nostr message to several relays at once over WebSocket (ws:// or wss:// with the
// system's certificates) and collects each relay's ["OK", id, accepted, message]. Every relay's
// address passes the outgoing address guard before a connection is opened, like HTTP requests.
//   auto answers = send_to_relays(relays, R"(["EVENT",{...}])", event_id, {&policy, 10s, ""});
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "http_client.h"

namespace ztv::integrations {

struct RelayOptions {
  const AddressPolicy* guard = nullptr;  // required
  std::chrono::milliseconds timeout{10000};  // for all relays together
  std::string ca_file;                       // extra CA bundle (tests); empty: the system store
  std::string user_agent = "Zentrova/1.0";
};

struct RelayAnswer {
  std::string relay;
  bool reached = false;   // the WebSocket opened
  bool accepted = false;  // the relay answered OK true
  std::string message;    // the relay's words, or why it could not be reached
};

// One answer per relay, in the order given.
[[nodiscard]] std::vector<RelayAnswer> send_to_relays(const std::vector<std::string>& relays, const std::string& message,
                                                      const std::string& event_id, const RelayOptions& options);

}  // namespace ztv::integrations
