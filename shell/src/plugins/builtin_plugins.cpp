// The shell's own command groups.
#include "plugins/builtin_plugins.h"

#include "policy/open_scope.h"

namespace ztv {
namespace {

using boost::json::object;
using boost::json::value;

// A plugin made of a name, a page script and one handler per operation.
class TablePlugin final : public Plugin {
 public:
  using Handler = std::function<void(Invocation&, const Reply&)>;

  // Handlers keep the order given. With a duplicated operation name, operations lists both
  // entries, but invoke only ever reaches the first.
  TablePlugin(std::string name, std::vector<std::pair<std::string, Handler>> handlers,
              std::string script = {})
      : name_(std::move(name)), handlers_(std::move(handlers)), script_(std::move(script)) {}

  std::string name() const override { return name_; }
  // Lists operations in registration order, one entry per handler.
  std::vector<std::string> operations() const override {
    std::vector<std::string> out;
    for (const auto& [op, handler] : handlers_) out.push_back(op);
    return out;
  }
  // The handler receives references to this call's own invocation copy and reply. An operation
  // missing from the table is rejected in the "Command <name> not found" form of the plugin
  // contract.
  void invoke(Invocation invocation, Reply reply) override {
    for (const auto& [op, handler] : handlers_) {
      if (op == invocation.operation) {
        handler(invocation, reply);
        return;
      }
    }
    reply.reject(value("Command " + invocation.command + " not found"));
  }
  std::string page_script() const override { return script_; }

