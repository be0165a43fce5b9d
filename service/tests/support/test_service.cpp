/*
 * Supports in-process service tests. TestService builds a Config in a fresh temporary folder, with
 * its own SQLite file or PostgreSQL schema, and starts App on a free port with a manual clock. It
 * then hands out a Client pointed at that App. Client makes one curl request per call and gathers
 * body, lower-cased headers and status into an HttpResult. EventListener keeps a curl stream open
 * on a thread and splits it into server-sent events. Mail saved as .eml files under the data
 * folder is read back by outbox, which sign_up and find_code use to finish a sign-up with its
 * mailed code.
 */
#include "support/test_service.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "store/store.h"

namespace ztv::test {
namespace {

namespace fs = std::filesystem;

struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// A function-local static, so curl's global setup runs once per process, at the first Client, and
// is thread-safe.
void ensure_curl() { static CurlInit init; }

// One throw-away certificate for localhost per test process.
const fs::path& cert_dir() {
  // The certificate is made once per process and shared by every TestService. It is valid for two
  // days and names both localhost and 127.0.0.1.
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("ztv-test-tls-" + std::to_string(getpid()));
    fs::create_directories(d);
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                      " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
                      (d / "key.pem").string() + "' -out '" + (d / "cert.pem").string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
    return d;
  }();
  return dir;
}

// curl's write callback appends each chunk. Returning the full size tells curl the chunk was
// taken; a smaller number would abort the transfer.
std::size_t collect(char* p, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

// Lines without a colon, such as the status line and the closing blank line, are skipped. Names
// are lower-cased, so header() must be asked in lower case, and a repeated header keeps its last
// value.
std::size_t collect_header(char* p, std::size_t size, std::size_t n, void* out) {
  std::string line(p, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(value.begin());
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * n;
}

void common_options(CURL* curl, const std::string& url, const std::string& ca) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // NOSIGNAL stops curl from using signals for timeouts, which matters when requests run on
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (url.starts_with("https://")) {
    // HTTPS requests trust only the given CA file, which is the test certificate.
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  }
}

// Process id, a per-process random value and a counter keep names unique within one process and
// across processes.
std::string unique_suffix() {
  static std::atomic<int> n{0};
  static const unsigned seed = std::random_device{}();
  return std::to_string(getpid()) + "_" + std::to_string(seed % 100000) + "_" + std::to_string(++n);
}

}  // namespace

boost::json::value HttpResult::json() const {
  boost::system::error_code ec;
  auto v = boost::json::parse(body, ec);
  // A body that is not JSON gives a null value instead of throwing.
  return ec ? boost::json::value(nullptr) : v;
}

std::string HttpResult::detail() const {
  auto v = json();
  if (!v.is_object()) return {};
  auto* d = v.as_object().if_contains("detail");
  return d && d->is_string() ? std::string(d->as_string()) : std::string();
}

std::string HttpResult::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

Client::Client(std::string base_url, std::string ca_file) : base_(std::move(base_url)), ca_(std::move(ca_file)) {
  ensure_curl();
}

HttpResult Client::request(const std::string& method, const std::string& path, const std::string& body,
                           const std::vector<std::string>& headers, const std::string& token) const {
  HttpResult out;
  CURL* curl = curl_easy_init();
  common_options(curl, base_ + path, ca_);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // POST, PUT and PATCH always send a body, with an explicit length of 0 when it is empty.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  struct curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  if (!token.empty()) list = curl_slist_append(list, ("Authorization: Bearer " + token).c_str());
  // "Expect:" with no value removes the Expect: 100-continue header that curl can add to request
  // bodies, which would otherwise delay them.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  CURLcode rc = curl_easy_perform(curl);
  // On a transport failure, error holds curl's message and status stays 0 when no response
  // arrived.
  if (rc != CURLE_OK) out.error = curl_easy_strerror(rc);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return out;
}

HttpResult Client::get(const std::string& path, const std::string& token) const {
  return request("GET", path, {}, {}, token);
}

HttpResult Client::post_json(const std::string& path, const boost::json::value& body, const std::string& token) const {
  return request("POST", path, boost::json::serialize(body), {"Content-Type: application/json"}, token);
}

HttpResult Client::put_json(const std::string& path, const boost::json::value& body, const std::string& token) const {
  return request("PUT", path, boost::json::serialize(body), {"Content-Type: application/json"}, token);
}

HttpResult Client::patch_json(const std::string& path, const boost::json::value& body, const std::string& token) const {
  return request("PATCH", path, boost::json::serialize(body), {"Content-Type: application/json"}, token);
}

HttpResult Client::post_form(const std::string& path, const std::string& form) const {
  return request("POST", path, form, {"Content-Type: application/x-www-form-urlencoded"});
}

struct EventListener::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::string raw;
  std::vector<Event> events;
  std::size_t parsed = 0;
  long status = 0;
  bool open = false, done = false;
  std::atomic<bool> stop{false};
  std::thread thread;

