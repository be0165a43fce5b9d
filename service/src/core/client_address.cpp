/*
 * Decides which address a request came from. The constructor turns the trusted-proxy list into IP
 * ranges. of() returns the peer address unless that peer falls in one of those ranges; in that
 * case it walks X-Forwarded-For from the right, past trusted entries. trusted() parses text as
 * IPv4, then IPv6, before matching ranges, so text that is not an address never counts as trusted.
 */
#include "core/client_address.h"

#include <arpa/inet.h>

#include "core/log.h"

namespace ztv::core {

ClientAddress::ClientAddress(std::string_view list) {
  std::size_t i = 0;
  while (i < list.size()) {
    auto end = list.find_first_of(", \t", i);
    if (end == std::string_view::npos) end = list.size();
    auto item = list.substr(i, end - i);
    if (!item.empty()) {
      if (auto range = integrations::IpRange::parse(item)) {
        trusted_.push_back(*range);
      } else {
        log_error("trusted_proxies: \"" + std::string(item) + "\" is not an address or range; ignored");
      }
    }
    // Stepping one past the separator makes runs like ", " yield empty items, which the check
    // above skips.
    i = end + 1;
  }
}

bool ClientAddress::trusted(std::string_view address) const {
  std::string text(address);
  std::uint8_t bytes[16];
  int family = 0;
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    family = 4;
  } else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    family = 6;
  } else {
    return false;
  }
  for (const auto& r : trusted_) {
    if (r.contains(bytes, family)) return true;
  }
  return false;
}

std::string ClientAddress::of(const http::Request& req) const {
  if (trusted_.empty() || !trusted(req.remote_address)) return req.remote_address;
  // "client, proxy1, proxy2": the rightmost entry that is not ours is the one our proxy saw.
  std::string_view chain = req.header("x-forwarded-for");
  std::string last = req.remote_address;
  while (!chain.empty()) {
    auto comma = chain.rfind(',');
    auto item = comma == std::string_view::npos ? chain : chain.substr(comma + 1);
    chain = comma == std::string_view::npos ? std::string_view() : chain.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.empty()) continue;
    // The first untrusted entry from the right is the answer, cut to 64 characters; it is returned
    // as sent, whether or not it parses as an address.
    if (!trusted(item)) return std::string(item.substr(0, 64));
    last = std::string(item);
  }
  // Every entry was trusted, or the header was empty: the leftmost trusted entry wins, else the
  // peer itself.
  return last;
}

}  // namespace ztv::core
