// The bridge's message codec: what the host accepts from a page and what it writes back.
#include "bridge/bridge_script.h"
#include "bridge/protocol.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace {

// Errors all start with "invalid message: ". Syntax errors add detail after it, so only the prefix
// is compared. args and headers may be absent or null. A non-UTF-8 byte or text after the object
// rejects the whole message.
TEST(BridgeProtocol, ParsesRequestsAndRejectsMalformedOnes) {
  struct Case {
    std::string message;
    std::string error;  // empty: parses
  };
  const Case cases[] = {
      {R"({"cmd":"plugin:shell|open","args":{"path":"https://x.test"},"key":"k"})", ""},
      {R"({"cmd":"plugin:app|version"})", ""},
      {R"({"cmd":"plugin:app|version","args":null,"headers":null})", ""},
      {R"({"cmd":"c","headers":{"X-A":"1"}})", ""},
      {"", "invalid message: "},
      {"{", "invalid message: "},
      {"null", "invalid message: not an object"},
      {R"(["plugin:shell|open"])", "invalid message: not an object"},
      {R"({"args":{}})", "invalid message: missing command name"},
      {R"({"cmd":""})", "invalid message: missing command name"},
      {R"({"cmd":42})", "invalid message: missing command name"},
      {R"({"cmd":"c","args":[1]})", "invalid message: arguments must be an object"},
      {R"({"cmd":"c","args":"x"})", "invalid message: arguments must be an object"},
      {R"({"cmd":"c","headers":{"a":1}})", "invalid message: header values must be texts"},
      {"{\"cmd\":\"c\xff\"}", "invalid message: "},        // not UTF-8
      {R"({"cmd":"c"} trailing)", "invalid message: "},
  };
  for (const auto& c : cases) {
    const auto parsed = ztv::parse_bridge_request(c.message);
    if (c.error.empty()) {
      EXPECT_TRUE(std::holds_alternative<ztv::BridgeRequest>(parsed)) << c.message;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.message;
      EXPECT_TRUE(std::get<std::string>(parsed).starts_with(c.error)) << c.message;
    }
  }
}

TEST(BridgeProtocol, KeepsUnicodeAndFieldsExactly) {
  const auto parsed = ztv::parse_bridge_request(
      R"({"cmd":"plugin:shell|open","args":{"path":"https://x.test/caf\u00e9/\ud83d\ude00","n":1},)"
      R"("headers":{"Accept":"application/json"},"key":"abc"})");
  ASSERT_TRUE(std::holds_alternative<ztv::BridgeRequest>(parsed));
  const auto& r = std::get<ztv::BridgeRequest>(parsed);
  EXPECT_EQ(r.command, "plugin:shell|open");
  EXPECT_EQ(r.args.at("path").as_string(), "https://x.test/caf\xC3\xA9/\xF0\x9F\x98\x80");
  EXPECT_EQ(r.headers.at("Accept"), "application/json");
  EXPECT_EQ(r.key, "abc");
}

// Replies are compact JSON with "ok" before "value", e.g. {"ok":true,"value":null}.
TEST(BridgeProtocol, RepliesRoundTrip) {
  const auto reply = boost::json::parse(ztv::encode_bridge_reply(false, boost::json::value("Command x not found")));
  EXPECT_EQ(reply.at("ok").as_bool(), false);
  EXPECT_EQ(reply.at("value").as_string(), "Command x not found");
  EXPECT_EQ(ztv::encode_bridge_reply(true, nullptr), R"({"ok":true,"value":null})");
}

// A value from a plugin (a server's release notes, say) must stay a value inside the callback
// script, whatever it holds.
TEST(BridgeProtocol, CallbackScriptsKeepValuesInsideTheirLiteral) {
  // Cases: a quote breaking out of a string, a closing script tag, U+2028 and U+2029 line
  // separators, backslash and control characters, and a four-byte character.
  const std::string hostile[] = {
      R"("); alert(1); (")",
      "</script><script>alert(1)</script>",
      "line\u2028separator\u2029paragraph",
      "back\\slash\nnew line\ttab\x01" "control",
      "\xF0\x9F\x98\x80 emoji",
  };
  for (const auto& text : hostile) {
    boost::json::object payload;
    payload["index"] = 0;
    payload["message"] = text;
    const std::string script = ztv::encode_callback_script(7, payload);
    const std::string prefix = "window.__MOLVEN_INTERNALS__&&window.__MOLVEN_INTERNALS__.__callback(7,";
    ASSERT_TRUE(script.starts_with(prefix)) << script;
    ASSERT_TRUE(script.ends_with(");")) << script;
    // Strips the prefix and the trailing ");" to leave only the payload literal.
    const std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    EXPECT_EQ(literal.find('\n'), std::string::npos);
    EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
    // The literal is one JSON value equal to the payload: nothing leaked out of it.
    EXPECT_EQ(boost::json::parse(literal), boost::json::value(payload)) << text;
  }
}

// The transport is inserted as a bare expression; the key becomes a double-quoted literal in which
// only the double quote is escaped.
TEST(BridgeScript, EmbedsTransportAndAQuotedKey) {
  const std::string script = ztv::make_bridge_script("myTransport", "k\"';</script>");
  EXPECT_NE(script.find("var post = myTransport;"), std::string::npos);
  EXPECT_NE(script.find(R"(var KEY = "k\"';</script>";)"), std::string::npos);
  EXPECT_NE(script.find("__MOLVEN_INTERNALS__"), std::string::npos);
  for (const char* member : {"invoke:", "transformCallback:", "unregisterCallback:", "convertFileSrc:"}) {
    EXPECT_NE(script.find(member), std::string::npos) << member;
  }
}

}  // namespace