 private:
  std::string name_;
  std::vector<std::pair<std::string, Handler>> handlers_;
  std::string script_;
};

// An optional integer argument; nullopt when present but not an integer.
std::optional<std::int64_t> int_arg(const object& args, std::string_view key, std::int64_t fallback) {
  // Both an absent key and null give the fallback. The result is not range-checked here, so every
  // caller checks its own bounds before narrowing.
  const auto* v = args.if_contains(key);
  if (v == nullptr || v->is_null()) return fallback;
  if (v->is_int64()) return v->get_int64();
  // Unsigned values above INT64_MAX fall through to nullopt.
  if (v->is_uint64() && v->get_uint64() <= INT64_MAX) return static_cast<std::int64_t>(v->get_uint64());
  // Whole-valued doubles are accepted, so 3.0 gives 3 while 3.5 gives nullopt.
  if (v->is_double() && v->get_double() == static_cast<double>(static_cast<std::int64_t>(v->get_double()))) {
    return static_cast<std::int64_t>(v->get_double());
  }
  return std::nullopt;
}

// Only a JSON string counts. A missing key and a value of another type both give nullopt, and
// callers cannot tell them apart.
std::optional<std::string> string_arg(const object& args, std::string_view key) {
  const auto* v = args.if_contains(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

}  // namespace

// Installs a click listener on document.body as soon as it exists: at once when the document is
// already interactive or complete, otherwise on DOMContentLoaded. The listener climbs from the
// target to the nearest anchor and only handles target="_blank" links with an http(s), mailto or
// tel address. It sends those to shell|open, ignores a failed open and prevents the navigation
// even when no internals object is present.
std::string link_interception_script() {
  return R"JS((function () {
  'use strict';
  function install() {
    var body = document.body;
    if (!body) return;
    body.addEventListener('click', function (event) {
      var node = event.target;
      while (node && !(node.nodeName && node.nodeName.toUpperCase() === 'A')) node = node.parentElement;
      if (!node) return;
      var href = typeof node.href === 'string' ? node.href : '';
      if (!href || !/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
      if (node.getAttribute('target') !== '_blank') return;
      var internals = window.__MOLVEN_INTERNALS__;
      if (internals) internals.invoke('plugin:shell|open', { path: href }).catch(function () {});
      event.preventDefault();
    });
  }
  if (document.readyState === 'interactive' || document.readyState === 'complete') install();
  else window.addEventListener('DOMContentLoaded', install);
})();
)JS";
}

std::unique_ptr<Plugin> make_process_plugin() {
  return std::make_unique<TablePlugin>(
      "process",
      std::vector<std::pair<std::string, TablePlugin::Handler>>{
          {"exit",
           [](Invocation& inv, const Reply& reply) {
             // A missing code means 0. The int32 range check keeps the narrowing to int exact. A
             // non-integer or out-of-range code is refused without exiting.
             const auto code = int_arg(inv.args, "code", 0);
             if (!code || *code < INT32_MIN || *code > INT32_MAX) {
               reply.reject(value("invalid args `code` for command `exit`: expected an integer"));
               return;
             }
             inv.host->exit(static_cast<int>(*code));
           }},
          {"restart",
           [](Invocation& inv, const Reply& reply) {
             // The new instance gets no arguments: the shell reads none.
             Status started = inv.host->start_program(inv.host->executable_path(), {});
             // Exit is requested only after the new instance has started. On failure the running
             // instance stays up and the page gets the start error.
             if (!started.ok()) {
               reply.reject(value(started.error));
               return;
             }
             inv.host->exit(0);
           }},
      });
}

std::unique_ptr<Plugin> make_shell_plugin() {
  return std::make_unique<TablePlugin>(
      "shell",
      std::vector<std::pair<std::string, TablePlugin::Handler>>{
          {"open",
           [](Invocation& inv, const Reply& reply) {
             // The path must be a JSON string; any other type is refused before the scope check.
             const auto path = string_arg(inv.args, "path");
             if (!path) {
               reply.reject(value("invalid args `path` for command `open`: expected a text"));
               return;
             }
             const std::string link = *path;
             // Any non-null `with` is refused, even an empty text; null counts as absent.
             if (const auto* with = inv.args.if_contains("with"); with != nullptr && !with->is_null()) {
               // Naming a program would let a page pick what runs; only the default handler is offered.
               reply.reject(value("opening with a named program is not supported"));
               return;
             }
             // The scope check runs before anything reaches the desktop handler, and its refusal
             // text is returned to the page as given.
             if (!open_scope_allows(link)) {
               reply.reject(value(open_scope_refusal()));
               return;
             }
             Status opened = inv.host->open_with_default_handler(link);
             // Success resolves with null; a handler failure rejects with the host's error text.
             if (opened.ok()) reply.resolve(nullptr);
             else reply.reject(value(opened.error));
           }},
      },
      link_interception_script());
}

std::unique_ptr<Plugin> make_resources_plugin() {
  return std::make_unique<TablePlugin>(
      "resources",
      std::vector<std::pair<std::string, TablePlugin::Handler>>{
          {"close",
           [](Invocation& inv, const Reply& reply) {
             // The default -1 makes a missing rid fail the range check. The upper bound matches
             // the table's 32-bit Rid, so the cast below is exact.
             const auto rid = int_arg(inv.args, "rid", -1);
             if (!rid || *rid < 0 || *rid > UINT32_MAX) {
               reply.reject(value("invalid args `rid` for command `close`: expected a resource id"));
               return;
             }
             // An unknown or already closed id is reported with its number, e.g. "resource id 7 is
             // invalid".
             if (!inv.host->resources().close(static_cast<ResourceTable::Rid>(*rid))) {
               reply.reject(value("resource id " + std::to_string(*rid) + " is invalid"));
               return;
             }
             reply.resolve(nullptr);
           }},
      });
}

std::unique_ptr<Plugin> make_app_plugin() {
  // Turns a pointer to an AppInfo text field into a handler, so name, version and identifier share
  // one lambda and each resolves its field as a JSON string.
  auto text = [](std::string AppInfo::*field) {
    return [field](Invocation& inv, const Reply& reply) {
      reply.resolve(value(inv.host->app().*field));
    };
  };
  return std::make_unique<TablePlugin>(
      "app",
      std::vector<std::pair<std::string, TablePlugin::Handler>>{
          {"name", text(&AppInfo::product_name)},
          {"version", text(&AppInfo::version)},
          {"identifier", text(&AppInfo::identifier)},
          {"register_listener",
           [](Invocation& inv, const Reply& reply) {
             const auto event = string_arg(inv.args, "event");
             const std::string name = event.value_or("");
             // The handler argument must be a "__CHANNEL__:<id>" text. A missing or empty event
             // name is refused together with a bad channel.
             auto channel = inv.channel("handler");
             if (name.empty() || !channel) {
               reply.reject(value("invalid args for command `register_listener`: expected `event` and a `handler` channel"));
               return;
             }
             // Listeners are filed under the group "app"; remove_listener below uses the same
             // group so it can find them.
             inv.host->add_listener("app", name, *channel);
             reply.resolve(nullptr);
           }},
          {"remove_listener",
           [](Invocation& inv, const Reply& reply) {
             const auto event = string_arg(inv.args, "event");
             const std::string name = event.value_or("");
             const auto id = int_arg(inv.args, "channelId", -1);
             // The channel id must fit 32 bits, as Channel ids do; a missing id falls to the
             // default -1 and is refused.
             if (name.empty() || !id || *id < 0 || *id > UINT32_MAX) {
               reply.reject(value("invalid args for command `remove_listener`: expected `event` and `channelId`"));
               return;
             }
             inv.host->remove_listener("app", name, static_cast<std::uint32_t>(*id));
             reply.resolve(nullptr);
           }},
      });
}

std::unique_ptr<Plugin> make_window_plugin(WindowAccess access) {
  // The callbacks are moved into one shared object, so every handler lambda copied into the table
  // calls the same state and close functions.
  auto state = std::make_shared<WindowAccess>(std::move(access));
  // Wraps a field picker into a handler that reads the window state afresh on each call and
  // resolves the picked value.
  auto report = [state](std::function<value(const WindowState&)> pick) {
    return [state, pick](Invocation&, const Reply& reply) { reply.resolve(pick(state->state())); };
  };
  // Sizes reach the page as {width, height} objects.
  auto size = [](int w, int h) {
    object o;
    o["width"] = w;
    o["height"] = h;
    return value(std::move(o));
  };
  return std::make_unique<TablePlugin>(
      "window",
      std::vector<std::pair<std::string, TablePlugin::Handler>>{
          {"title", report([](const WindowState& s) { return value(s.title); })},
          {"inner_size", report([size](const WindowState& s) { return size(s.inner_width, s.inner_height); })},
          {"outer_size", report([size](const WindowState& s) { return size(s.outer_width, s.outer_height); })},
          {"scale_factor", report([](const WindowState& s) { return value(s.scale_factor); })},
          {"is_resizable", report([](const WindowState& s) { return value(s.resizable); })},
          {"is_visible", report([](const WindowState& s) { return value(s.visible); })},
          {"is_focused", report([](const WindowState& s) { return value(s.focused); })},
          {"is_maximized", report([](const WindowState& s) { return value(s.maximized); })},
          // Known to the platform but never granted to pages; kept so that a page asking gets
          // the policy's refusal rather than an unknown-command one.
          {"close",
           [state](Invocation&, const Reply& reply) {
             // Resolves null right after asking the window to close.
             state->close();
             reply.resolve(nullptr);
           }},
      });
}

std::unique_ptr<Plugin> make_updater_stub_plugin() {
  // An empty handler table makes every updater operation reject as not found.
  return std::make_unique<TablePlugin>("updater", std::vector<std::pair<std::string, TablePlugin::Handler>>{});
}

}  // namespace ztv
