/*
 * Exposes the update flow as the updater plugin's four page operations. Each call checks its JSON
 * arguments on the calling thread and rejects on bad input. It then hands the network and disk
 * work to the host's background runner, together with the shared Context. check stores a found
 * update as a resource and answers with its id; download stores the verified bytes as a second
 * resource, and install takes both ids. download_and_install skips the bytes resource, and a
 * started installer ends the program with the page's reply left unanswered.
 */
#include "updater_plugin.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "installer_kind.h"
#include "launch.h"
#include "updater_settings.h"

namespace ztv::updater {
namespace {

namespace json = boost::json;

// A checked update, kept for the page until it closes the resource.
class UpdateResource final : public Resource {
 public:
  // The member is const, so background tasks that hold the same resource can only read the update.
  explicit UpdateResource(Update u) : update(std::move(u)) {}
  const Update update;
};

// Verified installer bytes from `download`, kept for `install`.
class BytesResource final : public Resource {
 public:
  explicit BytesResource(Bytes b) : bytes(std::move(b)) {}
  const Bytes bytes;
};

// Builds the rejection text, for example "invalid args `timeout` for command `check`: expected
// milliseconds".
std::string invalid_arg(const Invocation& inv, std::string_view key, std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + inv.operation + "`: " +
         std::string(expected);
}

// Reads an optional argument; `error` is set when it is present with the wrong shape.
std::optional<std::string> text_arg(const Invocation& inv, std::string_view key, std::string& error) {
  // A missing key and a JSON null both mean the argument is absent and leave error untouched.
  const json::value* v = inv.args.if_contains(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    error = invalid_arg(inv, key, "expected a string");
    return std::nullopt;
  }
  return std::string(v->get_string());
}

// Accepts a non-negative whole number in any JSON number form. A double is taken only when it has
// no fraction and is at most 2^53, which also keeps the cast to uint64 defined. For example,
// 1500.0 gives 1500, while 1500.5 and -1 give nothing.
std::optional<std::uint64_t> whole_number(const json::value& v) {
  if (v.is_uint64()) return v.get_uint64();
  if (v.is_int64() && v.get_int64() >= 0) return static_cast<std::uint64_t>(v.get_int64());
  if (v.is_double()) {
    const double d = v.get_double();
    if (d >= 0 && d <= 9007199254740992.0 && d == static_cast<double>(static_cast<std::uint64_t>(d))) {
      return static_cast<std::uint64_t>(d);
    }
  }
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> timeout_arg(const Invocation& inv, std::string& error) {
  const json::value* v = inv.args.if_contains("timeout");
  if (v == nullptr || v->is_null()) return std::nullopt;
  auto ms = whole_number(*v);
  if (!ms) {
    error = invalid_arg(inv, "timeout", "expected milliseconds");
    return std::nullopt;
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(*ms));
}

// Headers come as a list of [name, value] pairs; an object of name → value is taken as well.
HeaderList headers_arg(const Invocation& inv, std::string& error) {
  // On any bad entry, error is set and an empty list is returned, so partial headers are never
  // used.
  HeaderList out;
  const json::value* v = inv.args.if_contains("headers");
  if (v == nullptr || v->is_null()) return out;
  if (v->is_object()) {
    for (const auto& [name, value] : v->get_object()) {
      if (!value.is_string()) {
        error = invalid_arg(inv, "headers", "expected text values");
        return {};
      }
      out.emplace_back(std::string(name), std::string(value.get_string()));
    }
  } else if (v->is_array()) {
    for (const auto& pair : v->get_array()) {
      const json::array* p = pair.if_array();
      if (p == nullptr || p->size() != 2 || !(*p)[0].is_string() || !(*p)[1].is_string()) {
        error = invalid_arg(inv, "headers", "expected a list of name/value pairs");
        return {};
      }
      out.emplace_back(std::string((*p)[0].get_string()), std::string((*p)[1].get_string()));
    }
  } else {
    error = invalid_arg(inv, "headers", "expected a list of name/value pairs");
    return {};
  }
  for (const auto& [name, value] : out) {
    // A name or value that could end the header line would smuggle its own lines into the request.
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      error = invalid_arg(inv, "headers", "a header name or value is not allowed");
      return {};
    }
  }
  return out;
}

// Unlike the other arguments, a missing id is an error. Zero and values above 0xFFFFFFFF are
// refused too, so a returned id is never 0.
std::optional<ResourceTable::Rid> rid_arg(const Invocation& inv, std::string_view key,
                                          std::string& error) {
  const json::value* v = inv.args.if_contains(key);
  auto n = v == nullptr ? std::nullopt : whole_number(*v);
  if (!n || *n == 0 || *n > 0xFFFFFFFFu) {
    error = invalid_arg(inv, key, "expected a resource id");
    return std::nullopt;
  }
  return static_cast<ResourceTable::Rid>(*n);
}

// A missing date or missing notes become JSON null rather than absent keys.
json::value update_record(ResourceTable::Rid rid, const Update& update) {
  json::object record;
  record["rid"] = rid;
  record["currentVersion"] = update.current_version;
  record["version"] = update.manifest.version_text;
  record["date"] = update.manifest.pub_date ? json::value(*update.manifest.pub_date) : json::value(nullptr);
  record["body"] = update.manifest.notes ? json::value(*update.manifest.notes) : json::value(nullptr);
  record["rawJson"] = update.manifest.raw;
  return record;
}

// Download progress as channel messages: {event, data}.
DownloadEvents channel_events(const std::optional<Channel>& channel) {
  // Without a channel, all three callbacks are empty; download_update tests each one before
  // calling it. Each lambda keeps its own copy of the channel.
  if (!channel) return {};
  return DownloadEvents{
      [channel](std::optional<std::uint64_t> length) {
        json::object data;
        data["contentLength"] = length ? json::value(*length) : json::value(nullptr);
        channel->send(json::object{{"event", "Started"}, {"data", std::move(data)}});
      },
      [channel](std::size_t n) {
        channel->send(json::object{{"event", "Progress"}, {"data", json::object{{"chunkLength", n}}}});
      },
      [channel] { channel->send(json::object{{"event", "Finished"}}); },
  };
}

// What the background work needs; shared so that work still running when the plugin goes away
// (the program ending) never touches freed memory.
struct Context {
  // http is built from the options member, which works because options is declared, and so
  // initialized, before http.
  explicit Context(PluginOptions o)
      : options(std::move(o)), http(options.trust, updater_user_agent(options.config.current_version)) {}
  const PluginOptions options;
  const HttpClient http;
};

// Stages the verified installer, starts it and ends the program for it. A start that fails is
// reported instead, so the page can fall back and the user keeps a running program.
void install_now(const Context& ctx, PluginHost* host, const Update& update, const Bytes& bytes,
                 const Reply& reply) {
  const PluginOptions& o = ctx.options;
  auto command = prepare_install(update, o.config, bytes, o.temp_root, o.program_args, o.system_root);
  // A staging failure rejects with nothing launched.
  if (!command) return reply.reject(json::value(command.error()));
  auto started = launch_detached(*command);
  if (!started) {
    std::error_code ec;
    // The staged folder is the installer's parent directory. Removing it drops the staged copy
    // when the start fails, and any removal error is swallowed through ec.
    std::filesystem::remove_all(std::filesystem::path(command->program).parent_path(), ec);
    return reply.reject(json::value(started.error()));
  }
  // The page's promise stays pending: the program ends now, and an answer could reach the page
  // first and let it carry on (a restart would start the old release beside the installer).
  // Keeping the reply reachable stops it from rejecting as dropped.
  static auto* const held = new std::vector<Reply>();
  // install_now runs on background threads, so two installs can reach the held list at the same
  // time.
  static std::mutex held_mutex;
  {
    std::lock_guard lock(held_mutex);
    held->push_back(reply);
  }
  // Exits with status 0 while the installer keeps running detached.
  host->exit(0);
}

class UpdaterPlugin final : public Plugin {
 public:
  // ctx_ is shared so each background task can keep its own reference to the Context.
  explicit UpdaterPlugin(PluginOptions options) : ctx_(std::make_shared<Context>(std::move(options))) {}

