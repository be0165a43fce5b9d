// Caption templates: a workspace's saved captions. The service names each one from its text.
#include "api/library/handlers.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/records.h"
#include "core/services.h"

namespace ztv::library {
namespace json = boost::json;
using http::Response;

namespace {

// The record set is built once, on first use, as a function-local static, and the list, create and
// remove routes share it. Both fields have length caps, but only the body is required. Writing and
// deleting need contributor rank.
const core::RecordSet& templates() {
  static const core::RecordSet set({.table = "templates",
                                    .fields = {{.name = "name", .max_length = 60},
                                               {.name = "body", .required = true, .max_length = 5000}},
                                    .write_rank = core::Rank::contributor,
                                    .delete_rank = core::Rank::contributor,
                                    .noun = "Template"});
  return set;
}

// The first words of the caption, at most 40 characters, cut at a word; "Template" for none.
std::string name_from(const std::string& body) {
  // Only the first line names the template. When there is no newline, find returns npos and
  // substr(0, npos) keeps the whole body.
  std::string line = core::trim(body.substr(0, body.find('\n')));
  std::string out;
  std::size_t start = 0;
  while (start < line.size()) {
    auto end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    std::string word = line.substr(start, end - start);
    if (!word.empty()) {
      // Lengths are counted in UTF-8 characters, plus one for the joining space. The first word
      // that would take the name past 40 ends it, so later words are dropped even when they are
      // short.
      if (core::utf8_length(out) + core::utf8_length(word) + (out.empty() ? 0 : 1) > 40) break;
      out += (out.empty() ? "" : " ") + word;
    }
    // Runs of spaces produce empty words, which the check above skips.
    start = end + 1;
  }
  // This path runs when the first word alone is longer than 40 characters. The line is cut at 40
  // bytes, then the cut steps back over UTF-8 continuation bytes (10xxxxxx) so that no character
  // is split.
  if (out.empty() && !line.empty()) {
    std::size_t cut = std::min<std::size_t>(line.size(), 40);
    while (cut > 0 && cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out = line.substr(0, cut);
  }
  return out.empty() ? "Template" : out;
}

Response create(Context& ctx) {
  auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  // The body is stored as typed, without trimming. The name is always derived from that body, and
  // any name the client sends is not read.
  auto text = body.text("body", {.max = 5000, .min = 1, .trim = false});
  core::JsonBody record(json::object{{"name", name_from(text)}, {"body", text}});
  return Response::json(templates().create(ctx.svc.store, m.workspace_id, record, ctx.svc.clock.now_text()), 201);
}

}  // namespace

void register_template_routes(http::Router& r, core::Services&) {
  const std::string base = "/api/workspaces/{workspaceId}/templates";
  r.get(base, [](Context& ctx) {
    auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::viewer);
    return Response::json(templates().list(ctx.svc.store, m.workspace_id));
  }, {.quick = true});
  r.post(base, create);
  r.del(base + "/{templateId}", [](Context& ctx) {
    auto m = core::require_workspace(ctx, ctx.id_param("workspaceId"), core::Rank::contributor);
    // remove returns false when no template with that id exists in this workspace, and the route
    // then answers 404.
    if (!templates().remove(ctx.svc.store, m.workspace_id, ctx.id_param("templateId"))) not_found("Template not found.");
    return Response::no_content();
  });
}

}  // namespace ztv::library
