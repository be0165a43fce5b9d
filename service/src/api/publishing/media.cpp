/*
 * Fetches a post's image or video bytes for the network adapters. Addresses under the service's
 * own origin go through the self client and others through the general one, each with a size cap
 * and a timeout. The response must succeed and carry a content type starting with image/ or
 * video/. Fetched videos are kept under the mutex in a list of at most two entries for five
 * minutes, so repeated fetches of the same video reuse the same bytes.
 */
#include "api/publishing/media.h"

namespace ztv::api::publishing {
namespace {

// 8 MiB for images and 100 MiB for videos.
constexpr std::size_t kMaxImageBytes = 8u << 20;
constexpr std::size_t kMaxVideoBytes = 100u << 20;
constexpr std::size_t kKeptVideos = 2;
constexpr auto kKeptFor = std::chrono::minutes(5);

}  // namespace

std::string MediaFetcher::absolute(const std::string& address) const {
  // A "//" address is protocol-relative and is returned unchanged.
  return address.starts_with("/") && !address.starts_with("//") ? config_.origin() + address : address;
}

integrations::Result<integrations::MediaBytes> MediaFetcher::fetch(const integrations::MediaItem& item) const {
  if (item.video) {
    std::lock_guard lock(mutex_);
    // Only videos are reused, and the cache is searched newest first.
    for (const auto& k : recent_) {
      if (k.url == item.url && std::chrono::steady_clock::now() - k.at < kKeptFor) return *k.bytes;
    }
  }
  const std::string origin = config_.origin();
  const bool own = item.url.starts_with(origin + "/");
  integrations::HttpRequest req;
  req.url = item.url;
  req.redirects = integrations::RedirectPolicy::any;
  req.max_response_bytes = item.video ? kMaxVideoBytes : kMaxImageBytes;
  req.timeout = std::chrono::seconds(item.video ? 120 : 30);
  auto got = (own ? self_ : http_).send(req);
  const std::string what = item.video ? "video" : "image";
  const std::string shown = own ? item.url.substr(origin.size()) : item.url;
  if (!got || !got->success()) {
    return integrations::make_error("media", "Couldn't fetch the " + what + " at " + shown + (got ? "" : " (" + got.error().message + ")") +
                                                 ". Check that the address opens in a browser, then retry.");
  }
  auto type = got->content_type();
  if (!type.starts_with(item.video ? "video/" : "image/")) {
    return integrations::make_error("media", "The address " + shown + " doesn't lead to " + (item.video ? "a video" : "an image") +
                                                 ". Use a direct link to the file, then retry.");
  }
  auto slash = item.url.find_last_of('/');
  std::string name = slash == std::string::npos ? item.url : item.url.substr(slash + 1);
  // The file name drops any query or fragment, so ".../clip.mp4?x=1" gives "clip.mp4"; an empty
  // name becomes "upload".
  name = name.substr(0, name.find_first_of("?#"));
  integrations::MediaBytes out{std::move(got->body), type, name.empty() ? "upload" : name};
  if (item.video) {
    std::lock_guard lock(mutex_);
    recent_.push_front({item.url, std::chrono::steady_clock::now(), std::make_shared<const integrations::MediaBytes>(out)});
    // The newest entry goes to the front and the oldest is dropped once there are more than two.
    if (recent_.size() > kKeptVideos) recent_.pop_back();
  }
  return out;
}

}  // namespace ztv::api::publishing
