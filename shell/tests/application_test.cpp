// The shell assembled on a fake backend: what it registers, and how page messages flow through
// the policy to the plugins and back.
#include "app/application.h"
#include "fake_webview.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace ztv {
const BundleTable& fixture_bundle();
}

namespace {

using ztv::testing::FakeWebview;

// webview is declared before app, so it is constructed first and outlives app, which is given a
// reference to it. service_page is filled in the body because it needs the started app's
// configuration.
struct Shell {
  FakeWebview webview;
  ztv::Application app;
  std::string service_page;

  // make_app_context answers a variant; std::get throws if it holds the other alternative, so a
  // context that fails to build ends the test at once.
  static ztv::AppContext context() {
    auto made = ztv::make_app_context(ztv::fixture_bundle(), "ztv://localhost");
    return std::get<ztv::AppContext>(std::move(made));
  }
  // Extra plugins are appended after the defaults, so they register after them.
  explicit Shell(std::vector<std::unique_ptr<ztv::Plugin>> extra = {})
      : app(webview, context(), plugins(std::move(extra))) {
    service_page = app.context().config.app.service_origin + "/app?native=1";
    EXPECT_TRUE(app.start().ok());
  }
  static std::vector<std::unique_ptr<ztv::Plugin>> plugins(std::vector<std::unique_ptr<ztv::Plugin>> extra) {
    auto list = ztv::make_default_plugins(ztv::make_shell_config("ztv://localhost").app);
    for (auto& p : extra) list.push_back(std::move(p));
    return list;
  }

  // Built by concatenation: `command` must need no JSON escaping and `args` must already be JSON
  // text. The frame key makes the host accept the page URL as the caller's origin.
  std::string message(const std::string& command, const std::string& args = "{}") const {
    return R"({"cmd":")" + command + R"(","args":)" + args + R"(,"key":")" + app.frame_key() + R"("})";
  }
  // Calls as the main window's page at `url` would; answers the parsed reply.
  boost::json::value call(const std::string& command, const std::string& args = "{}", std::string url = "") {
    return boost::json::parse(webview.send(message(command, args), url.empty() ? service_page : url));
  }
};

// Both helpers build the expected reply shape {"ok": …, "value": …} for comparison with parsed
// replies.
boost::json::value ok(boost::json::value v) { return {{"ok", true}, {"value", std::move(v)}}; }
boost::json::value refused(std::string text) { return {{"ok", false}, {"value", std::move(text)}}; }

TEST(Application, OpensTheMainWindowWithItsCompiledInSettings) {
  Shell shell;
  const auto& w = shell.webview.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Zentrova");
  EXPECT_EQ(w.url, shell.app.context().config.app.service_origin + "/app?native=1");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
  EXPECT_TRUE(w.file_drops);
  EXPECT_FALSE(w.zoom_hotkeys);
  EXPECT_FALSE(w.private_profile);
  // 32 × 32 pixels at 4 bytes each is 4096 bytes.
  EXPECT_EQ(shell.webview.icon_size, 32u * 32u * 4u);

  const auto& app = shell.app.context().config.app;
  EXPECT_EQ(app.product_name, "Zentrova");
  EXPECT_EQ(app.version, "1.2.2");
  EXPECT_EQ(app.package_name, "zentrova");
  EXPECT_TRUE(app.identifier.ends_with(".app"));
}

// Script 0 carries the key and runs only in the two trusted origins. Script 1 runs everywhere else
// and must not contain the key, so an untrusted page never learns it. Script 2 routes links
// through plugin:shell|open.
TEST(Application, InjectsTheBridgeBeforePluginScriptsAndKeysItToTrustedOrigins) {
  Shell shell;
  const auto& scripts = shell.webview.scripts;
  ASSERT_EQ(scripts.size(), 3u);
  const auto& app = shell.app.context().config.app;
  const std::vector<std::string> trusted{app.service_origin, app.local_origin};
  EXPECT_NE(scripts[0].source.find(shell.app.frame_key()), std::string::npos);
  EXPECT_EQ(scripts[0].only_origins, trusted);
  EXPECT_EQ(scripts[1].source.find(shell.app.frame_key()), std::string::npos);
  EXPECT_EQ(scripts[1].except_origins, trusted);
  EXPECT_NE(scripts[2].source.find("plugin:shell|open"), std::string::npos);  // link interception
  EXPECT_GE(shell.app.frame_key().size(), 32u);
}

TEST(Application, RegistersPluginsInOrderThenThePlatformGroups) {
  Shell shell;
  EXPECT_EQ(shell.app.dispatcher().plugin_names(),
            (std::vector<std::string>{"updater", "process", "shell", "resources", "app", "window"}));
}

TEST(Application, ServesTheAppSchemeFromTheBundle) {
  Shell shell;
  const auto page = shell.webview.on_scheme("/pricing/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<h1 id=\"page\">pricing</h1>"), std::string::npos);
}

