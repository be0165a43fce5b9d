/*
 * Builds the public API's OpenAPI 3.1 document from pieces made at route registration. operation
 * turns each route's Doc into an operation object once, and stores it behind a shared const
 * pointer. openapi_document later groups those objects by path under lower-cased verbs, and adds
 * fixed server, security and component sections. components holds the shared schemas that
 * operations reach through ref. The Error schema serves every error status, and keyed routes gain
 * 401 and 429 automatically.
 */
#include "api/v1/openapi.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>

namespace ztv::api::v1 {
namespace {

namespace json = boost::json;

// The type is an array with "null", the JSON Schema form that OpenAPI 3.1 uses for nullable
// fields. For example, nullable("string") gives {"type":["string","null"]}.
json::object nullable(const char* type) { return {{"type", json::array{type, "null"}}}; }
json::object text() { return {{"type", "string"}}; }
json::object integer() { return {{"type", "integer"}}; }
json::object time_text(bool or_null) {
  json::object o = or_null ? nullable("string") : text();
  o["format"] = "date-time";
  return o;
}
// Lists every property as required, so each field must appear in the object. Nullable fields may
// still hold null.
json::object object_of(json::object properties) {
  json::array required;
  for (const auto& [k, v] : properties) required.emplace_back(k);
  return {{"type", "object"}, {"required", required}, {"properties", std::move(properties)}};
}

// Describes each error status. Any status outside the switch is described as "Error."
const char* status_text(int status) {
  switch (status) {
    case 401: return "The API key is missing, not valid or revoked.";
    case 402: return "The workspace's plan limit is reached.";
    case 404: return "Not found in the key's workspace.";
    case 409: return "Conflicts with an earlier request (see detail).";
    case 422: return "A field is not valid; the detail names it.";
    case 429: return "Too many requests; wait the seconds in Retry-After.";
    case 503: return "Publishing is not available right now.";
    default: return "Error.";
  }
}

json::object components() {
  json::array statuses{"draft", "scheduled", "pending_approval", "approved", "rejected", "published", "failed"};
  json::object network = object_of({{"platform", text()},
                                    {"state", {{"enum", json::array{"pending", "sending", "published", "failed"}}}},
                                    {"url", nullable("string")},
                                    {"error", nullable("string")}});
  json::object post = object_of({{"id", integer()},
                                 {"status", {{"enum", statuses}}},
                                 {"caption", text()},
                                 {"platforms", {{"type", "array"}, {"items", text()}}},
                                 {"brand_id", nullable("integer")},
                                 {"image_url", nullable("string")},
                                 {"source", text()},
                                 {"scheduled_at", time_text(true)},
                                 {"published_at", time_text(true)},
                                 {"created_at", time_text(false)},
                                 {"networks", {{"type", "array"}, {"items", network}}}});
  json::object account = object_of({{"id", integer()},
                                    {"platform", text()},
                                    {"handle", text()},
                                    {"display_name", text()},
                                    {"status", {{"enum", json::array{"connected", "pending", "expired", "error"}}}},
                                    {"brand_id", nullable("integer")}});
  json::object brand = object_of({{"id", integer()}, {"name", text()}, {"domain", text()}, {"status", text()}});
  // A map from any limit name to an integer or null.
  json::object limits{{"type", "object"}, {"additionalProperties", nullable("integer")}};
  json::object me = object_of({{"workspace", object_of({{"id", integer()}, {"name", text()}})},
                               {"plan", object_of({{"name", text()}, {"limits", limits}})},
                               {"key", object_of({{"prefix", text()}, {"label", text()}})}});
  json::object counts{{"type", "object"}, {"additionalProperties", integer()}};
  json::object stats = object_of({{"posts", counts},
                                  {"total_posts", integer()},
                                  {"accounts", integer()},
                                  {"connected_accounts", integer()},
                                  {"brands", integer()}});
  json::object error = object_of({{"detail", text()}});
  // Written out by hand because only caption and platforms are required. Its bounds (caption 1 to
  // 100000, at most 20 unique platforms, image_url up to 2048) match read_new_post in
  // post_writes.cpp, and the two must change together.
  json::object new_post{
      {"type", "object"},
      {"required", json::array{"caption", "platforms"}},
      {"properties",
       {{"caption", {{"type", "string"}, {"minLength", 1}, {"maxLength", 100000}, {"description", "The post text."}}},
        {"platforms",
         {{"type", "array"},
          {"items", text()},
          {"minItems", 1},
          {"maxItems", 20},
          {"uniqueItems", true},
          {"description", "Network ids such as x, linkedin, bluesky, mastodon."}}},
        {"publish", {{"type", "boolean"}, {"default", false}, {"description", "True publishes now; otherwise a draft."}}},
        {"brand_id", {{"type", "integer"}, {"minimum", 0}, {"description", "Brand scope; 0 or absent = whole workspace."}}},
        {"image_url", {{"type", "string"}, {"maxLength", 2048}, {"description", "A public image address to attach."}}},
        {"scheduled_at",
         {{"type", "string"},
          {"format", "date-time"},
          {"description", "Schedule for this time (ISO 8601) instead of publishing now; wins over publish."}}}}}};
  // Schema names here are the targets of ref. A ref("Post") resolves only while "Post" stays a key
  // in this object.
  return {{"schemas",
           {{"Post", post},
            {"Account", account},
            {"Brand", brand},
            {"Me", me},
            {"Stats", stats},
            {"NewPost", new_post},
            {"Error", error}}},
          {"securitySchemes",
           {{"ApiKey", {{"type", "apiKey"}, {"in", "header"}, {"name", "X-API-Key"}}},
            {"Bearer", {{"type", "http"}, {"scheme", "bearer"}, {"description", "The same key as a bearer token."}}}}}};
}

json::object json_content(json::object schema) {
  return {{"application/json", {{"schema", std::move(schema)}}}};
}

}  // namespace

// ref("Post") gives {"$ref":"#/components/schemas/Post"}.
json::object ref(const std::string& component) { return {{"$ref", "#/components/schemas/" + component}}; }
json::object list_of(const std::string& component) { return {{"type", "array"}, {"items", ref(component)}}; }

// An optional query parameter with bounds and a default. For example, query_int("limit", 1, 100,
// 20, …) gives {"type":"integer","minimum":1,"maximum":100,"default":20}.
Param query_int(const std::string& name, std::int64_t min, std::int64_t max, std::int64_t fallback,
                const std::string& description) {
  return {name, "query", {{"type", "integer"}, {"minimum", min}, {"maximum", max}, {"default", fallback}}, false, description};
}

// Path ids are always required and start at 1.
Param path_id(const std::string& name, const std::string& description) {
  return {name, "path", {{"type", "integer"}, {"minimum", 1}}, true, description};
}

// Built once per route. The shared const pointer lets the route table and the document use one
// object.
std::shared_ptr<const json::object> operation(const Doc& d) {
  json::object op{{"summary", d.summary}};
  if (!d.description.empty()) op["description"] = d.description;
  if (!d.params.empty()) {
    json::array params;
    for (const auto& p : d.params) {
      json::object o{{"name", p.name}, {"in", p.in}, {"required", p.required}, {"schema", p.schema}};
      if (!p.description.empty()) o["description"] = p.description;
      params.push_back(std::move(o));
    }
    op["parameters"] = std::move(params);
  }
  // When a route has a body schema, the body is always marked required.
  if (d.body) op["requestBody"] = {{"required", true}, {"content", json_content(*d.body)}};
  json::object responses;
  // The success answer is keyed by the Doc's status text, for example "201" for creating a post.
  responses[std::to_string(d.status)] = {{"description", d.answer_text}, {"content", json_content(d.answer)}};
  std::vector<int> errors = d.errors;
  // Keyed routes get 401 and 429 before their own errors. For example, {402, 409, 422, 503}
  // becomes 401, 429, 402, 409, 422, 503. A repeated status overwrites its earlier entry.
  if (d.keyed) errors.insert(errors.begin(), {401, 429});
  for (int s : errors) {
    json::object r{{"description", status_text(s)}, {"content", json_content(ref("Error"))}};
    if (s == 429) r["headers"] = {{"Retry-After", {{"description", "Seconds to wait."}, {"schema", integer()}}}};
    responses[std::to_string(s)] = std::move(r);
  }
  op["responses"] = std::move(responses);
  // An empty security array overrides the document-wide requirement, which marks the route as
  // needing no key.
  if (!d.keyed) op["security"] = json::array();
  return std::make_shared<const json::object>(std::move(op));
}

// Routes on the same path share one path item. A second route with the same method and path
// replaces the first.
json::object openapi_document(const std::vector<Operation>& routes, const std::string& origin, const std::string& prefix) {
  json::object paths;
  for (const auto& r : routes) {
    std::string verb = r.method;
    for (auto& c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto& entry = paths[r.path];
    // paths[r.path] creates a null value on first use, so it is made into an object before the
    // verb is added.
    if (!entry.is_object()) entry.emplace_object();
    entry.as_object()[verb] = *r.operation;
  }
  // The two security objects are alternatives, so either the X-API-Key header or a bearer token
  // satisfies a keyed route.
  return {{"openapi", "3.1.0"},
          {"info",
           {{"title", "Zentrova public API"},
            {"version", "1.0.0"},
            {"description",
             "Read and publish a workspace's posts with a workspace API key (Settings → API & Integrations). "
             "Send the key in X-API-Key or as a bearer token. Errors are JSON with a detail sentence."}}},
          {"servers", json::array{json::object{{"url", origin + prefix}}}},
          {"security", json::array{json::object{{"ApiKey", json::array()}}, json::object{{"Bearer", json::array()}}}},
          {"paths", std::move(paths)},
          {"components", components()}};
}

}  // namespace ztv::api::v1
