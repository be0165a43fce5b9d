// AI providers behind one interface: an OpenAI-compatible chat and images API, and the Gemini
// API. Each asks the model and returns its text; structured answers are requested with a JSON
// schema and come back as JSON text that satisfies it.
//   auto ai = make_ai_provider(settings, http);      // nullptr when no key is configured
//   if (!ai) return ai_not_configured();
//   auto text = ai->complete({{"system", "..."}, {"user", "..."}}, schema, "brand_profile");
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http_client.h"
#include "result.h"

namespace ztv::integrations {

struct AiSettings {
  std::string provider;  // "openai" (any OpenAI-compatible API) or "gemini"; empty: not configured
  std::string base_url;  // e.g. https://api.openai.com or https://generativelanguage.googleapis.com
  std::string api_key;
  std::string model;        // chat model
  std::string image_model;  // OpenAI-compatible only
};

// What an image is asked for: the size the provider should draw ("1024x1024", "1024x1536",
// "1536x1024") and its quality ("low", "medium", "high"; empty: the provider's default).
struct ImageOptions {
  std::string size = "1024x1024";
  std::string quality;
  std::chrono::seconds timeout{180};
};

struct AiMessage {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
};

class AiProvider {
 public:
  virtual ~AiProvider() = default;
  // The model's answer. With a schema, the answer is JSON text matching it.
  [[nodiscard]] virtual Result<std::string> complete(const std::vector<AiMessage>& messages,
                                                     const std::optional<boost::json::object>& schema = std::nullopt,
                                                     const std::string& schema_name = "answer") const = 0;
  // Base64-encoded PNG images.
  [[nodiscard]] virtual Result<std::vector<std::string>> generate_images(const std::string& prompt, int count,
                                                                         const ImageOptions& options = {}) const = 0;
  [[nodiscard]] virtual std::string name() const = 0;
};

// nullptr when the settings name no provider or hold no key.
[[nodiscard]] std::unique_ptr<AiProvider> make_ai_provider(const AiSettings& settings, const HttpClient& http);

// The error every AI feature answers when no provider is configured.
[[nodiscard]] Error ai_not_configured();

// Turns a JSON schema into the OpenAPI subset Gemini reads (upper-case types, no
// additionalProperties). Exposed for tests.
[[nodiscard]] boost::json::object gemini_schema(const boost::json::object& json_schema);

}  // namespace ztv::integrations
