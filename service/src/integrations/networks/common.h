// What the network adapters share: reading answers, common words for the network's own failures,
// form and base64 encoding, retry times in words, and the factory functions of each adapter.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http_client.h"
#include "networks.h"
#include "result.h"

namespace ztv::integrations::net {

namespace json = boost::json;

[[nodiscard]] std::optional<json::object> parse_object(const std::string& body);
// A member as text; numbers are written out. Empty when absent.
[[nodiscard]] std::string str(const json::object& o, const char* key);
[[nodiscard]] std::string str_at(const json::object& o, std::initializer_list<const char*> path);

[[nodiscard]] std::string iso_now();
[[nodiscard]] std::string random_key();
[[nodiscard]] std::string form_escape(std::string_view s);
[[nodiscard]] std::string form(std::initializer_list<std::pair<const char*, std::string>> fields);
[[nodiscard]] std::string base64(std::string_view s);

// The caption's first line (at most `max` characters, whole characters) and the rest.
[[nodiscard]] std::string first_line(const std::string& text, std::size_t max = 250);
[[nodiscard]] std::string rest_after_first_line(const std::string& text);
// Cuts UTF-8 text to at most `max` code points.
[[nodiscard]] std::string cut(const std::string& text, std::size_t max);

// When the peer says to come back: Retry-After (seconds or a date), X's x-rate-limit-reset, else
// nothing. As UTC text for sentences ("14:05 UTC").
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> retry_time(const HttpResponse& r);
[[nodiscard]] std::string clock_words(std::chrono::system_clock::time_point t);
// "{label} is limiting requests right now. Try again after 14:05 UTC." with code rate_limited.
[[nodiscard]] Error rate_limited(const std::string& label, const HttpResponse& r);

// Common words for failures that are the network's, not the user's (unreachable, 429, 5xx, other).
[[nodiscard]] Error network_failure(const std::string& label, const HttpResult& r);

// JSON request helpers: a bearer-authenticated call with a JSON or form body.
[[nodiscard]] HttpRequest bearer_request(const std::string& method, const std::string& url, const std::string& token);
void json_body(HttpRequest& req, const json::value& body);
void form_body(HttpRequest& req, std::string body);

// The bytes of every media item, in order; the first failure as an error.
[[nodiscard]] Result<std::vector<MediaBytes>> fetch_all(const MediaSource& media, const std::vector<MediaItem>& items);

// LinkedIn's "little text": reserved characters escaped, #tags as its hashtag template.
[[nodiscard]] std::string linkedin_commentary(const std::string& text);
// YouTube's title: the first non-empty line without < and >, at most 100 characters.
[[nodiscard]] std::string youtube_title(const std::string& text);

// One adapter per network (each in its own file).
std::unique_ptr<NetworkAdapter> make_mastodon(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_bluesky(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_discord(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_devto(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_reddit(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_nostr(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_facebook(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_instagram(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_threads(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_x(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_linkedin(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_youtube(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_google_business(const HttpClient& http, const NetworkEndpoints& e);
std::unique_ptr<NetworkAdapter> make_pinterest(const HttpClient& http, const NetworkEndpoints& e);

}  // namespace ztv::integrations::net