  // A blank line ends each event. Only "event: " and "data: " lines count, and data lines are
  // joined by newlines: "event: a\ndata: 1\ndata: 2\n\n" gives name a and data "1\n2". parsed
  // marks the first unread byte, so a partial block waits for more data.
  void parse_locked() {
    for (;;) {
      auto end = raw.find("\n\n", parsed);
      if (end == std::string::npos) return;
      std::string block = raw.substr(parsed, end - parsed);
      parsed = end + 2;
      Event ev;
      std::istringstream in(block);
      std::string line;
      bool any = false;
      while (std::getline(in, line)) {
        if (line.starts_with("event: ")) ev.name = line.substr(7), any = true;
        else if (line.starts_with("data: ")) ev.data += (ev.data.empty() ? "" : "\n") + line.substr(6), any = true;
      }
      if (any) events.push_back(std::move(ev));
    }
  }
};

EventListener::EventListener(const Client& client, const std::string& path) : state_(std::make_shared<State>()) {
  auto url = client.base() + path;
  auto ca = client.ca_file();
  // The thread holds its own shared_ptr to State, which the curl callbacks use as raw pointers.
  state_->thread = std::thread([s = state_, url, ca] {
    CURL* curl = curl_easy_init();
    common_options(curl, url, ca);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, s.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, std::size_t size, std::size_t n, void* ud) -> std::size_t {
      auto* st = static_cast<State*>(ud);
      std::lock_guard lock(st->mutex);
      st->raw.append(p, size * n);
      st->parse_locked();
      st->cv.notify_all();
      return size * n;
    });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, s.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* p, std::size_t size, std::size_t n, void* ud) -> std::size_t {
      auto* st = static_cast<State*>(ud);
      std::string line(p, size * n);
      std::lock_guard lock(st->mutex);
      // The status comes from the "HTTP/…" line; atol stops at the first non-digit after the code.
      if (line.starts_with("HTTP/")) st->status = std::atol(line.substr(line.find(' ') + 1).c_str());
      // The blank line after the headers marks the stream as open.
      if (line == "\r\n") {
        st->open = true;
        st->cv.notify_all();
      }
      return size * n;
    });
    // Progress callbacks are switched on so stop is polled. Returning 1 aborts the transfer, which
    // is how close() ends a stream that would never finish.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, s.get());
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                     +[](void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                       return static_cast<State*>(ud)->stop.load() ? 1 : 0;
                     });
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    std::lock_guard lock(s->mutex);
    // done and open are both set, so waiters wake even when the connection failed before any
    // header arrived.
    s->done = true;
    s->open = true;
    s->cv.notify_all();
  });
}

EventListener::~EventListener() { close(); }

void EventListener::close() {
  state_->stop = true;
  if (state_->thread.joinable()) state_->thread.join();
}