  std::string name() const override { return "updater"; }
  std::vector<std::string> operations() const override {
    return {"check", "download", "install", "download_and_install"};
  }

  // download_and_install takes the download path with then_install set. Any other name rejects
  // with the full command text.
  void invoke(Invocation inv, Reply reply) override {
    if (inv.operation == "check") return check(std::move(inv), std::move(reply));
    if (inv.operation == "download") return download(std::move(inv), std::move(reply), false);
    if (inv.operation == "download_and_install") return download(std::move(inv), std::move(reply), true);
    if (inv.operation == "install") return install(std::move(inv), std::move(reply));
    reply.reject("Command " + inv.command + " not found");
  }

 private:
  // Every argument is parsed before anything is rejected, so error ends up holding the message of
  // the last bad argument.
  void check(Invocation inv, Reply reply) {
    std::string error;
    CheckOptions options;
    options.headers = headers_arg(inv, error);
    options.timeout = timeout_arg(inv, error);
    options.proxy = text_arg(inv, "proxy", error);
    options.target = text_arg(inv, "target", error);
    // A missing or null allowDowngrades leaves downgrades refused.
    if (const json::value* v = inv.args.if_contains("allowDowngrades"); v != nullptr && !v->is_null()) {
      if (!v->is_bool()) error = invalid_arg(inv, "allowDowngrades", "expected a boolean");
      else options.allow_downgrades = v->get_bool();
    }
    if (!error.empty()) return reply.reject(json::value(error));
    PluginHost* host = inv.host;
    // The task captures its own copy of ctx_, which keeps the Context alive for the whole check
    // even if the plugin is destroyed.
    host->run_in_background([ctx = ctx_, host, options = std::move(options), reply] {
      auto found = check_for_update(ctx->options.config, options, ctx->http);
      if (!found) return reply.reject(json::value(found.error()));
      // No update resolves with null instead of an error.
      if (!found->has_value()) return reply.resolve(nullptr);
      auto resource = std::make_shared<UpdateResource>(std::move(**found));
      const auto rid = host->resources().add(resource);
      reply.resolve(update_record(rid, resource->update));
    });
  }

