/*
 * Talks to hosted language-model APIs through an AiProvider interface with two implementations:
 * one for OpenAI-style chat and image endpoints, and one for Gemini's generateContent. Each
 * implementation builds a JSON request body, sends it through the shared HttpClient, and reads
 * text or images out of the reply. Transport and HTTP failures are turned into user-facing errors
 * by provider_error, and replies of an unexpected shape by unreadable. When a schema is given, the
 * reply text is unfenced and must parse as a JSON object. make_ai_provider picks the
 * implementation from the settings.
 */
#include "ai_provider.h"

#include <boost/json.hpp>
#include <cctype>

#include "text.h"

namespace ztv::integrations {
namespace {

namespace json = boost::json;

// Words a user can act on, from the provider's answer; never the key, never the raw body.
Error provider_error(const std::string& who, const HttpResult& r) {
  // A transport failure has no HTTP status, so the client's error message is used. Otherwise only
  // the status and the body's error message go into the answer.
  if (!r.ok()) {
    return make_error("ai_unreachable", "Couldn't reach the AI provider (" + who + "): " + r.error().message);
  }
  const long s = r->status;
  // A 400 whose body holds this text is treated like a 401 or 403.
  if (s == 401 || s == 403 || (s == 400 && r->body.find("API key not valid") != std::string::npos)) {
    return make_error("ai_rejected_key", "The AI provider rejected the API key. Check the key in the service settings.", s);
  }
  if (s == 429) {
    return make_error("ai_busy", "The AI provider is busy or its quota is used up. Try again in a few minutes.", s);
  }
  if (s >= 500) return make_error("ai_failed", "The AI provider had a problem. Try again later.", s);
  std::string detail;
  // The body may be anything. A parse failure, or a non-object on which as_object throws, just
  // leaves detail empty, and the message ends "refused the request.".
  try {
    auto v = json::parse(r->body);
    if (auto* e = v.as_object().if_contains("error")) {
      if (e->is_object() && e->as_object().if_contains("message") && e->as_object().at("message").is_string()) {
        detail = std::string(e->as_object().at("message").as_string());
      }
    }
  } catch (...) {
  }
  // Provider text is capped at 200 bytes before it reaches the user.
  if (detail.size() > 200) detail.resize(200);
  return make_error("ai_failed", "The AI provider refused the request" + (detail.empty() ? std::string(".") : ": " + detail), s);
}

Error unreadable() {
  return make_error("ai_bad_answer", "The AI provider gave an answer that could not be read. Try again.");
}

// Strips a ```json fence some models put around JSON answers.
std::string unfence(std::string text) {
  // For example, "```json\n{\"a\":1}\n```" keeps what lies between the first newline and the last
  // fence, which is "{\"a\":1}\n". With no newline before a closing fence, the text comes back
  // unchanged.
  auto first = text.find_first_not_of(" \n\r\t");
  if (first != std::string::npos && text.compare(first, 3, "```") == 0) {
    auto nl = text.find('\n', first);
    auto end = text.rfind("```");
    if (nl != std::string::npos && end != std::string::npos && end > nl) text = text.substr(nl + 1, end - nl - 1);
  }
  return text;
}

Result<std::string> checked_json(std::string text) {
  text = unfence(std::move(text));
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  // Only a JSON object passes; a valid array or scalar still counts as unreadable. The unfenced
  // text itself is returned, not a reserialised copy.
  if (ec || !v.is_object()) return unreadable();
  return text;
}

class OpenAiCompatible final : public AiProvider {
 public:
  OpenAiCompatible(AiSettings s, const HttpClient& http) : s_(std::move(s)), http_(http) {}
  std::string name() const override { return "openai"; }

  Result<std::string> complete(const std::vector<AiMessage>& messages, const std::optional<json::object>& schema,
                               const std::string& schema_name) const override {
    json::object body;
    body["model"] = s_.model.empty() ? "gpt-4o-mini" : s_.model;
    json::array msgs;
    for (const auto& m : messages) msgs.push_back(json::object{{"role", m.role}, {"content", m.content}});
    body["messages"] = std::move(msgs);
    if (schema) {
      body["response_format"] = json::object{
          {"type", "json_schema"},
          {"json_schema", json::object{{"name", schema_name}, {"schema", *schema}, {"strict", false}}}};
    }
    auto r = post("/v1/chat/completions", body);
    if (!r.ok() || !r->success()) return provider_error(name(), r);
    try {
      auto v = json::parse(r->body);
      // Only the first choice is read. A missing key or a wrong type throws from at or as_array
      // and becomes unreadable, and a null content is caught by the is_string check.
      const auto& choice = v.at("choices").as_array().at(0).as_object();
      const auto& content = choice.at("message").at("content");
      if (!content.is_string()) return unreadable();
      std::string text(content.as_string());
      if (schema) return checked_json(std::move(text));
      return text;
    } catch (...) {
      return unreadable();
    }
  }

  Result<std::vector<std::string>> generate_images(const std::string& prompt, int count,
                                                   const ImageOptions& options) const override {
    json::object body{{"model", s_.image_model.empty() ? "gpt-image-1" : s_.image_model},
                      {"prompt", prompt},
                      {"n", std::max(1, std::min(count, 4))},
                      {"size", options.size},
                      {"response_format", "b64_json"}};
    if (!options.quality.empty()) body["quality"] = options.quality;
    auto r = post("/v1/images/generations", body, options.timeout);
    if (!r.ok() || !r->success()) return provider_error(name(), r);
    try {
      std::vector<std::string> out;
      const auto v = json::parse(r->body);
      for (const auto& d : v.at("data").as_array()) {
        // Every data item must carry b64_json. If one lacks it, the call throws and the whole
        // result is unreadable, not a partial list.
        out.emplace_back(d.at("b64_json").as_string());
      }
      return out;
    } catch (...) {
      return unreadable();
    }
  }

