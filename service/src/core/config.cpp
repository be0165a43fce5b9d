/*
 * Builds the service's Config. parse_config() first copies ZTV_* variables through the given
 * lookup, then walks the arguments so that flags override them, and stops at the first error with
 * result.error set. Helpers parse integers, plan-limit lists and comma lists. Config methods
 * supply defaults for the instance name, database URL and origin, and setting() reads --set values
 * or the environment. The lookup is a parameter so a caller can pass any environment;
 * process_env() supplies the real one.
 */
#include "core/config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace ztv::core {
namespace {

// The whole string must be a number: "12x", "" and " 5" fail, because from_chars accepts no
// leading blanks and must consume every character.
bool parse_int(const std::string& s, long long& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// "name=N,name=N"; false when an entry is malformed.
bool parse_limits(const std::string& text, std::map<std::string, std::int64_t>& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    // Empty items, from "a=1,,b=2" or a trailing comma, are skipped.
    if (item.empty()) continue;
    auto eq = item.find('=');
    long long n = 0;
    // A key without '=', an empty key or a non-numeric value rejects the whole text; entries
    // before it have already been written to out.
    if (eq == std::string::npos || eq == 0 || !parse_int(item.substr(eq + 1), n)) return false;
    // A repeated key keeps its last value: "brands=3,brands=5" stores 5.
    out[item.substr(0, eq)] = n;
  }
  return true;
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Uses <= so a text ending in ',' runs one more pass, finding an empty item that is dropped; an
  // empty text gives an empty list.
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    auto item = text.substr(start, end - start);
    if (!item.empty()) out.push_back(item);
    start = end + 1;
  }
  return out;
}

}  // namespace

// Example: host "build1.example.org" with pid 42 gives "build1:42"; if gethostname fails or
// returns nothing, the result is "localhost:42".
std::string Config::instance_name() const {
  if (!instance.empty()) return instance;
  char host[256] = {};
  // Passing one byte less than the buffer keeps the zeroed last byte as a terminator if the name
  // is truncated.
  if (::gethostname(host, sizeof host - 1) != 0 || !*host) std::strcpy(host, "localhost");
  std::string name(host);
  name = name.substr(0, name.find('.'));
  return name + ":" + std::to_string(::getpid());
}

std::string Config::db_url() const { return db.empty() ? "sqlite:" + data_dir + "/zentrova.db" : db; }

std::string Config::origin() const {
  if (!public_origin.empty()) return public_origin;
  std::string host = listen_host == "127.0.0.1" || listen_host == "0.0.0.0" || listen_host == "::1" ? "localhost"
                                                                                                       : listen_host;
  return std::string(plain_http ? "http" : "https") + "://" + host + ":" + std::to_string(listen_port);
}

std::optional<std::string> Config::setting(const std::string& name) const {
  // A --set value wins over the environment, even when it is empty.
  if (auto it = extra.find(name); it != extra.end()) return it->second;
  std::string env = "ZTV_";
  // Example: "print-routes" becomes ZTV_PRINT_ROUTES.
  for (char c : name) env += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const char* v = std::getenv(env.c_str())) return std::string(v);
  return std::nullopt;
}

EnvLookup process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
  };
}

