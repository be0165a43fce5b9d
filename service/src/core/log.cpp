/*
 * Formats log lines with a UTC timestamp and an optional process identity, then sends them to a
 * replaceable sink or to standard error. Request lines can be switched off at run time through an
 * atomic flag. One mutex guards the identity and the sink and also serializes the writes
 * themselves, so lines from different threads do not interleave.
 */
#include "core/log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace ztv::core {
namespace {

std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;
std::string g_identity;  // "[name] " or empty
std::atomic<bool> g_requests{true};

std::string stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // gmtime_r is the reentrant form, so concurrent calls do not share a static tm buffer.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Writes "<time> [<identity>] <text>".
void emit(std::string_view text) {
  std::string line = stamp();
  line += ' ';
  std::lock_guard lock(g_mutex);
  line += g_identity;
  line += text;
  if (g_sink) {
    // A sink receives the line without a trailing newline; only the standard-error path appends
    // one.
    g_sink(line);
    return;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void log_info(std::string_view message) { emit(message); }
void log_error(std::string_view message) { emit("error: " + std::string(message)); }

void log_request(std::string_view method, std::string_view path, int status, double milliseconds) {
  if (!g_requests.load(std::memory_order_relaxed)) return;
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1fms", milliseconds);
  std::string line(method);
  line += ' ';
  line += path;
  line += ' ';
  line += std::to_string(status);
  line += ' ';
  line += ms;
  emit(line);
}

void set_log_identity(std::string identity) {
  std::lock_guard lock(g_mutex);
  g_identity = identity.empty() ? "" : "[" + identity + "] ";
}

void set_log_sink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

void set_request_logging(bool on) { g_requests = on; }

}  // namespace ztv::core
