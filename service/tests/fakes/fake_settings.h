// Points a test service's outside-service settings at the loopback fakes: the allow-list for
// 127.0.0.0/8 and the base address of every fake. `ai` adds a key for the fake AI provider, so
// a test decides whether the AI is configured.
//   ServiceOptions o; o.configure = [&](core::Config& c) { use_fakes(c, fakes(), {.ai = true}); };
#pragma once

#include "core/config.h"
#include "fake_servers.h"

namespace ztv::integrations::testing {

struct FakeChoice {
  bool ai = false;
  bool oauth = false;
};

inline void use_fakes(core::Config& c, const FakeServers& f, FakeChoice choice = {}) {
  c.allow_private_hosts = "127.0.0.0/8";
  c.extra["bluesky-base"] = f.url("bluesky");
  c.extra["devto-base"] = f.url("devto");
  c.extra["reddit-auth-base"] = f.url("reddit");
  c.extra["reddit-api-base"] = f.url("reddit");
  c.extra["discord-webhook-prefix"] = f.url("discord") + "/api/webhooks/";
  c.extra["graph-base"] = f.url("oauth");  // the fake provider also answers pasted Meta tokens
  c.extra["threads-graph-base"] = f.url("oauth");
  // No key unless asked: an empty value counts as unset, whatever the environment holds.
  c.extra["ai-api-key"] = choice.ai ? "fake-ai-key" : "";
  c.extra["ai-provider"] = "openai";
  c.extra["ai-base-url"] = f.url("ai");
  if (choice.oauth) {
    c.extra["oauth-base"] = f.url("oauth");
    c.extra["oauth-client-id"] = "fake-client";
    c.extra["oauth-client-secret"] = "fake-secret";
  } else {
    c.extra["oauth-base"] = "";
  }
}

}  // namespace ztv::integrations::testing
