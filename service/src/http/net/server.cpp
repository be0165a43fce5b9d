/*
 * Runs an HTTP/1.1 server on Boost.Beast. Accepted TCP or TLS connections are spread round-robin
 * over per-thread io_contexts, and each Session reads a request's headers, chooses an in-memory or
 * temp-file body from the route's BodyPlan, runs the dispatch inline or on a handler pool, then
 * writes a string, file-slice, deferred or server-sent-event answer before reading the next
 * request or closing. Impl keeps the shared state: the session registry and in-flight count,
 * guarded by one mutex and condition variable, which stop() waits on. start() must run before
 * stop(). stop() closes the acceptor, asks each live session to wind down, waits out the grace
 * period, then stops the contexts and joins the threads and the pool.
 */
#include "http/net/server.h"

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "core/log.h"

namespace ztv::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

// Each network thread runs its own io_context and owns the connections it accepted, so a
// connection's steps never race and need no strand; the plain executor type avoids the
// type-erased dispatch on every operation.
using Executor = net::io_context::executor_type;
using TcpStream = beast::basic_stream<tcp, Executor>;
using TlsStream = beast::ssl_stream<TcpStream>;
using Timer = net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Executor>;

namespace {

// The detail is inserted as is, so it must hold no quote or backslash; every caller here passes a
// fixed sentence.
std::string json_detail(std::string_view detail) { return std::string("{\"detail\":\"") + std::string(detail) + "\"}"; }

// A file answered from `offset` for `length` bytes (a byte range), as a Beast File.
class SliceFile {
 public:
  // A SliceFile with no slice set answers the whole file, because open records the full size as
  // the length.
  SliceFile() = default;
  bool is_open() const { return file_.is_open(); }
  void close(beast::error_code& ec) { file_.close(ec); }
  void open(char const* path, beast::file_mode mode, beast::error_code& ec) {
    file_.open(path, mode, ec);
    if (!ec) length_ = file_.size(ec);
  }
  // Narrows the file to [offset, offset + length); the length is cut at the file's end.
  void slice(std::uint64_t offset, std::optional<std::uint64_t> length, beast::error_code& ec) {
    // Example: a 1000-byte file with offset 900 and length 500 gives length_ = min(500, 100) =
    // 100; offset 1200 is clamped to 1000 and gives length 0.
    const std::uint64_t whole = file_.size(ec);
    if (ec) return;
    if (offset > whole) offset = whole;
    length_ = std::min(length.value_or(whole - offset), whole - offset);
    file_.seek(offset, ec);
  }
  // Returns the slice length, not the file size; basic_file_body sends only that many bytes from
  // the seeked position.
  std::uint64_t size(beast::error_code& ec) const {
    ec = {};
    return length_;
  }
  std::uint64_t pos(beast::error_code& ec) const { return file_.pos(ec); }
  void seek(std::uint64_t offset, beast::error_code& ec) { file_.seek(offset, ec); }
  // Reads from the current position, which slice() has already moved to the offset.
  std::size_t read(void* buffer, std::size_t n, beast::error_code& ec) const { return file_.read(buffer, n, ec); }
  std::size_t write(void const* buffer, std::size_t n, beast::error_code& ec) { return file_.write(buffer, n, ec); }

 private:
  beast::file file_;
  std::uint64_t length_ = 0;
};
using SliceBody = bhttp::basic_file_body<SliceFile>;

// Lets Impl hold TCP and TLS sessions in one registry and ask any of them to wind down.
class SessionBase {
 public:
  virtual ~SessionBase() = default;
  virtual void shutdown_soon() = 0;
};

}  // namespace

struct Server::Impl {
  // Declared before the io_context so they outlive it: destroying the context destroys pending
  // handlers, whose sessions then unregister here.
  std::mutex mutex;
  std::condition_variable idle_cv;
  // Keyed by raw pointer so a dying session can erase itself from its destructor; the weak_ptr
  // lets stop() take a strong reference only while the session still lives.
  std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
  // Counts requests out on the pool or waiting on a Deferred; stop() waits for zero.
  int in_flight = 0;

