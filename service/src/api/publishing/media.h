// MediaFetcher: the one place where a post's media are fetched for a network (the service's own
// files from its own origin, anything else through the guarded client), with size limits and a
// check that an address leads to an image or a video. Networks that fetch media themselves get
// the absolute address instead (`absolute`).
//   MediaFetcher media(config, http, self_http);
//   auto bytes = media.fetch({media.absolute("/media/ab12"), false, "A mug"});
#pragma once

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
};

}  // namespace ztv::api::publishing