bool EventListener::wait_open(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->open; });
}

std::optional<EventListener::Event> EventListener::wait_for(const std::string& name, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  std::optional<Event> found;
  // Finds the first event of that name ever received, not only new ones. The wait ends early once
  // the stream has ended, and answers nullopt when no such event came.
  state_->cv.wait_for(lock, timeout, [&] {
    for (const auto& e : state_->events) {
      if (e.name == name) {
        found = e;
        return true;
      }
    }
    return state_->done;
  });
  return found;
}

bool EventListener::wait_count(const std::string& name, std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  auto count = [&] {
    return static_cast<std::size_t>(
        std::count_if(state_->events.begin(), state_->events.end(), [&](const Event& e) { return e.name == name; }));
  };
  // The count is checked again because the wait can also end when the stream ends.
  return state_->cv.wait_for(lock, timeout, [&] { return count() >= n || state_->done; }) && count() >= n;
}

std::vector<EventListener::Event> EventListener::events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

long EventListener::status() const {
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

std::string EventListener::raw() const {
  std::lock_guard lock(state_->mutex);
  return state_->raw;
}

TestService::TestService(ServiceOptions options) : options_(std::move(options)) {
  dir_ = fs::temp_directory_path() / ("ztv-test-" + unique_suffix());
  fs::create_directories(dir_);
  core::Config c;
  c.listen_host = "127.0.0.1";
  c.listen_port = 0;
  // Certificate paths are set even for plain HTTP; plain_http alone decides the scheme.
  c.plain_http = !options_.tls;
  c.tls_cert = (cert_dir() / "cert.pem").string();
  c.tls_key = (cert_dir() / "key.pem").string();
  c.data_dir = (dir_ / "data").string();
  c.io_threads = 2;
  c.handler_threads = 2;
  c.log_requests = false;
  if (const char* pg = std::getenv("ZTV_TEST_PG"); pg && *pg) {
    schema_ = "t_" + unique_suffix();
    auto admin = store::Store::open(pg, 1);
    admin->exec_script("CREATE SCHEMA " + schema_);
    std::string url = pg;
    url += (url.find('?') == std::string::npos ? "?" : "&");
    url += "options=-csearch_path%3D" + schema_;
    c.db = url;
  } else {
    c.db = "sqlite:" + (dir_ / "test.db").string();
  }
  // The configure hook runs last, so it can override any default set above.
  if (options_.configure) options_.configure(c);
  config_ = c;
  // One clock for the whole TestService, so it survives restarts.
  clock_ = std::make_shared<core::ManualClock>();
  restart();
}

void TestService::restart() {
  // Stops the old App before starting a new one on the same config, store and data folder. The new
  // App may get another port, so the client is replaced too.
  if (app_) {
    app_->stop();
    app_.reset();
  }
  const auto& c = config_;
  app_ = std::make_unique<App>(c, clock_, options_.hooks);
  app_->start();
  std::string scheme = c.plain_http ? "http" : "https";
  // Over TLS the host must be localhost to match the certificate's name.
  client_ = std::make_unique<Client>(scheme + "://" + (c.plain_http ? "127.0.0.1" : "localhost") + ":" +
                                         std::to_string(app_->port()),
                                     (cert_dir() / "cert.pem").string());
}

TestService::~TestService() {
  app_->stop();
  app_.reset();
  if (!schema_.empty()) {
    // Errors dropping the schema are swallowed so the destructor never throws.
    try {
      auto admin = store::Store::open(std::getenv("ZTV_TEST_PG"), 1);
      admin->exec_script("DROP SCHEMA " + schema_ + " CASCADE");
    } catch (const std::exception&) {
    }
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::vector<MailFile> TestService::outbox() const {
  std::vector<MailFile> out;
  auto dir = dir_ / "data" / "mail";
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".eml") files.push_back(e.path());
  }
  // Files are read in name order.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // Removes quoted-printable soft line breaks and turns =3D back into "=", so codes and links
    // can be found as plain text. Other escapes stay as they are.
    for (auto pos = text.find("=\r\n"); pos != std::string::npos; pos = text.find("=\r\n", pos)) text.erase(pos, 3);
    for (auto pos = text.find("=3D"); pos != std::string::npos; pos = text.find("=3D", pos)) text.replace(pos, 3, "=");
    out.push_back({f.filename().string(), text});
  }
  return out;
}

