// The compiled-in command policy and its matching rules.
#include "policy/policy.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

namespace ztv {
namespace {

// One plugin or platform group together with the operation names allowed in it.
struct GroupOperations {
  std::string_view group;
  std::vector<std::string_view> operations;
};

// The plugins' default sets (of `shell` only `open`) and the platform's default sets.
const std::vector<GroupOperations>& allowed_table() {
  static const std::vector<GroupOperations> table{
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"process", {"exit", "restart"}},
      {"shell", {"open"}},
      {"resources", {"close"}},
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "molven_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
        "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  };
  return table;
}

// Lower-cases byte by byte through the unsigned char cast, so non-ASCII bytes are not changed by
// this.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Only `*` is special. It matches any run of characters, including an empty one, and every other
// character must match exactly, case included. Trace "a*c" on "abxc": a matches; the star is
// marked; c fails on b and then on x, advancing the mark each time; c matches c, and the result is
// true.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last `*`.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct Origin {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};

std::optional<Origin> parse_origin(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  const auto& url = *parsed;
  Origin origin;
  origin.scheme = lower(url.scheme());
  if (!url.has_authority()) return std::nullopt;
  origin.host = lower(url.encoded_host());
  if (origin.host.empty()) return std::nullopt;
  if (url.has_port()) {
    if (url.port().empty()) {
      // "host:" means the default port
    } else {
      const auto number = url.port_number();
      if (number == 0) return std::nullopt;  // out of range or zero
      origin.port = number;
    }
  }
  if (origin.port == 0) {
    if (origin.scheme == "https") origin.port = 443;
    else if (origin.scheme == "http") origin.port = 80;
  }
  // The path stays percent-encoded and is compared as written.
  origin.path = std::string(url.encoded_path());
  return origin;
}

}  // namespace

const std::vector<std::string>& allowed_command_names() {
  // Built once, giving names such as "plugin:updater|check".
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& group : allowed_table()) {
      for (auto operation : group.operations) {
        out.push_back("plugin:" + std::string(group.group) + "|" + std::string(operation));
      }
    }
    return out;
  }();
  return names;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  return glob_matches(pattern, label);
}

// Scheme, host and port must be equal. A pattern path that is empty or "/" allows any path;
// otherwise the path is glob-matched. The query and fragment play no part, and either string
// failing to parse refuses.
bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  const auto want = parse_origin(pattern);
  const auto have = parse_origin(url);
  if (!want || !have) return false;
  if (want->scheme != have->scheme || want->host != have->host || want->port != have->port) {
    return false;
  }
  if (want->path.empty() || want->path == "/") return true;
  return glob_matches(want->path, have->path);
}

CommandPolicy::CommandPolicy(std::string local_origin,
                             std::map<std::string, std::vector<Grant>, std::less<>> allowed)
    : local_origin_(std::move(local_origin)), allowed_(std::move(allowed)) {}

bool CommandPolicy::is_listed(std::string_view command) const {
  return allowed_.find(command) != allowed_.end();
}

bool CommandPolicy::permits(std::string_view command, std::string_view page_url,
                            std::string_view window_label) const {
  // A command absent from the map, or one with no grants, is refused.
  auto it = allowed_.find(command);
  if (it == allowed_.end()) return false;
  for (const Grant& grant : it->second) {
    // Local grants match against the local origin and remote grants against their own pattern. The
    // command is allowed when some grant matches the page URL and also lists a window pattern that
    // matches the label.
    const bool context_ok = grant.context == Grant::Context::local
                                ? url_pattern_matches(local_origin_, page_url)
                                : url_pattern_matches(grant.remote_pattern, page_url);
    if (!context_ok) continue;
    for (const auto& window : grant.windows) {
      if (label_matches(window, window_label)) return true;
    }
  }
  return false;
}

// Every compiled-in command gets the same two grants, local origin and service origin, each for
// the window labelled main only. If a name repeats, emplace keeps its first entry.
CommandPolicy make_command_policy(std::string_view service_origin, std::string_view local_origin) {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  for (const auto& name : allowed_command_names()) {
    Grant local;
    local.context = Grant::Context::local;
    local.windows = {"main"};
    Grant remote;
    remote.context = Grant::Context::remote;
    remote.remote_pattern = std::string(service_origin);
    remote.windows = {"main"};
    allowed.emplace(name, std::vector<Grant>{local, remote});
  }
  return CommandPolicy(std::string(local_origin), std::move(allowed));
}

}  // namespace ztv
