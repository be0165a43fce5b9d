// What the publishing benchmarks share: their flags, an HTTP client that may reach the loopback
// fakes and the in-process service, and a workspace with its owner's session made straight in
// the store.
#pragma once

#include <cstdint>
#include <string>

#include <unistd.h>

#include "core/auth.h"
#include "core/clock.h"
#include "core/services.h"
#include "integrations/http_client.h"
#include "store/store.h"

namespace bench {

// The value after a flag, or the fallback.
inline std::string arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return fallback;
}

inline ztv::integrations::HttpClient& loopback() {
  static ztv::integrations::HttpClient http([] {
    ztv::integrations::HttpClientOptions o;
    (void)o.addresses.allow("127.0.0.0/8");
    return o;
  }());
  return http;
}

struct Workspace {
  std::int64_t user = 0;
  std::int64_t id = 0;
  std::string token;
};

inline Workspace make_workspace(ztv::core::Services& svc) {
  auto& store = svc.store;
  auto now = svc.clock.now_text();
  Workspace w;
  w.user = store.insert("INSERT INTO users (email, name, created_at, updated_at) VALUES (?, 'Bench', ?, ?)",
                        {"bench-" + std::to_string(::getpid()) + "@example.com", now, now});
  w.id = store.insert(
      "INSERT INTO workspaces (name, owner_id, settings, data, created_at, updated_at) VALUES ('Bench', ?, '{}', '{}', ?, ?)",
      {w.user, now, now});
  store.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, 'owner', '{}', ?)",
             {w.id, w.user, now});
  w.token = ztv::core::issue_session(store, svc, w.user);
  return w;
}

}  // namespace bench
