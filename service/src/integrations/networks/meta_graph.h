// What Facebook Pages, Instagram and Threads share: Meta's Graph API calls (form bodies with the
// access token, the {"error": {code, error_subcode, message}} answers turned into sentences), the
// check of a pasted token, and container publishing (create, wait until FINISHED, publish) that
// Instagram and Threads both use.
#pragma once

#include <string>

#include "networks/common.h"

namespace ztv::integrations::net {

class Graph {
 public:
  Graph(const HttpClient& http, std::string base, std::string label)
      : http_(http), base_(strip_slash_copy(std::move(base))), label_(std::move(label)) {}

  // A call to base + path; `fields` go in the form body (POST, with the token) or the query (GET,
  // DELETE, with the token in the Authorization header).
  [[nodiscard]] Result<json::object> call(const char* method, const std::string& path, const std::string& token,
                                          std::vector<std::pair<std::string, std::string>> fields = {}) const;
  [[nodiscard]] const std::string& base() const { return base_; }
  [[nodiscard]] const std::string& label() const { return label_; }

  // A Graph error answer in words (auth_expired for code 190, rate_limited for throttling, the
  // daily publishing caps, and the network's own message otherwise).
  [[nodiscard]] Error failure(const HttpResult& r) const;

 private:
  static std::string strip_slash_copy(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  }
  const HttpClient& http_;
  std::string base_, label_;
};

// The identity behind a pasted token: a Facebook Page, an Instagram professional account or a
// Threads profile.
[[nodiscard]] Result<AccountIdentity> verify_meta_token(const HttpClient& http, const std::string& platform,
                                                        const std::string& base, const Credentials& c);

// Container publishing of Instagram and Threads. `create` makes the container(s) and returns the
// one to publish; the rest polls its status and publishes it, keeping ids in the publish state.
struct ContainerFlow {
  std::string user;                       // the account id the containers belong to
  std::string publish_path;               // "media_publish" or "threads_publish"
  std::string status_fields;              // "status_code" or "status,error_message"
  std::chrono::milliseconds poll_every;
};

[[nodiscard]] PublishStep publish_container(const Graph& g, PublishCall& call, const ContainerFlow& flow,
                                            const std::function<Result<std::string>()>& create);

}  // namespace ztv::integrations::net