ConfigResult parse_config(const std::vector<std::string>& args, const EnvLookup& env) {
  ConfigResult result;
  Config& c = result.config;
  auto from_env = [&](const char* name, std::string& target) {
    if (auto v = env(name)) target = *v;
  };
  from_env("ZTV_DATA", c.data_dir);
  from_env("ZTV_DB", c.db);
  from_env("ZTV_PUBLIC_ORIGIN", c.public_origin);
  from_env("ZTV_SMTP_URL", c.smtp_url);
  from_env("ZTV_SMTP_USER", c.smtp_user);
  from_env("ZTV_SMTP_PASSWORD", c.smtp_password);
  from_env("ZTV_MAIL_FROM", c.mail_from);
  from_env("ZTV_GOOGLE_CLIENT_ID", c.google_client_id);
  from_env("ZTV_GOOGLE_KEYS_URL", c.google_keys_url);
  from_env("ZTV_SECRET_KEY", c.secret_key);
  from_env("ZTV_ALLOW_PRIVATE_HOSTS", c.allow_private_hosts);
  from_env("ZTV_INSTANCE", c.instance);
  // Only "1" or "true" turn it on; any other value, "yes" included, turns it off.
  if (auto v = env("ZTV_TRUST_PROXY")) c.trust_proxy = *v == "1" || *v == "true";
  // Replaces the default app-scheme origin rather than adding to it.
  if (auto v = env("ZTV_CORS_ORIGINS")) c.cors_origins = split_list(*v);
  // A malformed value stops parsing before any flag is read.
  if (auto v = env("ZTV_PLAN_LIMITS"); v && !parse_limits(*v, c.plan_limits)) {
    result.error = "ZTV_PLAN_LIMITS must look like brands=3,channels=5";
    return result;
  }

  // The first --cors-origin flag discards the list from the default or ZTV_CORS_ORIGINS, and later
  // ones add to it, so flags replace the environment's list rather than extend it.
  bool cors_from_flags = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool has_value = false;
    // Only "--name=value" is split; short options such as "-x=y" are compared as whole names and
    // end up unknown.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    // Takes the inline value or consumes the next argument, advancing i so the loop skips it:
    // "--db x" reads x and moves past it.
    auto need = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= args.size()) {
        result.error = arg + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    // Both bounds are inclusive, and the error message names them.
    auto need_int = [&](long long lo, long long hi, long long& out) -> bool {
      if (!need()) return false;
      if (!parse_int(value, out) || out < lo || out > hi) {
        result.error = arg + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return false;
      }
      return true;
    };
    long long n = 0;
    // --help only sets a flag; parsing continues, so a later bad option still reports an error.
    if (arg == "--help" || arg == "-h") {
      result.help = true;
    } else if (arg == "--listen") {
      if (!need()) return result;
      // rfind splits at the last colon, so "[::1]:8443" gives host "[::1]" and port 8443; port 0
      // is allowed.
      auto colon = value.rfind(':');
      if (colon == std::string::npos || !parse_int(value.substr(colon + 1), n) || n < 0 || n > 65535) {
        result.error = "--listen must be HOST:PORT";
        return result;
      }
      c.listen_host = value.substr(0, colon);
      // A leading '[' drops the first and last characters, turning "[::1]" into "::1".
      if (c.listen_host.size() > 2 && c.listen_host.front() == '[') c.listen_host = c.listen_host.substr(1, c.listen_host.size() - 2);
      // ":8080" listens on 0.0.0.0.
      if (c.listen_host.empty()) c.listen_host = "0.0.0.0";
      c.listen_port = static_cast<std::uint16_t>(n);
    } else if (arg == "--tls-cert") {
      if (!need()) return result;
      c.tls_cert = value;
    } else if (arg == "--tls-key") {
      if (!need()) return result;
      c.tls_key = value;
    } else if (arg == "--plain-http") {
      c.plain_http = true;
    } else if (arg == "--db") {
      if (!need()) return result;
      c.db = value;
    } else if (arg == "--data") {
      if (!need()) return result;
      c.data_dir = value;
    } else if (arg == "--web") {
      if (!need()) return result;
      c.web_dir = value;
    } else if (arg == "--releases") {
      if (!need()) return result;
      c.releases_dir = value;
    } else if (arg == "--public-origin") {
      if (!need()) return result;
      c.public_origin = value;
    } else if (arg == "--cors-origin") {
      if (!need()) return result;
      if (!cors_from_flags) c.cors_origins.clear();
      cors_from_flags = true;
      c.cors_origins.push_back(value);
    } else if (arg == "--io-threads") {
      if (!need_int(1, 64, n)) return result;
      c.io_threads = static_cast<int>(n);
    } else if (arg == "--handler-threads") {
      if (!need_int(0, 256, n)) return result;
      c.handler_threads = static_cast<int>(n);
    } else if (arg == "--max-body") {
      // The upper bound 1 << 34 is 16 GiB.
      if (!need_int(1024, 1LL << 34, n)) return result;
      c.max_body_bytes = static_cast<std::size_t>(n);
    } else if (arg == "--idle-timeout") {
      if (!need_int(1, 3600, n)) return result;
      c.idle_timeout_seconds = static_cast<int>(n);
    } else if (arg == "--heartbeat") {
      if (!need_int(1, 3600, n)) return result;
      c.heartbeat_seconds = static_cast<int>(n);
    } else if (arg == "--smtp-url") {
      if (!need()) return result;
      c.smtp_url = value;
    } else if (arg == "--smtp-user") {
      if (!need()) return result;
      c.smtp_user = value;
    } else if (arg == "--mail-from") {
      if (!need()) return result;
      c.mail_from = value;
    } else if (arg == "--google-client-id") {
      if (!need()) return result;
      c.google_client_id = value;
    } else if (arg == "--google-keys-url") {
      if (!need()) return result;
      c.google_keys_url = value;
    } else if (arg == "--plan-limit") {
      if (!need()) return result;
      // Writes into the same map as ZTV_PLAN_LIMITS, so each key given by a flag overrides the
      // environment, and later flags override earlier ones.
      if (!parse_limits(value, c.plan_limits)) {
        result.error = "--plan-limit must look like brands=3";
        return result;
      }
    } else if (arg == "--allow-private-hosts") {
      if (!need()) return result;
      c.allow_private_hosts = value;
    } else if (arg == "--session-days") {
      if (!need_int(1, 3650, n)) return result;
      c.session_days = static_cast<int>(n);
    } else if (arg == "--instance") {
      if (!need()) return result;
      c.instance = value;
    } else if (arg == "--trust-proxy") {
      c.trust_proxy = true;
    } else if (arg == "--quiet") {
      c.log_requests = false;
    } else if (arg == "--routes") {
      // A setting rather than a field: main reads it before serving anything.
      c.extra["print-routes"] = "1";
    } else if (arg == "--set") {
      if (!need()) return result;
      auto eq = value.find('=');
      if (eq == std::string::npos || eq == 0) {
        result.error = "--set must look like name=value";
        return result;
      }
      // Only the first '=' splits, so "a=b=c" stores "b=c" under "a"; an empty value is allowed,
      // an empty name is not.
      c.extra[value.substr(0, eq)] = value.substr(eq + 1);
    } else {
      result.error = "unknown option " + arg + " (see --help)";
      return result;
    }
  }
  // Checked after all flags, so their order does not matter, and --help skips it. Unlike the
  // earlier errors, this one still returns the fully parsed config.
  if (!c.plain_http && !result.help && (c.tls_cert.empty() || c.tls_key.empty())) {
    result.error = "give --tls-cert and --tls-key, or --plain-http";
  }
  return result;
}