 private:
  HttpResult post(const std::string& path, const json::object& body,
                  std::chrono::seconds timeout = std::chrono::seconds(120)) const {
    HttpRequest req;
    req.method = "POST";
    // An empty base_url falls back to the public OpenAI endpoint; any other server that speaks the
    // same API can be set there.
    req.url = strip_slash(s_.base_url.empty() ? "https://api.openai.com" : s_.base_url) + path;
    req.headers = {{"Authorization", "Bearer " + s_.api_key}, {"Content-Type", "application/json"}};
    req.body = json::serialize(body);
    req.timeout = timeout;
    req.max_attempts = 2;  // a 429 is retried once
    req.max_response_bytes = 64 * 1024 * 1024;  // images come back inline, base64-encoded
    return http_.send(req);
  }
  AiSettings s_;
  const HttpClient& http_;
};

class Gemini final : public AiProvider {
 public:
  Gemini(AiSettings s, const HttpClient& http) : s_(std::move(s)), http_(http) {}
  std::string name() const override { return "gemini"; }

  Result<std::string> complete(const std::vector<AiMessage>& messages, const std::optional<json::object>& schema,
                               const std::string&) const override {
    json::object body;
    json::array contents;
    std::string system;
    for (const auto& m : messages) {
      // System text goes apart from the turns. Every system message is joined with newlines into
      // one systemInstruction. Each other message becomes a turn with role "model" when it comes
      // from the assistant, and "user" for any other role.
      if (m.role == "system") {
        system += (system.empty() ? "" : "\n") + m.content;
        continue;
      }
      contents.push_back(json::object{{"role", m.role == "assistant" ? "model" : "user"},
                                      {"parts", json::array{json::object{{"text", m.content}}}}});
    }
    if (!system.empty()) body["systemInstruction"] = json::object{{"parts", json::array{json::object{{"text", system}}}}};
    body["contents"] = std::move(contents);
    if (schema) {
      body["generationConfig"] = json::object{{"responseMimeType", "application/json"},
                                              {"responseSchema", gemini_schema(*schema)}};
    }
    const std::string model = s_.model.empty() ? "gemini-2.0-flash" : s_.model;
    HttpRequest req;
    req.method = "POST";
    req.url = strip_slash(s_.base_url.empty() ? "https://generativelanguage.googleapis.com" : s_.base_url) +
              "/v1beta/models/" + model + ":generateContent";
    req.headers = {{"x-goog-api-key", s_.api_key}, {"Content-Type", "application/json"}};
    req.body = json::serialize(body);
    req.timeout = std::chrono::seconds(120);
    req.max_attempts = 2;
    auto r = http_.send(req);
    if (!r.ok() || !r->success()) return provider_error(name(), r);
    try {
      auto v = json::parse(r->body);
      std::string text;
      // The text parts of the first candidate are joined in order; parts without text are skipped.
      for (const auto& p : v.at("candidates").as_array().at(0).at("content").at("parts").as_array()) {
        if (auto* t = p.as_object().if_contains("text")) text += std::string(t->as_string());
      }
      if (schema) return checked_json(std::move(text));
      return text;
    } catch (...) {
      return unreadable();
    }
  }

  Result<std::vector<std::string>> generate_images(const std::string&, int, const ImageOptions&) const override {
    // Always returns an ai_unsupported error.
    return make_error("ai_unsupported", "Image generation needs an OpenAI-compatible provider.");
  }

 private:
  AiSettings s_;
  const HttpClient& http_;
};

}  // namespace

json::object gemini_schema(const json::object& in) {
  json::object out;
  for (const auto& [k, v] : in) {
    // Drops additionalProperties, $schema and title, and upper-cases type strings, so "object"
    // becomes "OBJECT". It converts properties and items recursively. Every other key, such as
    // required, enum or a type given as an array, is copied unchanged without recursion.
    if (k == "additionalProperties" || k == "$schema" || k == "title") continue;
    if (k == "type" && v.is_string()) {
      std::string t(v.as_string());
      for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out["type"] = t;
    } else if (k == "properties" && v.is_object()) {
      json::object props;
      // A property value that is not an object is copied as is.
      for (const auto& [pk, pv] : v.as_object()) props[pk] = pv.is_object() ? json::value(gemini_schema(pv.as_object())) : pv;
      out["properties"] = std::move(props);
    } else if (k == "items" && v.is_object()) {
      out["items"] = gemini_schema(v.as_object());
    } else {
      out[k] = v;
    }
  }
  return out;
}

std::unique_ptr<AiProvider> make_ai_provider(const AiSettings& settings, const HttpClient& http) {
  // An empty key gives nullptr, as an unknown provider name does. An empty provider name selects
  // the OpenAI-compatible implementation.
  if (settings.api_key.empty()) return nullptr;
  if (settings.provider == "gemini") return std::make_unique<Gemini>(settings, http);
  if (settings.provider == "openai" || settings.provider.empty()) return std::make_unique<OpenAiCompatible>(settings, http);
  return nullptr;
}

Error ai_not_configured() {
  return make_error("not_configured",
                    "The AI provider is not configured on this server. An administrator can set one in the service settings.");
}

}  // namespace ztv::integrations
