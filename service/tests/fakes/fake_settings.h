// Points a test service's outside-service settings at the loopback fakes: the allow-list for
// 127.0.0.0/8 and the base address of every fake. `ai` adds a key for the fake AI provider, so
// a test decides whether the AI is configured; `oauth` sends every sign-in to the fake provider.
//   ServiceOptions o; o.configure = [&](core::Config& c) { use_fakes(c, fakes(), {.ai = true}); };
// Benchmarks that start the fakes themselves use `use_fake_addresses` with their ports.
#pragma once

#include <functional>
#include <string>

#include "core/config.h"
#include "fake_servers.h"

namespace ztv::integrations::testing {

struct FakeChoice {
  bool ai = false;
  bool oauth = false;
};

// `url(name)` is the address of the fake of that name ("http://127.0.0.1:PORT").
inline void use_fake_addresses(core::Config& c, const std::function<std::string(const std::string&)>& url, FakeChoice choice = {}) {
  c.allow_private_hosts = "127.0.0.0/8";
  c.extra["bluesky-base"] = url("bluesky");
  c.extra["devto-base"] = url("devto");
  c.extra["reddit-auth-base"] = url("reddit");
  c.extra["reddit-api-base"] = url("reddit");
  c.extra["discord-webhook-prefix"] = url("discord") + "/api/webhooks/";
  c.extra["bluesky-web-base"] = url("bluesky");
  c.extra["graph-base"] = url("facebook");
  c.extra["facebook-web-base"] = url("facebook");
  c.extra["instagram-graph-base"] = url("instagram");
  c.extra["threads-graph-base"] = url("threads");
  c.extra["x-api-base"] = url("x");
  c.extra["x-web-base"] = url("x");
  c.extra["linkedin-api-base"] = url("linkedin");
  c.extra["linkedin-web-base"] = url("linkedin");
  c.extra["youtube-api-base"] = url("youtube");
  c.extra["youtube-web-base"] = url("youtube");
  c.extra["google-business-base"] = url("google_business");
  c.extra["pinterest-api-base"] = url("pinterest");
  c.extra["pinterest-web-base"] = url("pinterest");
  c.extra["nostr-relays"] = "ws" + url("relay").substr(4) + "/";
  c.extra["nostr-web-base"] = url("relay");
  c.extra["network-poll-ms"] = "50";
  c.extra["upload-chunk-bytes"] = "262144";  // YouTube's smallest chunk, so small test videos take several
  // No key unless asked: an empty value counts as unset, whatever the environment holds.
  c.extra["ai-api-key"] = choice.ai ? "fake-ai-key" : "";
  c.extra["ai-provider"] = "openai";
  c.extra["ai-base-url"] = url("ai");
  if (choice.oauth) {
    c.extra["oauth-base"] = url("oauth");
    c.extra["oauth-client-id"] = "fake-client";
    c.extra["oauth-client-secret"] = "fake-secret";
  } else {
    c.extra["oauth-base"] = "";
  }
}

inline void use_fakes(core::Config& c, const FakeServers& f, FakeChoice choice = {}) {
  use_fake_addresses(c, [&f](const std::string& name) { return f.url(name); }, choice);
}

}  // namespace ztv::integrations::testing