  ServerOptions opt;
  Dispatch dispatch;
  std::vector<std::unique_ptr<net::io_context>> contexts;  // one per network thread
  // Touched only by do_accept, which runs from start() and then from accept completions on the
  // first context's single thread.
  std::size_t next_context = 0;                            // round-robin for new connections
  std::optional<ssl::context> tls;
  std::optional<tcp::acceptor> acceptor;
  // Keep the network threads running while handlers are out on the pool: once stop() has closed
  // the acceptor, a session waiting for its handler has no operation pending on its context.
  std::vector<net::executor_work_guard<Executor>> work;
  std::unique_ptr<net::thread_pool> pool;
  std::vector<std::thread> threads;
  std::atomic<bool> stopping{false};
  std::atomic<bool> started{false};
  std::uint16_t bound_port = 0;

  Impl(ServerOptions o, Dispatch d) : opt(std::move(o)), dispatch(std::move(d)) {
    // A concurrency hint of 1 matches the single thread that runs each context; at least one
    // context is made even when io_threads is 0 or less.
    for (int i = 0; i < std::max(1, opt.io_threads); ++i) contexts.push_back(std::make_unique<net::io_context>(1));
    // The acceptor lives on the first context, so its operations and do_accept's completions run
    // on that thread.
    acceptor.emplace(*contexts.front());
  }

  void add_session(SessionBase* s, std::weak_ptr<SessionBase> w) {
    std::lock_guard lock(mutex);
    sessions.emplace(s, std::move(w));
  }
  void remove_session(SessionBase* s) {
    std::lock_guard lock(mutex);
    sessions.erase(s);
    // Wakes stop() so it can see the last session gone.
    idle_cv.notify_all();
  }
  void begin_request() {
    std::lock_guard lock(mutex);
    ++in_flight;
  }
  void end_request() {
    std::lock_guard lock(mutex);
    --in_flight;
    // Wakes stop() once the last in-flight request finishes.
    idle_cv.notify_all();
  }

  void do_accept();
};

namespace {

// One connection over a plain or TLS stream. Each pending operation's handler holds a shared_ptr
// to it, so the session lives exactly as long as some operation is outstanding.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  // A failed remote_endpoint lookup leaves remote_ empty rather than failing the connection.
  template <class... Args>
  Session(Server::Impl* server, net::basic_stream_socket<tcp, Executor>&& socket, Args&&... args)
      : server_(server), stream_(std::move(socket), std::forward<Args>(args)...),
        heartbeat_(stream_.get_executor()) {
    beast::error_code ec;
    auto ep = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
    if (!ec) remote_ = ep.address().to_string();
  }

  // Runs when the last pending handler lets go; it deletes any upload file left over and
  // unregisters, which may wake stop().
  ~Session() override {
    drop_upload();
    server_->remove_session(this);
  }

