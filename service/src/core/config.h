// Config: every setting of the service, from flags and ZTV_* environment variables (flags win).
// Secrets (SMTP password, secret key) are best given in the environment, where `ps` cannot see
// them. Settings of later families need no new flag: `--set name=value` or `ZTV_NAME=value`, read
// with `setting("name")`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ztv::core {

struct Config {
  // Network
  std::string listen_host = "127.0.0.1";
  std::uint16_t listen_port = 8443;  // 0 picks a free port
  std::string tls_cert, tls_key;
  bool plain_http = false;
  std::string public_origin;  // used in links sent by mail; default from --listen
  std::vector<std::string> cors_origins = {"ztv://localhost"};  // the desktop shell's app scheme
  int io_threads = 2;
  int handler_threads = 4;  // 0 runs handlers on the I/O threads
  std::size_t max_body_bytes = 16u << 20;
  std::size_t max_header_bytes = 16u << 10;
  int idle_timeout_seconds = 60;
  int heartbeat_seconds = 20;
  int shutdown_grace_seconds = 10;

  // Storage and files
  std::string data_dir = "var/data";
  std::string db;  // empty: sqlite:<data_dir>/zentrova.db
  std::string web_dir;
  std::string releases_dir;

  // Mail: with no SMTP URL, messages go to <data_dir>/mail as .eml files.
  std::string smtp_url, smtp_user, smtp_password;
  std::string mail_from = "Zentrova <no-reply@zentrova.localhost>";

  // Google sign-in: disabled without a client id.
  std::string google_client_id;
  std::string google_keys_url = "https://www.googleapis.com/oauth2/v3/certs";

  // Secret encryption key (base64 or 64 hex digits); empty: <data_dir>/secret.key, made on first use.
  std::string secret_key;

  std::map<std::string, std::int64_t> plan_limits;  // overrides of the default plan
  std::string allow_private_hosts;  // comma-separated CIDR ranges outgoing requests may reach
  int session_days = 30;
  bool log_requests = true;

  std::map<std::string, std::string> extra;  // --set name=value

  [[nodiscard]] std::string db_url() const;
  [[nodiscard]] std::string origin() const;  // public_origin or one made from --listen
  // `--set name=value`, else the environment variable ZTV_<NAME> (upper case, '-' → '_').
  [[nodiscard]] std::optional<std::string> setting(const std::string& name) const;
};

struct ConfigResult {
  Config config;
  std::string error;  // non-empty when the command line is wrong
  bool help = false;
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

[[nodiscard]] ConfigResult parse_config(const std::vector<std::string>& args, const EnvLookup& env);
[[nodiscard]] EnvLookup process_env();
[[nodiscard]] std::string config_usage();

}  // namespace ztv::core
