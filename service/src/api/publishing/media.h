// MediaFetcher: the one place where a post's media are fetched for a network (the service's own
// files from its own origin, anything else through the guarded client), with size limits and a
// check that an address leads to an image or a video. Networks that fetch media themselves get
// the absolute address instead (`absolute`). The last videos fetched are kept for a moment, as an
// upload in chunks asks for the same file once per chunk.
//   MediaFetcher media(config, http, self_http);
//   auto bytes = media.fetch({media.absolute("/media/ab12"), false, "A mug"});
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/config.h"
#include "integrations/networks.h"

namespace ztv::api::publishing {

class MediaFetcher final : public integrations::MediaSource {
 public:
  MediaFetcher(const core::Config& config, const integrations::HttpClient& http, const integrations::HttpClient& self)
      : config_(config), http_(http), self_(self) {}

  // A same-origin path ("/media/…") as an address others can fetch.
  [[nodiscard]] std::string absolute(const std::string& address) const;
  [[nodiscard]] integrations::Result<integrations::MediaBytes> fetch(const integrations::MediaItem& item) const override;

 private:
  const core::Config& config_;
  const integrations::HttpClient& http_;
  const integrations::HttpClient& self_;
  mutable std::mutex mutex_;
  struct Kept {
    std::string url;
    std::chrono::steady_clock::time_point at;
    std::shared_ptr<const integrations::MediaBytes> bytes;
  };
  mutable std::deque<Kept> recent_;
};

}  // namespace ztv::api::publishing