  void start() {
    // Registered before any operation starts, so stop() can reach a session from its first step.
    server_->add_session(this, this->weak_from_this());
    // Moves the first step onto the session's own context thread, where every later step also
    // runs.
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->handshake(); });
  }

  void shutdown_soon() override {
    // Posted so the flag and the cancel run on the session's thread. A live event stream ends now
    // and an idle keep-alive read is cancelled; a request in progress finishes and its answer goes
    // out without keep-alive.
    net::post(stream_.get_executor(), [self = this->shared_from_this()] {
      self->closing_ = true;
      if (self->events_) {
        self->finish_events();
      } else if (self->waiting_for_request_) {
        beast::get_lowest_layer(self->stream_).cancel();
      }
    });
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, TcpStream>;

  void handshake() {
    if constexpr (kTls) {
      // A client gets 15 seconds to finish the TLS handshake.
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(15));
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->close();
                                self->read_request();
                              });
    } else {
      read_request();
    }
  }

  void read_request() {
    // Checked between requests, so a shutdown that arrived during a request closes the connection
    // here.
    if (closing_) return close();
    // A parser handles one message only, so each request gets a fresh one.
    head_parser_.emplace();
    head_parser_->header_limit(static_cast<std::uint32_t>(server_->opt.max_header_bytes));
    // The body limit depends on the route, known once the headers are in (see on_header); the
    // parser would otherwise refuse a large upload's Content-Length while reading the headers.
    head_parser_->body_limit(boost::none);
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(server_->opt.idle_timeout_seconds));
    // Marks the wait as idle, which is the only read that shutdown_soon cancels.
    waiting_for_request_ = true;
    bhttp::async_read_header(stream_, buffer_, *head_parser_,
                             [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  // Read errors common to the header and the body; true when the session was answered or closed.
  template <class Body>
  bool read_failed(beast::error_code ec, const bhttp::request<Body>& msg) {
    if (!ec) return false;
    // Parser limits get their own status; other Beast HTTP parse errors get 400; end of stream, a
    // cut-off message, timeouts and socket errors just close.
    if (ec == bhttp::error::body_limit) {
      reject(413, "The request body is too large.", msg);
    } else if (ec == bhttp::error::header_limit) {
      reject(431, "The request headers are too large.", msg);
    } else {
      // Any HTTP parse error serves here as a sample of Beast's HTTP error category.
      bool parse_error = ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
                         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
      if (parse_error) {
        reject(400, "The request could not be read.", msg);
      } else {
        close();
      }
    }
    return true;
  }

  void on_header(beast::error_code ec) {
    waiting_for_request_ = false;
    // Timing starts once the headers are in, so idle keep-alive time is not counted in the logged
    // duration.
    started_ = std::chrono::steady_clock::now();
    if (read_failed(ec, head_parser_->get())) return;
    auto& msg = head_parser_->get();
    req_ = Request{};
    req_.method = std::string(msg.method_string());
    req_.target = std::string(msg.target());
    req_.remote_address = remote_;
    for (const auto& f : msg) {
      std::string name(f.name_string());
      // Names are lowercased so lookups can use lowercase names such as "origin" however the
      // client spelled them.
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      req_.headers.emplace_back(std::move(name), std::string(f.value()));
    }
    keep_alive_ = msg.keep_alive();
    head_ = msg.method() == bhttp::verb::head;
    if (!req_.parse_target()) {
      return reject(400, "The request address is not valid.", msg);
    }
    // Saved for the log, because req_ is moved out at dispatch.
    method_ = req_.method;
    // A request without a body is dispatched at once.
    if (head_parser_->is_done()) return dispatch_request();

    BodyPlan plan = server_->opt.body_plan ? server_->opt.body_plan(req_) : BodyPlan{};
    // A BodyPlan max_bytes of 0 means the server-wide max_body_bytes.
    const std::uint64_t limit = plan.max_bytes ? plan.max_bytes : server_->opt.max_body_bytes;
    // A declared Content-Length over the limit is refused before any body is read; a chunked body
    // is caught later by the parser's body_limit.
    if (auto length = head_parser_->content_length(); length && *length > limit) {
      return reject(413, "The request body is too large.", msg);
    }
    const bool expects_continue = beast::iequals(msg[bhttp::field::expect], "100-continue");
    // An upload asked to go to a file falls back to an in-memory body when no upload_dir is set.
    if (plan.to_file && !server_->opt.upload_dir.empty()) {
      std::string path = server_->opt.upload_dir + "/body-XXXXXX";
      // mkstemp replaces XXXXXX with a unique name and creates the file; the descriptor is closed
      // because the Beast file body reopens it by path.
      int fd = ::mkstemp(path.data());
      if (fd < 0) {
        core::log_error("cannot make an upload file in " + server_->opt.upload_dir);
        return reject(503, "The service cannot take uploads right now. Try again later.", msg);
      }
      ::close(fd);
      upload_path_ = path;
      // Moving the parser to the file-body type keeps the headers and any body bytes already
      // buffered.
      file_parser_.emplace(std::move(*head_parser_));
      file_parser_->body_limit(limit);
      beast::error_code oec;
      file_parser_->get().body().open(path.c_str(), beast::file_mode::write, oec);
      if (oec) {
        drop_upload();
        // The message now lives in file_parser_, since head_parser_ was moved from.
        return reject(503, "The service cannot take uploads right now. Try again later.", file_parser_->get());
      }
      // A large upload on a slow line takes longer than the idle time; its limit is generous.
      return continue_then([self = this->shared_from_this()] {
        bhttp::async_read(self->stream_, self->buffer_, *self->file_parser_,
                          [self](beast::error_code ec, std::size_t) { self->on_file_body(ec); });
      }, expects_continue, std::chrono::seconds(900));
    }
    body_parser_.emplace(std::move(*head_parser_));
    body_parser_->body_limit(limit);
    continue_then([self = this->shared_from_this()] {
      bhttp::async_read(self->stream_, self->buffer_, *self->body_parser_,
                        [self](beast::error_code ec, std::size_t) { self->on_body(ec); });
    }, expects_continue, std::chrono::seconds(server_->opt.idle_timeout_seconds));
  }

  // A client that sent "Expect: 100-continue" waits for the interim answer before the body.
  template <class Next>
  void continue_then(Next next, bool expects_continue, std::chrono::seconds time_limit) {
    // The deadline is set before the interim write, so the 100 Continue write and the body read
    // share one time limit.
    beast::get_lowest_layer(stream_).expires_after(time_limit);
    if (!expects_continue) return next();
    // sizeof minus 1 leaves out the string's terminating NUL.
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    net::async_write(stream_, net::buffer(kContinue, sizeof kContinue - 1),
                     [self = this->shared_from_this(), next](beast::error_code ec, std::size_t) {
                       if (ec) return self->close();
                       next();
                     });
  }

  void on_body(beast::error_code ec) {
    if (read_failed(ec, body_parser_->get())) return;
    req_.body = std::move(body_parser_->get().body());
    body_parser_.reset();
    dispatch_request();
  }

  void on_file_body(beast::error_code ec) {
    // The file is closed before anything else, so its contents are complete before a handler reads
    // it by path or drop_upload deletes it.
    file_parser_->get().body().close();
    if (read_failed(ec, file_parser_->get())) {
      drop_upload();
      return;
    }
    file_parser_.reset();
    // The handler gets the path; the file is deleted once the dispatch returns.
    req_.body_file = upload_path_;
    dispatch_request();
  }

  void drop_upload() {
    if (upload_path_.empty()) return;
    ::unlink(upload_path_.c_str());
    upload_path_.clear();
  }

  void dispatch_request() {
    // Moving out leaves req_ free for the next request on this connection.
    Request req = std::move(req_);
    // With no pool, every handler runs inline on the network thread.
    if (!server_->pool || (server_->opt.run_inline && server_->opt.run_inline(req))) {
      // Quick handlers answer here: a hand-off to the pool and back costs more than they do.
      auto res = run_dispatch(server_, req);
      // The upload is deleted as soon as the dispatch returns, even when its answer is deferred,
      // so the handler must be done with the file by then.
      drop_upload();
      return respond(std::move(res));
    }
    // Counted before the hand-off, so stop() cannot see zero while the request is still queued on
    // the pool.
    server_->begin_request();
    net::post(*server_->pool, [self = this->shared_from_this(), req = std::move(req)]() mutable {
      auto res = run_dispatch(self->server_, req);
      // The answer returns to the session's own context, so respond never runs alongside the
      // session's other steps.
      net::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable {
        self->server_->end_request();
        self->drop_upload();
        self->respond(std::move(res));
      });
    });
  }

  static Response run_dispatch(Server::Impl* server, Request& req) {
    try {
      return server->dispatch(req);
    } catch (const std::exception& e) {
      core::log_error(std::string("request failed: ") + e.what());
      Response res = Response::text(json_detail("Something went wrong on our side. Try again."), "application/json", 500);
      res.log_path = req.raw_path;
      return res;
    }
  }

  template <class Body>
  void reject(int status, std::string_view detail, const bhttp::request<Body>& msg) {
    // The method and path come from the Beast message, because req_ may not be filled in yet.
    method_ = std::string(msg.method_string());
    Response res = Response::text(json_detail(detail), "application/json", status);
    std::string target(msg.target());
    // Example: target "/api/x?token=abc" is logged as "/api/x", keeping query strings out of the
    // log.
    res.log_path = target.substr(0, target.find('?'));
    keep_alive_ = false;
    // The connection closes after the answer, and close() first drains any body still arriving.
    drain_ = true;
    respond(std::move(res));
  }

  template <class Body>
  void fill(bhttp::response<Body>& out, const Response& r) {
    out.version(11);
    out.result(static_cast<unsigned>(r.status));
    for (const auto& [k, v] : r.headers) out.set(k, v);
    // Once this session or the server is shutting down, answers say Connection: close, so clients
    // do not reuse the connection.
    out.keep_alive(keep_alive_ && !closing_ && !server_->stopping);
  }

  void respond(Response res) {
    // A deferred answer leaves status_ and log_path_ alone until the real answer comes back
    // through respond.
    if (res.deferred) return wait_for(std::move(res.deferred));
    status_ = res.status;
    log_path_ = res.log_path;
    if (res.events) return start_events(std::move(res));
    // Every non-event answer gets 60 seconds to be written.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(60));
    // If the file cannot be opened or sliced, the answer becomes a JSON 404.
    if (!res.file_path.empty()) {
      SliceFile slice;
      SliceBody::value_type file;
      beast::error_code ec;
      slice.open(res.file_path.c_str(), beast::file_mode::scan, ec);
      if (!ec) slice.slice(res.file_offset, res.file_length, ec);
      // reset() caches the sliced size; open() on the body would cache the whole file's.
      if (!ec) file.reset(std::move(slice), ec);
      if (!ec) {
        auto out = std::make_shared<bhttp::response<SliceBody>>();
        fill(*out, res);
        auto size = file.size();
        out->body() = std::move(file);
        out->content_length(size);
        // HEAD sends only the headers, with the Content-Length of the body that GET would send.
        if (head_) return write_head_only(out, size);
        return write(out);
      }
      res = Response::text(json_detail("Not found."), "application/json", 404);
      status_ = 404;
    }
    if (head_) {
      auto out = std::make_shared<bhttp::response<bhttp::string_body>>();
      fill(*out, res);
      out->content_length(res.body.size());
      return write_head_only(out, res.body.size());
    }
    // The common answer reuses the session's message, whose header storage stays allocated.
    auto& out = reply_;
    out.clear();
    out.body().clear();
    fill(out, res);
    out.body() = std::move(res.body);
    // Sets Content-Length from the body, or removes it where the status has no body.
    out.prepare_payload();
    bhttp::async_write(stream_, out, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->after_write(ec, self->reply_.keep_alive());
    });
  }

  // A handler that hands its work elsewhere answers later; the session waits without holding a
  // handler thread, kept alive by the callback, and counts as a request in flight for stop().
  void wait_for(std::shared_ptr<Deferred> deferred) {
    server_->begin_request();
    // on_ready may fire at once, on this thread, when the answer is already set; the answer is
    // still posted, so respond runs from the session's queue.
    deferred->on_ready([self = this->shared_from_this()](Response r) {
      net::post(self->stream_.get_executor(), [self, r = std::move(r)]() mutable {
        self->server_->end_request();
        self->respond(std::move(r));
      });
    });
  }

  template <class Msg>
  void write_head_only(std::shared_ptr<Msg> msg, std::uint64_t) {
    // The serializer and message are captured in the handler, so both live until the header write
    // completes.
    auto sr = std::make_shared<bhttp::response_serializer<typename Msg::body_type>>(*msg);
    bhttp::async_write_header(stream_, *sr, [self = this->shared_from_this(), msg, sr](beast::error_code ec, std::size_t) {
      self->after_write(ec, msg->keep_alive());
    });
  }

  template <class Msg>
  void write(std::shared_ptr<Msg> msg) {
    bhttp::async_write(stream_, *msg, [self = this->shared_from_this(), msg](beast::error_code ec, std::size_t) {
      self->after_write(ec, msg->keep_alive());
    });
  }

  void after_write(beast::error_code ec, bool keep) {
    // Each answer is logged once its write finishes or fails, before the connection is closed or
    // reused.
    log();
    if (ec || !keep) return close();
    read_request();
  }

  void log() {
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    // Milliseconds from the headers' arrival to the end of the write.
    core::log_request(method_, log_path_, status_, ms);
  }

  // Server-sent events: chunked response, written as the stream fills; a pending read notices
  // when the client leaves.
  void start_events(Response res) {
    events_ = res.events;
    // An event stream may stay open indefinitely; the heartbeat and the client watch decide when
    // it ends.
    beast::get_lowest_layer(stream_).expires_never();
    sse_head_ = std::make_unique<bhttp::response<bhttp::empty_body>>();
    fill(*sse_head_, res);
    // The event stream is the connection's last answer, so it ends with the connection.
    sse_head_->keep_alive(false);
    sse_head_->chunked(true);
    sse_sr_ = std::make_unique<bhttp::response_serializer<bhttp::empty_body>>(*sse_head_);
    // Set before the header write, so any flush_events in the meantime waits for the header to go
    // out first.
    writing_ = true;
    bhttp::async_write_header(stream_, *sse_sr_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->finish_events();
      // A weak pointer, so the wake callback stored in the EventStream does not keep the session
      // alive.
      std::weak_ptr<Session> weak = self;
      self->events_->on_ready([weak] {
        if (auto s = weak.lock()) net::post(s->stream_.get_executor(), [s] { s->flush_events(); });
      });
      self->watch_client();
      self->schedule_heartbeat();
      // Sends whatever was queued before the header went out.
      self->flush_events();
    });
  }

  void watch_client() {
    // Tells close() a read is still pending, so it closes the socket instead of attempting a TLS
    // shutdown.
    watching_ = true;
    stream_.async_read_some(net::buffer(scratch_), [self = this->shared_from_this()](beast::error_code, std::size_t) {
      self->watching_ = false;
      // Anything from the client (data or EOF) ends the stream: it sends nothing on a live one.
      self->finish_events();
    });
  }

  void schedule_heartbeat() {
    // A comment line every heartbeat_seconds keeps proxies from timing out the idle connection and
    // reveals a stream that has closed.
    heartbeat_.expires_after(std::chrono::seconds(server_->opt.heartbeat_seconds));
    heartbeat_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      // An aborted wait (from finish_events's cancel) or an already finished stream stops the
      // heartbeat loop.
      if (ec || !self->events_) return;
      if (self->events_->closed() || !self->events_->comment("ping")) return self->finish_events();
      self->schedule_heartbeat();
    });
  }

  void flush_events() {
    // Only one chunk write at a time; bytes that arrive meanwhile are picked up when the write
    // completes.
    if (!events_ || writing_) return;
    if (events_->closed()) return finish_events();
    // sse_buf_ keeps the bytes alive until the asynchronous write has sent them.
    sse_buf_ = events_->take();
    if (sse_buf_.empty()) return;
    writing_ = true;
    net::async_write(stream_, bhttp::make_chunk(net::buffer(sse_buf_)),
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       if (ec) return self->finish_events();
                       // Loops until the queue is empty.
                       self->flush_events();
                     });
  }

  void finish_events() {
    // Safe to reach from several paths (client watch, heartbeat, write error, shutdown); only the
    // first gets past this check.
    if (!events_) return;
    // Closing the EventStream makes producers' send answer false, so they let it go.
    events_->close();
    events_.reset();
    heartbeat_.cancel();
    // The event stream's single request is logged when the stream ends.
    log();
    close();
  }

  // After refusing a request whose body is still arriving, read and drop what the client sends
  // for a moment before closing: closing with unread data would reset the connection and the
  // client could lose the answer.
  void drain_then_close() {
    beast::error_code ec;
    // Plain TCP half-closes the sending side, so the client sees the answer end while its body is
    // still read and dropped.
    if constexpr (!kTls) stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    // The drain lasts at most 2 seconds.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
    drain_read();
  }

  void drain_read() {
    stream_.async_read_some(net::buffer(scratch_), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      // The drain stops at an error, the time limit, or more than 64 MiB (67108864 bytes) read.
      if (ec || self->drained_ > (64u << 20)) {
        self->drain_ = false;
        return self->close();
      }
      self->drain_read();
    });
  }

  void close() {
    // close() may be reached more than once; only the first call acts.
    if (closed_) return;
    if (drain_) {
      drain_ = false;
      // The first close after a refused request drains first; the drain's own end calls close()
      // again with drain_ cleared.
      return drain_then_close();
    }
    closed_ = true;
    beast::error_code ec;
    if constexpr (kTls) {
      // An event stream can end (heartbeat, service shutdown) with its client watch and a chunk
      // write still out; the stream's timer cannot be set then, and there is no clean point for a
      // close_notify, so the socket is just closed, which cancels both.
      if (watching_ || writing_) {
        beast::get_lowest_layer(stream_).close();
        return;
      }
      // A TLS close_notify is polite but not worth waiting on.
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        // The TCP socket is shut down and closed whether or not the TLS shutdown succeeded.
        beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(self->stream_).close();
      });
    } else {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      // Closing the socket cancels any operation still pending on it.
      stream_.close();
    }
  }

  Server::Impl* server_;
  Stream stream_;
  Timer heartbeat_;
  bhttp::response<bhttp::string_body> reply_;
  beast::flat_buffer buffer_;
  // Only one parser holds the message at a time: head_parser_ is moved into the body or file
  // parser once the route is known.
  std::optional<bhttp::request_parser<bhttp::empty_body>> head_parser_;
  std::optional<bhttp::request_parser<bhttp::string_body>> body_parser_;
  std::optional<bhttp::request_parser<bhttp::file_body>> file_parser_;
  Request req_;
  std::string upload_path_;  // the streamed body's temporary file until the answer is written
  std::string remote_, method_, log_path_;
  int status_ = 0;
  bool keep_alive_ = false, head_ = false, closing_ = false, closed_ = false, waiting_for_request_ = false;
  bool writing_ = false, drain_ = false, watching_ = false;
  std::size_t drained_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::shared_ptr<EventStream> events_;
  std::unique_ptr<bhttp::response<bhttp::empty_body>> sse_head_;
  std::unique_ptr<bhttp::response_serializer<bhttp::empty_body>> sse_sr_;
  std::string sse_buf_;
  // Shared by the client watch and the post-refusal drain, which never run on the same connection.
  char scratch_[16384];
};

}  // namespace