std::string config_usage() {
  return R"(zentrova-service: the local Zentrova service

  --listen HOST:PORT        address to serve on (default 127.0.0.1:8443; port 0 picks one)
  --tls-cert FILE           certificate chain (PEM)
  --tls-key FILE            private key (PEM)
  --plain-http              serve plain HTTP instead of TLS (tests, benchmarks)
  --data DIR                data folder: SQLite file, mail outbox, secret key (default var/data)
  --db URL                  sqlite:PATH or postgres://… (default sqlite:DIR/zentrova.db)
  --web DIR                 hosted client build served at / (default: a placeholder page)
  --releases DIR            release files served under /downloads
  --public-origin URL       origin used in links sent by mail (default from --listen)
  --cors-origin ORIGIN      an origin allowed to call /api from a browser (repeatable)
  --io-threads N            network threads (default 2)
  --handler-threads N       threads running handlers; 0 runs them on the network threads (default 4)
  --max-body BYTES          largest request body (default 16 MiB)
  --idle-timeout SECONDS    keep-alive idle time (default 60)
  --heartbeat SECONDS       event-stream heartbeat interval (default 20)
  --smtp-url URL            send mail over SMTP (smtp:// or smtps://); default: .eml files in DIR/mail
  --smtp-user NAME          SMTP user (password only in ZTV_SMTP_PASSWORD)
  --mail-from ADDRESS       sender of the service's mail
  --google-client-id ID     enables Google sign-in for this OAuth client id
  --google-keys-url URL     where Google's signing keys are fetched (JWKS)
  --plan-limit KEY=N        overrides a limit of the default plan (repeatable, comma-separated)
  --allow-private-hosts L   CIDR ranges outgoing requests may reach although private (tests)
  --session-days N          sign-in lifetime (default 30)
  --set NAME=VALUE          a setting read by a feature (else ZTV_NAME in the environment)
  --instance NAME           this process's name in its log lines (default HOST:PID)
  --trust-proxy             take the client address from X-Real-IP on requests from loopback
  --quiet                   no request log
  --routes                  start, print the route table ("METHOD pattern" lines) and stop

Environment: ZTV_DATA, ZTV_DB, ZTV_PUBLIC_ORIGIN, ZTV_CORS_ORIGINS, ZTV_SMTP_URL, ZTV_SMTP_USER,
ZTV_SMTP_PASSWORD, ZTV_MAIL_FROM, ZTV_GOOGLE_CLIENT_ID, ZTV_GOOGLE_KEYS_URL, ZTV_SECRET_KEY,
ZTV_PLAN_LIMITS, ZTV_ALLOW_PRIVATE_HOSTS, ZTV_INSTANCE, ZTV_TRUST_PROXY. Flags win over the environment.
)";
}

}  // namespace ztv::core
