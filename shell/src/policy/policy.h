// CommandPolicy: which page commands may be called, from which page origins and windows. The
// table is compiled in and read-only; every decision is made here, on the URL of the calling
// page as the host observed it and on the calling window's label.
//
//   CommandPolicy policy = make_command_policy("https://localhost:8443", "ztv://localhost");
//   bool ok = policy.permits("plugin:shell|open", "https://localhost:8443/app", "main");
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ztv {

// One grant of a command: a page context and the windows (label patterns) it covers.
struct Grant {
  enum class Context { local, remote };
  Context context = Context::local;
  std::string remote_pattern;  // a URL pattern; used when context is remote
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

class CommandPolicy {
 public:
  CommandPolicy(std::string local_origin, std::map<std::string, std::vector<Grant>, std::less<>> allowed);

  bool is_listed(std::string_view command) const;
  // True when a grant of `command` covers both the page URL and the window label.
  bool permits(std::string_view command, std::string_view page_url, std::string_view window_label) const;
  const std::map<std::string, std::vector<Grant>, std::less<>>& allowed() const { return allowed_; }

 private:
  std::string local_origin_;
  std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
};

// The shipped policy: every listed command granted to the local origin and to the service origin,
// in the window `main` only.
CommandPolicy make_command_policy(std::string_view service_origin, std::string_view local_origin);

// The listed commands, "plugin:<group>|<operation>".
const std::vector<std::string>& allowed_command_names();

// A URL pattern: scheme, host and port must equal the URL's (host without case, port by its
// default when omitted); a pattern path that is empty or "/" covers every path, otherwise it is
// matched with `*` wildcards; the URL's query and fragment are not considered.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// Label pattern with `*` wildcards.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace ztv