void Server::Impl::do_accept() {
  // Example with 3 contexts: connections go to contexts 0, 1, 2, 0, and so on, and each stays on
  // its context for life.
  auto& ctx = *contexts[next_context++ % contexts.size()];
  acceptor->async_accept(ctx.get_executor(), [self = this](beast::error_code ec, net::basic_stream_socket<tcp, Executor> socket) {
    if (ec) {
      // operation_aborted comes from stop() closing the acceptor; it ends the accept loop quietly.
      if (ec == net::error::operation_aborted || self->stopping) return;
      core::log_error("accept failed: " + ec.message());
    } else if (!self->stopping) {
      // Disables Nagle's algorithm, so small answers and event chunks go out without waiting.
      socket.set_option(tcp::no_delay(true), ec);
      if (self->tls) {
        std::make_shared<Session<TlsStream>>(self, std::move(socket), *self->tls)->start();
      } else {
        std::make_shared<Session<TcpStream>>(self, std::move(socket))->start();
      }
    }
    // Accepting resumes after a failed accept too, unless the server is stopping.
    if (!self->stopping) self->do_accept();
  });
}

Server::Server(ServerOptions options, Dispatch dispatch)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(dispatch))) {}

Server::~Server() { stop(); }

void Server::start() {
  auto& s = *impl_;
  if (s.opt.tls) {
    // Versions older than TLS 1.2 are switched off.
    s.tls.emplace(ssl::context::tls_server);
    s.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    beast::error_code ec;
    s.tls->use_certificate_chain_file(s.opt.tls_cert, ec);
    if (ec) throw std::runtime_error("cannot read the TLS certificate " + s.opt.tls_cert + ": " + ec.message());
    s.tls->use_private_key_file(s.opt.tls_key, ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot read the TLS key " + s.opt.tls_key + ": " + ec.message());
  }
  beast::error_code ec;
  auto address = net::ip::make_address(s.opt.host == "localhost" ? "127.0.0.1" : s.opt.host, ec);
  if (ec) throw std::runtime_error("not an IP address: " + s.opt.host);
  tcp::endpoint ep(address, s.opt.port);
  s.acceptor->open(ep.protocol(), ec);
  if (!ec) s.acceptor->set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor->bind(ep, ec);
  if (!ec) s.acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + s.opt.host + ":" + std::to_string(s.opt.port) + ": " + ec.message());
  // Reading the port back gives the real port when port 0 asked the system to pick one.
  s.bound_port = s.acceptor->local_endpoint().port();
  // A handler_threads value of 0 or less leaves pool empty, so every request runs inline.
  if (s.opt.handler_threads > 0) s.pool = std::make_unique<net::thread_pool>(s.opt.handler_threads);
  // Work guards are set before the threads start, so run() does not return while a session is idle
  // between steps.
  for (auto& c : s.contexts) s.work.emplace_back(c->get_executor());
  s.do_accept();
  s.started = true;
  for (auto& c : s.contexts) {
    s.threads.emplace_back([ctx = c.get()] { ctx->run(); });
  }
}

