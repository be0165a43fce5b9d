// Plugin: a named group of page commands (`plugin:<name>|<operation>`), plus the few host
// services a plugin may use. The shell registers its plugins in a fixed order: updater, process,
// shell.
//
// Contract for plugin authors (the updater plugin lives in its own static library):
//  - Factory. The updater plugin is made by
//        std::unique_ptr<ztv::Plugin> ztv::make_updater_plugin(const ztv::AppInfo& app);
//    declared in shell/src/plugins/updater/updater_plugin.h and defined in the static library
//    target `ztv_updater` (shell/src/plugins/updater/CMakeLists.txt). When that file exists the
//    shell's CMake adds the directory, defines ZTV_HAVE_UPDATER for its own sources and links
//    `ztv_updater` into the executable and its tests; otherwise a stub that implements no
//    operation takes the name `updater`. `ztv_updater` may link `ztv_plugin_api` (this header and
//    its small implementation, Boost.JSON) and nothing else of the shell.
//  - Naming. name() is the group part of the command names ("updater"); operations() lists every
//    operation the plugin implements ("check", ...). A command whose operation is not listed is
//    refused as unknown ("Command <name> not found") before the plugin sees it; a listed one is
//    handed to invoke() only after the command policy admitted it for the calling page's origin
//    and window. Plugins never check origins themselves.
//  - Threads. invoke() runs on the event-loop thread and must not block: long work goes to
//    another thread (PluginHost::run_in_background or a thread of the plugin's own) and answers
//    through the Reply, which may be settled from any thread, once; later settles are ignored.
//    A Reply destroyed unsettled rejects with "command was dropped". An exception escaping
//    invoke() becomes a rejection with its what().
//  - Values. Arguments are the JSON object the page sent, names as sent (camelCase). Results and
//    rejections are JSON values; a rejection is usually a text, which reaches the page as the
//    reason of its rejected promise, unchanged.
//  - Channels. A channel argument is the text "__CHANNEL__:<id>"; Invocation::channel(key) turns
//    it into a Channel. send() delivers {index, message} with index counting from 0, close()
//    delivers {index, end: true} with index one past the last message. Both are safe from any
//    thread and reach the page in call order.
//  - Resources. Objects kept for the page between commands (a checked update, downloaded bytes)
//    go into PluginHost::resources(); the page frees them with plugin:resources|close {rid}.
//    get<T>(rid) answers nullptr for an unknown id or an object of another type.
//  - Page scripts. page_script() may return a script injected into every frame at document
//    start, after the host bridge and in plugin order.
//
// Usage:
//   class Echo final : public ztv::Plugin {
//     std::string name() const override { return "echo"; }
//     std::vector<std::string> operations() const override { return {"say"}; }
//     void invoke(ztv::Invocation inv, ztv::Reply reply) override {
//       reply.resolve(inv.args.contains("text") ? inv.args.at("text") : nullptr);
//     }
//   };
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztv {

// The compiled-in facts about the running program that plugins may need.
struct AppInfo {
  std::string product_name;     // "Zentrova"
  std::string version;          // "1.2.2"
  std::string package_name;     // "zentrova"
  std::string description;
  std::string identifier;       // names the per-user data folders
  std::string service_origin;   // "https://localhost:8443" for a local build, no trailing slash
  std::string local_origin;     // origin of pages served from the app scheme
  // A certificate (PEM) that this build trusts for `trusted_cert_host` only, in addition to the
  // system's; empty when the build trusts nothing extra. The updater's HTTPS client must honour it.
  std::string trusted_cert_pem;
  std::string trusted_cert_host;
};

// The outcome of a host operation: empty error means success.
struct [[nodiscard]] Status {
  std::string error;
  bool ok() const { return error.empty(); }
  static Status success() { return {}; }
  static Status failure(std::string text) { return {std::move(text)}; }
};

// A value the page keeps by id between commands.
class Resource {
 public:
  virtual ~Resource() = default;
};

// The page's resources by id; thread-safe. Ids start at 1 and are never reused in a run.
class ResourceTable {
 public:
  using Rid = std::uint32_t;

  Rid add(std::shared_ptr<Resource> resource);
  // Removes the resource; false when the id is unknown.
  bool close(Rid rid);
  std::shared_ptr<Resource> find(Rid rid) const;
  std::size_t size() const;

  template <class T>
  std::shared_ptr<T> get(Rid rid) const {
    return std::dynamic_pointer_cast<T>(find(rid));
  }

 private:
  mutable std::mutex mutex_;
  Rid next_ = 1;
  std::map<Rid, std::shared_ptr<Resource>> items_;
};

class PluginHost;

// A stream of ordered messages to one page callback.
class Channel {
 public:
  Channel(std::uint32_t id, PluginHost* host);
  std::uint32_t id() const { return state_->id; }
  void send(boost::json::value message) const;
  void close() const;

 private:
  struct State {
    std::uint32_t id;
    PluginHost* host;
    std::mutex mutex;
    std::uint64_t next_index = 0;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

// Services of the shell that plugins may use. Every member is safe from any thread.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  virtual const AppInfo& app() const = 0;
  virtual ResourceTable& resources() = 0;
  // Runs fn on the event-loop thread.
  virtual void post(std::function<void()> fn) = 0;
  // Runs fn on a worker thread; results go back through a Reply, a Channel or post().
  virtual void run_in_background(std::function<void()> fn) = 0;
  // Ends the program with this exit status (after the current event-loop turn).
  virtual void exit(int status) = 0;
  // Starts a program detached from this one, with exactly these arguments (no shell).
  virtual Status start_program(const std::string& program, const std::vector<std::string>& args) = 0;
  // Hands a link or a file to the desktop's default handler for it.
  virtual Status open_with_default_handler(const std::string& uri) = 0;
  // Absolute path of the running executable (to start it again).
  virtual std::string executable_path() const = 0;
  // Calls page callback `id` with one JSON value (used by Channel).
  virtual void call_page_callback(std::uint32_t id, boost::json::value value) = 0;
  // Page listeners of plugin events (`register_listener` / `remove_listener`), and sending
  // `payload` to the listeners of `event` of plugin `group`.
  virtual void add_listener(std::string_view group, std::string_view event, Channel channel) = 0;
  virtual bool remove_listener(std::string_view group, std::string_view event, std::uint32_t channel_id) = 0;
  virtual void emit(std::string_view group, std::string_view event, boost::json::value payload) = 0;
};

// Who sent a command, as the host established it (never what the page claims).
struct Caller {
  std::string window_label;
  std::string page_url;
};

// One admitted command.
struct Invocation {
  std::string command;                 // "plugin:updater|check"
  std::string operation;               // "check"
  boost::json::object args;
  std::map<std::string, std::string> headers;  // request headers given in invoke's options
  Caller caller;
  PluginHost* host = nullptr;

  // The channel named by args[key] ("__CHANNEL__:<id>"); nullopt when absent or malformed.
  std::optional<Channel> channel(std::string_view key) const;
};

// Settles one page promise, once, from any thread. Copies share the promise; when the last
// copy goes away unsettled, the promise rejects with "command was dropped".
class Reply {
 public:
  using Sink = std::function<void(bool ok, boost::json::value value)>;
  explicit Reply(Sink sink);

  void resolve(boost::json::value result) const;
  void reject(boost::json::value error) const;
  // Rejections are usually a text.
  void reject(const std::string& text) const { reject(boost::json::value(text)); }
  void reject(const char* text) const { reject(boost::json::value(text)); }
  bool settled() const;

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    ~State();
    Sink sink;
    std::atomic<bool> done{false};
  };
  void settle(bool ok, boost::json::value value) const;
  std::shared_ptr<State> state_;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual std::vector<std::string> operations() const = 0;
  virtual void invoke(Invocation invocation, Reply reply) = 0;
  virtual std::string page_script() const { return {}; }
};

}  // namespace ztv
