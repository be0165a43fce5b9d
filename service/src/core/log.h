// Logging: one line per request (method, path without query values, status, milliseconds) and the
// service's own failures, to standard error. Never pass a token, password or key to these.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ztv::core {

void log_info(std::string_view message);
void log_error(std::string_view message);
void log_request(std::string_view method, std::string_view path, int status, double milliseconds);

// Names this process at the start of every line ("[s1]"); empty leaves lines unnamed.
void set_log_identity(std::string identity);

// Replaces where lines go (tests capture them); an empty function restores standard error.
void set_log_sink(std::function<void(std::string_view line)> sink);
void set_request_logging(bool on);

}  // namespace ztv::core