std::optional<MailFile> TestService::last_mail_to(const std::string& email) const {
  auto all = outbox();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    // The search runs from the last file in name order and matches an exact "To:" line ending in
    // CRLF.
    if (it->text.find("To: " + email + "\r\n") != std::string::npos) return *it;
  }
  return std::nullopt;
}

void TestService::add_member(const TestUser& to, const TestUser& who, const std::string& role) {
  // Adds the membership directly in the store, without the API, stamped with the manual clock's
  // time.
  services().store.exec("INSERT INTO members (workspace_id, user_id, role, data, created_at) VALUES (?, ?, ?, '{}', ?)",
                        {to.workspace_id, who.id, role, clock_->now_text()});
}

// Starts sign-up, reads the mailed code, verifies it, and takes the token, the user id and the
// first workspace. A failed step is recorded as a test failure, and the user is returned with only
// what was gathered so far.
TestUser TestService::sign_up(const std::string& name, std::string email, const std::string& password) {
  if (email.empty()) email = unique_email(name);
  TestUser u{name, email, password, "", 0, 0};
  auto start = client_->post_json("/api/auth/signup/start", {{"name", name}, {"email", email}, {"password", password}, {"ref", ""}});
  EXPECT_EQ(start.status, 200) << start.body;
  auto mail = last_mail_to(email);
  EXPECT_TRUE(mail.has_value()) << "no code was mailed to " << email;
  if (!mail) return u;
  auto verify = client_->post_json("/api/auth/signup/verify", {{"email", email}, {"code", find_code(mail->text)}});
  EXPECT_EQ(verify.status, 200) << verify.body;
  auto v = verify.json();
  if (!v.is_object()) return u;
  u.token = std::string(v.at("access_token").as_string());
  u.id = v.at("user").at("id").as_int64();
  auto list = client_->get("/api/workspaces", u.token).json();
  if (list.is_array() && !list.as_array().empty()) u.workspace_id = list.as_array()[0].at("id").as_int64();
  return u;
}

// The code is a run of exactly `digits` digits standing alone on its line. "\r\n123456\r\n"
// matches, but "code 123456 now" does not. No match gives an empty string.
std::string find_code(const std::string& text, std::size_t digits) {
  for (std::size_t i = 0; i + digits <= text.size(); ++i) {
    bool before = i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]));
    bool run = std::all_of(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(i + digits),
                           [](unsigned char c) { return std::isdigit(c); });
    bool after = i + digits == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + digits]));
    // Skip the Date header and file stamps: the code stands on a line of its own.
    bool own_line = (i == 0 || text[i - 1] == '\n') && (i + digits == text.size() || text[i + digits] == '\r' ||
                                                          text[i + digits] == '\n');
    if (before && run && after && own_line) return text.substr(i, digits);
  }
  return {};
}

std::string text_after(const std::string& text, const std::string& marker) {
  auto pos = text.find(marker);
  if (pos == std::string::npos) return {};
  pos += marker.size();
  // The value ends at the first space or line end. A missing marker gives an empty string.
  auto end = text.find_first_of(" \r\n", pos);
  return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// Only letters and digits of the name are kept, lower-cased: "Test User 2" gives "testuser2."
// followed by the unique suffix and "@example.com".
std::string unique_email(const std::string& name) {
  std::string local;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) local += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return local + "." + unique_suffix() + "@example.com";
}

}  // namespace ztv::test
