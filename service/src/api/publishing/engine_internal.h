// What the engine's files share: a task (one network version of a post on its way out), its
// result, a post's progress, and small helpers. Private to api/publishing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <boost/json/object.hpp>

#include "api/publishing/engine.h"
#include "integrations/networks.h"

namespace ztv::api::publishing {

constexpr const char* kDueStatuses = "status IN ('scheduled', 'approved')";
constexpr std::size_t kChunk = 200;  // ids per IN (…) list

// "?, ?, ?" for an IN list of n values.
[[nodiscard]] std::string marks(std::size_t n);
[[nodiscard]] std::string text_of(const boost::json::object& o, const char* key);
[[nodiscard]] std::string interrupted_error(const std::string& platform);

struct PublishEngine::Task {
  std::int64_t post_id = 0;
  std::int64_t variant_id = 0;
  std::int64_t workspace_id = 0;
  std::string platform;
  std::string host;
  std::optional<std::int64_t> account_id;
  std::optional<integrations::Credentials> credentials;
  std::string provider;  // the sign-in provider of an OAuth account ("" otherwise)
  std::string problem;   // when set, nothing is sent and this is the network's error
  boost::json::object content;
  boost::json::object progress;  // the adapter's multi-step state, as stored on the variant
  bool recover = false;          // the final request may have gone out before a restart
  bool refreshed = false;        // the sign-in was renewed after a refusal already
};

struct PublishEngine::Result {
  std::int64_t post_id = 0;
  std::int64_t variant_id = 0;
  std::int64_t workspace_id = 0;
  std::optional<std::int64_t> account_id;
  bool ok = false;
  std::string url, external_id, error;
  std::optional<integrations::Error> account_error;
  boost::json::object outcome;  // ref, notes, first comment
  bool waiting = false;          // not done: come back after `wait`
  std::chrono::milliseconds wait{0};
};

struct PublishEngine::Progress {
  std::int64_t workspace_id = 0;
  int remaining = 0;
  bool changed = false;  // something was attempted or marked this round
  std::set<std::int64_t> attempted;
};

}  // namespace ztv::api::publishing