  void download(Invocation inv, Reply reply, bool then_install) {
    std::string error;
    DownloadOptions options;
    options.headers = headers_arg(inv, error);
    options.timeout = timeout_arg(inv, error);
    // An error here replaces any earlier one. *rid is read only once error is empty, and rid_arg
    // then guarantees it holds a value.
    auto rid = rid_arg(inv, "rid", error);
    if (!error.empty()) return reply.reject(json::value(error));
    // The update is looked up before going to the background, so an unknown id rejects at once.
    auto resource = inv.host->resources().get<UpdateResource>(*rid);
    if (!resource) return reply.reject(json::value("no update is kept under resource id " + std::to_string(*rid)));
    std::optional<Channel> channel = inv.channel("onEvent");
    PluginHost* host = inv.host;
    host->run_in_background([ctx = ctx_, host, resource, options = std::move(options), channel,
                             reply, then_install] {
      auto bytes = download_update(resource->update, ctx->options.config, options,
                                   channel_events(channel), ctx->http);
      // The channel is closed before the reply on every path, so the page receives no events after
      // the download ends.
      if (channel) channel->close();
      if (!bytes) return reply.reject(json::value(bytes.error()));
      // The verified bytes go straight to install_now and are never stored as a resource.
      if (then_install) return install_now(*ctx, host, resource->update, *bytes, reply);
      const auto bytes_rid = host->resources().add(std::make_shared<BytesResource>(std::move(*bytes)));
      reply.resolve(bytes_rid);
    });
  }

  void install(Invocation inv, Reply reply) {
    std::string error;
    auto update_rid = rid_arg(inv, "updateRid", error);
    // bytesRid is read only when updateRid was valid, so the message names the first bad id.
    auto bytes_rid = error.empty() ? rid_arg(inv, "bytesRid", error) : std::nullopt;
    if (!error.empty()) return reply.reject(json::value(error));
    auto update = inv.host->resources().get<UpdateResource>(*update_rid);
    if (!update) return reply.reject(json::value("no update is kept under resource id " + std::to_string(*update_rid)));
    auto bytes = inv.host->resources().get<BytesResource>(*bytes_rid);
    if (!bytes) return reply.reject(json::value("no downloaded installer is kept under resource id " + std::to_string(*bytes_rid)));
    PluginHost* host = inv.host;
    host->run_in_background([ctx = ctx_, host, update, bytes, reply] {
      install_now(*ctx, host, update->update, bytes->bytes, reply);
    });
  }

  std::shared_ptr<const Context> ctx_;
};

// Any other text, including an empty one, selects passive.
InstallMode install_mode_setting(std::string_view text) {
  if (text == "quiet") return InstallMode::quiet;
  if (text == "basic_ui") return InstallMode::basic_ui;
  return InstallMode::passive;
}

}  // namespace

PluginOptions shipped_plugin_options(const AppInfo& app) {
  const CompiledSettings& settings = compiled_settings();
  PluginOptions options;
  UpdaterConfig& c = options.config;
  // Exactly one endpoint is configured: the compiled-in one when set, otherwise the manifest on
  // the service origin.
  c.endpoints = {settings.endpoint.empty() ? app.service_origin + "/downloads/latest.json"
                                           : std::string(settings.endpoint)};
  c.public_key = std::string(settings.public_key);
  c.install_mode = install_mode_setting(settings.install_mode);
  c.product_name = app.product_name;
  c.current_version = app.version;
#ifdef _WIN32
  c.os = "windows";
  c.platform = HostPlatform::windows;
  // An unset SYSTEMROOT leaves system_root empty.
  if (const char* root = std::getenv("SYSTEMROOT")) options.system_root = root;
#else
  c.os = "linux";
  c.platform = HostPlatform::gnu_linux;
#endif
#if defined(__x86_64__) || defined(_M_X64)
  c.arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  c.arch = "aarch64";
#else
  c.arch = "unknown";
#endif
  c.installer_kind = packaged_installer_kind();
  // Without a pinned certificate, trust stays empty.
  if (!app.trusted_cert_pem.empty()) options.trust = TlsTrust{app.trusted_cert_host, app.trusted_cert_pem};
  std::error_code ec;
  // If the temp directory lookup fails, ec is set and temp_root stays an empty path.
  options.temp_root = std::filesystem::temp_directory_path(ec);
  options.program_args = own_arguments();
  return options;
}

std::unique_ptr<Plugin> make_updater_plugin(PluginOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}

}  // namespace ztv::updater

namespace ztv {

std::unique_ptr<Plugin> make_updater_plugin(const AppInfo& app) {
  return updater::make_updater_plugin(updater::shipped_plugin_options(app));
}

}  // namespace ztv