// Refusal texts show where each call stopped. A listed call not granted to this origin or window
// gets the ACL message, e.g. window|close, which leaves the window open. An unknown group gets
// "plugin tray not found", and an unknown operation of a known group gets "Command … not found".
TEST(Application, AnswersAdmittedCommandsAndRefusesTheRest) {
  Shell shell;
  EXPECT_EQ(shell.call("plugin:app|version"), ok("1.2.2"));
  EXPECT_EQ(shell.call("plugin:app|name", "{}", "ztv://localhost/pricing"), ok("Zentrova"));
  EXPECT_EQ(shell.call("plugin:window|inner_size"), ok({{"width", 1280}, {"height", 800}}));
  EXPECT_EQ(shell.call("plugin:window|title"), ok("Zentrova"));
  EXPECT_EQ(shell.call("plugin:window|close"), refused("Command plugin:window|close not allowed by ACL"));
  EXPECT_TRUE(shell.webview.window_open);
  EXPECT_EQ(shell.call("plugin:app|version", "{}", "https://evil.test/"),
            refused("Command plugin:app|version not allowed by ACL"));
  EXPECT_EQ(shell.call("plugin:tray|new"), refused("plugin tray not found"));
  EXPECT_EQ(shell.call("plugin:shell|execute", R"({"program":"sh"})"),
            refused("Command plugin:shell|execute not found"));
  // Another window may call nothing.
  EXPECT_EQ(boost::json::parse(shell.webview.send(shell.message("plugin:app|version"), shell.service_page, "popup")),
            refused("Command plugin:app|version not allowed by ACL"));
}

// A message whose key differs at all, even by one appended character, is handled as coming from no
// trusted origin, so even the service page is refused by the ACL. Text that is not JSON still gets
// a reply with ok false.
TEST(Application, TakesNoOriginFromFramesWithoutTheKey) {
  Shell shell;
  // The same call from the service page, but without the key only trusted frames were given.
  for (const std::string& key : std::vector<std::string>{"", "wrong", shell.app.frame_key() + "x"}) {
    const std::string message = R"({"cmd":"plugin:app|version","key":")" + key + R"("})";
    EXPECT_EQ(boost::json::parse(shell.webview.send(message, shell.service_page)),
              refused("Command plugin:app|version not allowed by ACL"))
        << key;
  }
  EXPECT_EQ(boost::json::parse(shell.webview.send("not json", shell.service_page)).at("ok"), false);
}

