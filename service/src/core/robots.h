// Which requests are a person's visit. Public addresses (short links, the page-view collector) are
// fetched far more by machines than by people: link-preview fetchers of the social networks and of
// every fediverse server that receives a post, search-engine crawlers, uptime checkers, and the
// browser's own prefetching. Those are answered as usual but never counted.
//
//   if (core::is_machine_visit(req)) { /* answer, count nothing */ }
#pragma once

#include <string_view>

#include "http/request.h"

namespace ztv::core {

// True for a User-Agent that is empty or names a known robot, preview fetcher or HTTP library.
[[nodiscard]] bool is_robot_agent(std::string_view user_agent);

// True when the browser fetches ahead of a click (Sec-Purpose / Purpose / X-Purpose / X-Moz).
[[nodiscard]] bool is_prefetch(const http::Request& req);

// HEAD, a prefetch, or a robot's User-Agent.
[[nodiscard]] bool is_machine_visit(const http::Request& req);

}  // namespace ztv::core