std::uint16_t Server::port() const { return impl_->bound_port; }

void Server::stop() {
  auto& s = *impl_;
  // exchange makes stop() run only once and do nothing before start(); the destructor calls it as
  // well.
  if (!s.started.exchange(false)) return;
  s.stopping = true;
  // The acceptor is closed on its own context's thread, where its accept operation runs.
  net::post(*s.contexts.front(), [impl = impl_.get()] {
    beast::error_code ec;
    impl->acceptor->close(ec);
  });
  std::vector<std::shared_ptr<SessionBase>> live;
  {
    std::lock_guard lock(s.mutex);
    for (auto& [p, w] : s.sessions) {
      // Strong references are taken under the lock, and shutdown_soon is called after the lock is
      // released.
      if (auto sp = w.lock()) live.push_back(std::move(sp));
    }
  }
  for (auto& sp : live) sp->shutdown_soon();
  // Dropping these references is needed, or the sessions could not be destroyed and unregister,
  // and the wait below would never see the registry empty.
  live.clear();
  {
    std::unique_lock lock(s.mutex);
    // Waits up to shutdown_grace_seconds for requests to finish and sessions to go; past that,
    // shutdown goes ahead anyway.
    s.idle_cv.wait_for(lock, std::chrono::seconds(s.opt.shutdown_grace_seconds),
                       [&] { return s.in_flight == 0 && s.sessions.empty(); });
  }
  s.work.clear();
  // Handlers still queued are not run; the sessions they hold are released when the contexts are
  // destroyed with Impl.
  for (auto& c : s.contexts) c->stop();
  for (auto& t : s.threads) {
    if (t.joinable()) t.join();
  }
  s.threads.clear();
  if (s.pool) {
    // Pool tasks still running post their answers to contexts that have already stopped, so those
    // answers are not sent.
    s.pool->join();
    s.pool.reset();
  }
}

// Blocks SIGINT and SIGTERM in the calling thread; threads created afterwards inherit the mask, so
// calling this before start() leaves the signals for wait_for_stop_signal.
void block_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int wait_for_stop_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  // The signals must already be blocked, so they stay queued for sigwait instead of taking their
  // default action.
  sigwait(&set, &sig);
  return sig;
}

}  // namespace ztv::http