TEST(ShellPlugin, OpensLinksInScopeWithTheDefaultHandler) {
  Shell shell;
  EXPECT_EQ(shell.call("plugin:shell|open", R"({"path":"https://example.com/a?b=1"})"), ok(nullptr));
  EXPECT_EQ(shell.call("plugin:shell|open", R"({"path":"mailto:team@example.com"})"), ok(nullptr));
  EXPECT_EQ(shell.webview.opened, (std::vector<std::string>{"https://example.com/a?b=1", "mailto:team@example.com"}));

  for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "https://a", "/relative"}) {
    const auto reply = shell.call("plugin:shell|open", std::string(R"({"path":")") + link + R"("})");
    EXPECT_EQ(reply, refused("Scoped command argument at position 0 was found, but failed regex validation "
                             "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"))
        << link;
  }
  EXPECT_EQ(shell.call("plugin:shell|open", R"({"path":42})").at("ok"), false);
  EXPECT_EQ(shell.call("plugin:shell|open", R"({"path":"https://example.com","with":"firefox"})").at("ok"), false);
  EXPECT_EQ(shell.webview.opened.size(), 2u);

  // A failing default handler's message becomes the rejection text.
  shell.webview.open_result = ztv::Status::failure("no handler");
  EXPECT_EQ(shell.call("plugin:shell|open", R"({"path":"https://example.com"})"), refused("no handler"));
}

// Each case gets a fresh Shell because exit and restart end the app. code defaults to 0. A string
// code or one out of range, e.g. 1e20, is rejected and exit_status stays at -1. restart starts the
// installed program with no arguments, then exits with 0.
TEST(ProcessPlugin, ExitAndRestart) {
  {
    Shell shell;
    shell.call("plugin:process|exit", R"({"code":3})");
    EXPECT_EQ(shell.webview.exit_status, 3);
  }
  {
    Shell shell;
    shell.call("plugin:process|exit");
    EXPECT_EQ(shell.webview.exit_status, 0);
  }
  {
    Shell shell;
    EXPECT_EQ(shell.call("plugin:process|exit", R"({"code":"3"})").at("ok"), false);
    EXPECT_EQ(shell.call("plugin:process|exit", R"({"code":1e20})").at("ok"), false);
    EXPECT_EQ(shell.webview.exit_status, -1);
  }
  {
    Shell shell;
    shell.call("plugin:process|restart");
    EXPECT_EQ(shell.webview.started, std::vector<std::string>{"/opt/zentrova/zentrova"});
    EXPECT_TRUE(shell.webview.started_args.empty());
    EXPECT_EQ(shell.webview.exit_status, 0);
  }
}

// A resource-keeping plugin with a channel, to exercise what the updater relies on.
struct Blob : ztv::Resource {
  std::string bytes;
};
// "drop" returns without settling the reply. Per the Replies test, the reply then rejects with
// "command was dropped" when destroyed.
class StreamPlugin final : public ztv::Plugin {
 public:
  std::string name() const override { return "stream"; }
  std::vector<std::string> operations() const override { return {"run", "drop"}; }
  void invoke(ztv::Invocation inv, ztv::Reply reply) override {
    if (inv.operation == "drop") return;  // never answers
    auto channel = inv.channel("onEvent");
    if (!channel) {
      reply.reject("onEvent must be a channel");
      return;
    }
    ztv::PluginHost* host = inv.host;
    // Four senders × 25 sends give 100 messages, then close adds the end message, 101 scripts in
    // all. The senders capture the channel by reference, which holds because each is joined before
    // this lambda returns.
    host->run_in_background([host, channel = *channel, reply] {
      std::vector<std::thread> senders;
      // Many threads race to send; the channel must still number and deliver in one order.
      for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&channel, t] {
          for (int i = 0; i < 25; ++i) channel.send(boost::json::value(t * 100 + i));
        });
      }
      for (auto& s : senders) s.join();
      channel.close();
      auto blob = std::make_shared<Blob>();
      blob->bytes = "payload";
      // The reply resolves with the id the resource table gave the blob, used below to look it up
      // and close it.
      reply.resolve(host->resources().add(blob));
    });
  }
};

std::vector<std::unique_ptr<ztv::Plugin>> with_stream() {
  std::vector<std::unique_ptr<ztv::Plugin>> list;
  list.push_back(std::make_unique<StreamPlugin>());
  return list;
}

TEST(Channels, DeliverInIndexOrderThenTheEndAndResourcesClose) {
  // The policy knows nothing of "stream": grant it through a policy-listed name is impossible,
  // so drive the dispatcher's plugin directly with an admitted-looking invocation.
  Shell shell(with_stream());
  auto* host = &shell.app.host();
  std::string reply_text;
  std::atomic<bool> replied{false};
  ztv::Invocation inv;
  inv.command = "plugin:stream|run";
  inv.operation = "run";
  // The text after "__CHANNEL__:" is the channel id, so every callback script below targets 17.
  inv.args["onEvent"] = "__CHANNEL__:17";
  inv.host = host;
  StreamPlugin plugin;
  plugin.invoke(std::move(inv), ztv::Reply([&](bool is_ok, boost::json::value v) {
    reply_text = boost::json::serialize(v) + (is_ok ? "" : " rejected");
    replied = true;
  }));
  while (!replied) std::this_thread::yield();
  shell.webview.drain();

  const std::string prefix = "window.__MOLVEN_INTERNALS__&&window.__MOLVEN_INTERNALS__.__callback(17,";
  ASSERT_EQ(shell.webview.evaluated.size(), 101u);
  for (std::size_t i = 0; i < shell.webview.evaluated.size(); ++i) {
    const auto& script = shell.webview.evaluated[i];
    ASSERT_TRUE(script.starts_with(prefix)) << script;
    // Drops the prefix and the trailing ");" (two characters) to leave the JSON payload.
    const auto payload = boost::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
    EXPECT_EQ(payload.at("index").to_number<std::size_t>(), i);
    EXPECT_EQ(payload.as_object().contains("end"), i == 100);
  }

  const auto rid = boost::json::parse(reply_text).to_number<std::uint32_t>();
  EXPECT_EQ(host->resources().get<Blob>(rid)->bytes, "payload");
  // Closing removes the resource. A second close of the same id is refused as invalid, and a
  // non-numeric rid is rejected.
  EXPECT_EQ(shell.call("plugin:resources|close", "{\"rid\":" + std::to_string(rid) + "}"), ok(nullptr));
  EXPECT_EQ(host->resources().find(rid), nullptr);
  EXPECT_EQ(shell.call("plugin:resources|close", "{\"rid\":" + std::to_string(rid) + "}"),
            refused("resource id " + std::to_string(rid) + " is invalid"));
  EXPECT_EQ(shell.call("plugin:resources|close", R"({"rid":"x"})").at("ok"), false);
}

TEST(Channels, MalformedChannelArgumentsAreNotChannels) {
  Shell shell;
  // Rejected texts: no digits, non-digits, trailing text, a sign, the wrong prefix, and an
  // overlong number.
  for (const char* text : {"__CHANNEL__:", "__CHANNEL__:x", "__CHANNEL__:1x", "__CHANNEL__:-1", "CHANNEL:1",
                           "__CHANNEL__:99999999999"}) {
    ztv::Invocation inv;
    inv.host = &shell.app.host();
    inv.args["c"] = text;
    EXPECT_FALSE(inv.channel("c").has_value()) << text;
  }
}

// A reply and its copy share one settlement. The first block destroys both unsettled and yields
// one "dropped" rejection, not two. In the second, the reject after resolve(1) is ignored.
TEST(Replies, ADroppedReplyRejectsOnceAndLateSettlesAreIgnored) {
  std::vector<std::string> seen;
  {
    ztv::Reply reply([&](bool is_ok, boost::json::value v) { seen.push_back((is_ok ? "ok:" : "err:") + boost::json::serialize(v)); });
    ztv::Reply copy = reply;
  }
  {
    ztv::Reply reply([&](bool is_ok, boost::json::value v) { seen.push_back((is_ok ? "ok:" : "err:") + boost::json::serialize(v)); });
    reply.resolve(1);
    reply.reject("late");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{R"(err:"command was dropped")", "ok:1"}));
}

// A listener needs a "handler" channel. Each emitted event reaches it as {"index","message"}, and
// after remove_listener a second emit produces no script, so the count stays at one.
TEST(Listeners, RegisteredChannelsReceiveEmittedEventsUntilRemoved) {
  Shell shell;
  EXPECT_EQ(shell.call("plugin:app|register_listener", R"({"event":"ready","handler":"__CHANNEL__:5"})"), ok(nullptr));
  EXPECT_EQ(shell.call("plugin:app|register_listener", R"({"event":"ready"})").at("ok"), false);
  shell.app.host().emit("app", "ready", "first");
  shell.webview.drain();
  ASSERT_EQ(shell.webview.evaluated.size(), 1u);
  EXPECT_NE(shell.webview.evaluated[0].find(R"(__callback(5,{"index":0,"message":"first"}))"), std::string::npos);
  EXPECT_EQ(shell.call("plugin:app|remove_listener", R"({"event":"ready","channelId":5})"), ok(nullptr));
  shell.app.host().emit("app", "ready", "second");
  shell.webview.drain();
  EXPECT_EQ(shell.webview.evaluated.size(), 1u);
}

}  // namespace
