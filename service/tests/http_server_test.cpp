// The HTTP layer on real sockets: keep-alive, limits, bodies taken on disk, request log, graceful stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

// A plain-HTTP connection for checks that need control over the bytes.
class RawConnection {
 public:
  // A failed connect is recorded rather than thrown, so a test can check that connecting fails.
  // The 5-second receive timeout bounds every read, so a missing reply ends the test instead of
  // hanging it.
  explicit RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawConnection() { ::close(fd_); }
  // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE in the test process. The result
  // is true only when every byte went out in this one call.
  bool send(const std::string& s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
  // Reads until `until` appears or the peer closes; returns what arrived.
  std::string read_until(const std::string& until) {
    std::string out;
    char buf[4096];
    while (out.find(until) == std::string::npos) {
      // recv gives 0 on an orderly close and -1 on the receive timeout or an error. Either one
      // ends the loop with whatever has arrived.
      auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // True only for an orderly close. Hitting the 5-second timeout gives -1, which counts as still
  // open.
  bool closed_by_peer() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }
  [[nodiscard]] bool connected() const { return connected_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class HttpServer : public ServiceTest {
 protected:
  ServiceOptions options() override {
    ServiceOptions o;
    o.tls = false;
    // A one-second idle timeout lets the keep-alive test see the close quickly. A 4096-byte header
    // limit makes the 8000-byte header below a 431.
    o.configure = [](core::Config& c) {
      c.idle_timeout_seconds = 1;
      c.max_header_bytes = 4096;
    };
    o.hooks.extra_routes = [this](http::Router& r, core::Services&) {
      r.get("/api/test/slow", [this](Context&) {
        // The promise is fulfilled before sleeping, so the stop test stops the server only once
        // this request is inside its handler.
        slow_started_.set_value();
        std::this_thread::sleep_for(400ms);
        return http::Response::json({{"done", true}});
      });
      // Echoes a body taken on disk and where it lay, so a test can see the file go.
      r.post("/api/test/upload", [](Context& ctx) {
        // The body lies in a file. Both its contents and its path are returned, so the test can
        // later check the path is gone.
        std::ifstream in(ctx.req.body_file, std::ios::binary);
        std::string body{std::istreambuf_iterator<char>(in), {}};
        return http::Response::json({{"body", body}, {"file", ctx.req.body_file}});
      }, {.max_body = 64, .body_to_file = true});
    };
    return o;
  }
  std::uint16_t port() { return service().app().port(); }
  std::promise<void> slow_started_;
};

TEST_F(HttpServer, KeepAliveServesSeveralRequestsOnOneConnectionThenIdlesOut) {
  RawConnection c(port());
  ASSERT_TRUE(c.connected());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send("GET /api/auth/google/config HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Reads up to '}' because every reply here ends with a JSON object. All three replies come
    // over the same socket.
    auto r = c.read_until("}");
    EXPECT_NE(r.find("HTTP/1.1 200"), std::string::npos) << r;
    EXPECT_NE(r.find("\"enabled\":false"), std::string::npos);
  }
  // Blocks for up to the 5-second receive timeout while the one-second idle timeout runs out.
  EXPECT_TRUE(c.closed_by_peer()) << "an idle connection is closed after the idle timeout";
}

TEST_F(HttpServer, OversizeAndMalformedRequestsGetADetail) {
  {
    RawConnection c(port());
    c.send("GET /api/workspaces HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(8000, 'a') + "\r\n\r\n");
    auto r = c.read_until("}");
    EXPECT_NE(r.find("HTTP/1.1 431"), std::string::npos) << r.substr(0, 200);
    EXPECT_NE(r.find("\"detail\""), std::string::npos);
  }
  {
    RawConnection c(port());
    // The announced length is refused from the headers alone, before any body is read.
    c.send("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\nabc");
    auto r = c.read_until("}");
    EXPECT_NE(r.find("HTTP/1.1 413"), std::string::npos) << r.substr(0, 200);
    EXPECT_NE(r.find("The request body is too large."), std::string::npos);
  }
  {
    RawConnection c(port());
    // A request line with no path or version gets a 400.
    c.send("BLAH\r\n\r\n");
    auto r = c.read_until("}");
    EXPECT_NE(r.find("HTTP/1.1 400"), std::string::npos) << r.substr(0, 200);
  }
}

// A route taking its body on disk: its own limit holds as soon as the headers are read, a client
// asking to continue hears so before sending, and no temporary file outlives its request.
TEST_F(HttpServer, BodiesOnDiskKeepTheRoutesLimitAndLeaveNoFile) {
  {
    RawConnection c(port());
    // Five bytes is within the route's 64-byte limit. With Expect: 100-continue, the interim 100
    // must arrive before the body is sent, which is why only up to the blank line is read first.
    ASSERT_TRUE(c.send("POST /api/test/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
    EXPECT_NE(c.read_until("\r\n\r\n").find("HTTP/1.1 100 Continue"), std::string::npos);
    ASSERT_TRUE(c.send("hello"));
    auto r = c.read_until("}");
    EXPECT_NE(r.find("HTTP/1.1 200"), std::string::npos) << r;
    EXPECT_NE(r.find("\"body\":\"hello\""), std::string::npos) << r;
    // The path sits after "file":" (8 characters) and runs up to the next quote. The file must be
    // gone once the reply has been sent.
    auto at = r.find("\"file\":\"");
    ASSERT_NE(at, std::string::npos) << r;
    at += 8;
    std::string file = r.substr(at, r.find('"', at) - at);
    EXPECT_FALSE(file.empty());
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
  }
  struct Case {
    const char* name;
    std::string request;
  };
  const std::string head = "POST /api/test/upload HTTP/1.1\r\nHost: x\r\n";
  // 65 announced bytes exceed 64 before any body arrives. In the chunked case a 0x40-byte chunk
  // (64) plus one more byte reaches 65 while the body is being read.
  for (const auto& c : std::vector<Case>{
           {"announced length over the limit, body never sent", head + "Content-Length: 65\r\n\r\n"},
           {"chunked body growing past the limit", head + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'x') +
                                                       "\r\n1\r\nx\r\n0\r\n\r\n"},
       }) {
    SCOPED_TRACE(c.name);
    RawConnection conn(port());
    ASSERT_TRUE(conn.send(c.request));
    auto r = conn.read_until("}");
    EXPECT_NE(r.find("HTTP/1.1 413"), std::string::npos) << r.substr(0, 200);
    EXPECT_NE(r.find("The request body is too large."), std::string::npos);
  }
  // A refused body's file goes right after the refusal is sent, which the client may read first.
  auto tmp = std::filesystem::path(service().services().config.data_dir) / "tmp";
  auto left = [&] {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(tmp)) names += e.path().filename().string() + " ";
    return names;
  };
  // Polls up to 500 × 10 ms, about 5 seconds, because the refused body's file may still exist when
  // the client reads the refusal.
  for (int i = 0; i < 500 && !left().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(left(), "");
}

TEST_F(HttpServer, RequestLogHasMethodPathStatusAndNoQueryValues) {
  std::vector<std::string> lines;
  std::mutex m;
  core::set_request_logging(true);
  // Lines arrive from server threads, so both the sink and the logged check take the mutex.
  core::set_log_sink([&](std::string_view line) {
    std::lock_guard lock(m);
    lines.emplace_back(line);
  });
  auto logged = [&](const std::string& what) {
    std::lock_guard lock(m);
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(what) != std::string::npos; });
  };
  auto ann = sign_up("Ann");
  (void)client().get("/api/workspaces", ann.token);
  (void)client().post_json("/api/auth/reset-password", {{"token", "secret-reset-token"}, {"password", "whatever123"}});
  {
    // An event stream is logged when it ends.
    EventListener events(client(), "/api/events?token=" + ann.token + "&x=1");
    ASSERT_TRUE(events.wait_open());
  }
  // The event-stream line is written only once the stream ends, after the listener goes out of
  // scope, so the test polls for it.
  for (int i = 0; i < 500 && !logged("GET /api/events 200"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(logged("GET /api/events 200"));
  // The sink and request logging are process-wide, so both are reset before the other tests run.
  core::set_log_sink(nullptr);
  core::set_request_logging(false);
  std::lock_guard lock(m);
  bool saw_list = false;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find(ann.token), std::string::npos) << l;
    EXPECT_EQ(l.find("secret-reset-token"), std::string::npos) << l;
    // No '?' in any line means no query is logged, including the event stream's token and x=1.
    EXPECT_EQ(l.find('?'), std::string::npos) << l;
    // The line must end with "ms", the request's duration, after the method, path and status.
    if (l.find("GET /api/workspaces 200 ") != std::string::npos && l.ends_with("ms")) saw_list = true;
  }
  EXPECT_TRUE(saw_list);
}

TEST_F(HttpServer, StopLetsARequestInFlightFinish) {
  auto started = slow_started_.get_future();
  auto pending = std::async(std::launch::async, [&] { return client().get("/api/test/slow"); });
  // Stop is called only once the slow handler has started, so the request is surely in flight.
  ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
  service().app().stop();
  // The request started before stop still completes with its full body.
  auto r = pending.get();
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, "{\"done\":true}");
  // After stop the listening socket is gone, so a new connect fails.
  RawConnection after(port());
  EXPECT_FALSE(after.connected()) << "no new connections after stop";
}

}  // namespace
}  // namespace ztv::test
