// Pictures, banners and videos made for the library. Generations run on the library's AI pool
// (up to minutes each) and answer through a Deferred, so no request handler waits on them.
// Pictures and videos count toward the workspace's monthly AI limit (402); banners are drawn
// here and are free.
#include <boost/json.hpp>
#include <sodium.h>

#include <cstdio>

#include "api/ai/voice.h"
#include "api/library/handlers.h"
#include "api/library/images.h"
#include "api/library/video.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_body.h"
#include "core/limits.h"
#include "core/log.h"
#include "core/services.h"
#include "integrations/ai_provider.h"

namespace ztv::library {
namespace json = boost::json;
using http::Response;

namespace {

// Turns a request for a picture, banner or video into a library file without holding the request
// thread. The handler checks the body, membership and brand, and reserves a monthly generation
// where one is charged. It then hands a closure to on_pool, which resolves a Deferred with the
// finished response. Inside the closure a picture comes from the AI provider (generate_picture,
// cropped to a ratio from kAspects), or a banner is drawn locally, or a video animates a picture.
// Each result is staged, sealed and recorded through add_media, and the Reservation is kept only
// after that succeeds, so a failure on the way gives the slot back.
const std::vector<std::string> kAspects{"1:1", "9:16", "16:9", "4:5"};

// Width over height of a ratio name: "9:16" gives 0.5625, "16:9" about 1.78 and "4:5" 0.8; "1:1"
// and any other name give 1.0.
double aspect_value(const std::string& a) {
  if (a == "9:16") return 9.0 / 16;
  if (a == "16:9") return 16.0 / 9;
  if (a == "4:5") return 4.0 / 5;
  return 1.0;
}

// The provider's nearest size; the picture is then cropped to the exact ratio.
std::string provider_size(const std::string& aspect) {
  // Both portrait ratios ask for the same 2:3 size (0.667), which is wider than 9:16 (0.5625) and
  // narrower than 4:5 (0.8), so the crop to the exact ratio trims the width in one case and the
  // height in the other.
  if (aspect == "9:16" || aspect == "4:5") return "1024x1536";
  if (aspect == "16:9") return "1536x1024";
  return "1024x1024";
}

// A monthly generation, held from before the call: the count is exact across processes
// (the workspace row is locked while counting), and a failed call gives its place back.
class Reservation {
 public:
  // Counts and inserts in one transaction. On Postgres the FOR UPDATE on the workspace row makes
  // concurrent reservations for one workspace wait for each other, so two requests can't both pass
  // the check for the last slot. The check runs before the insert, so the new row never counts
  // against itself.
  Reservation(core::Services& svc, std::int64_t ws, std::int64_t user, const std::string& kind) : svc_(svc) {
    id_ = svc.store.in_transaction([&](store::Transaction& tx) {
      if (tx.dialect() == store::Dialect::postgres) tx.query("SELECT id FROM workspaces WHERE id = ? FOR UPDATE", {ws});
      svc.limits.check(tx, "ai_generations", ws, user);
      return tx.insert("INSERT INTO ai_generations(workspace_id, kind, created_at) VALUES (?, ?, ?)",
                       {ws, kind, svc.clock.now_text()});
    });
  }
  // Deletes the reserved row unless keep() ran. Errors are swallowed because a destructor may run
  // while another exception is unwinding, and a throw there would terminate the process.
  ~Reservation() {
    if (id_ == 0) return;
    try {
      svc_.store.exec("DELETE FROM ai_generations WHERE id = ?", {id_});
    } catch (...) {
    }
  }
  // Called once the file is recorded: zeroing id_ makes the destructor leave the row, so the
  // generation stays counted.
  void keep() { id_ = 0; }

 private:
  core::Services& svc_;
  std::int64_t id_ = 0;
};

// Built per request from the current AI settings; when none is configured, unavailable is called
// with the not-configured message.
std::unique_ptr<integrations::AiProvider> provider(Library& lib) {
  auto ai = integrations::make_ai_provider(lib.settings.ai, *lib.http);
  if (!ai) unavailable(integrations::ai_not_configured().message);
  return ai;
}

// Runs `work` on the AI pool and answers with what it returns (or the ApiError it raises).
Response on_pool(Library& lib, std::function<Response()> work) {
  // Shared between the returned response and the pool task, so the Deferred lives until both are
  // done with it.
  auto d = std::make_shared<http::Deferred>();
  // Maps each outcome of work to a response: the returned one, an ApiError's own status and
  // detail, or a logged 500 for any other std::exception, so a failure on the pool thread still
  // answers the request.
  bool queued = lib.ai_pool->submit([d, work = std::move(work)] {
    try {
      d->resolve(work());
    } catch (const ApiError& e) {
      d->resolve(Response::error(e.status(), e.detail()));
    } catch (const std::exception& e) {
      core::log_error(std::string("AI media failed: ") + e.what());
      d->resolve(Response::error(500, "Something went wrong on our side. Try again."));
    }
  });
  // When submit refuses the task, the 503 is thrown here on the request thread with Retry-After
  // 30. Any Reservation the closure shared is then released as the handler unwinds.
  if (!queued) {
    ApiError busy(503, "The AI is busy with other work right now. Try again in a minute.");
    busy.headers.emplace_back("Retry-After", "30");
    throw busy;
  }
  return Response::later(d);
}

// Appends the brand's name, accent colour and at most the first 1200 bytes of its profile, then a
// line allowing or forbidding text. For example, brand "Acme" with no accent and no profile adds
// only "Made for the brand Acme.".
std::string image_prompt(const std::string& prompt, bool allow_text, const std::optional<ai::BrandVoice>& brand) {
  std::string out = prompt;
  if (brand) {
    out += "\n\nMade for the brand " + brand->name + (brand->accent.empty() ? "" : ", whose colour is " + brand->accent) + ".";
    if (!brand->profile.empty()) out += " About the brand:\n" + brand->profile.substr(0, 1200);
  }
  out += allow_text ? "\n\nShort, legible text is welcome where it helps." : "\n\nNo text, letters, words or logos in the image.";
  return out;
}

// Asks the provider for one picture and stages it cropped to the aspect ratio.
Staged generate_picture(Library& lib, const integrations::AiProvider& ai, const std::string& prompt,
                        const std::string& aspect, const std::string& quality) {
  integrations::ImageOptions opts;
  opts.size = provider_size(aspect);
  opts.quality = quality;
  // One picture is asked for; it arrives as base64 text.
  auto images = ai.generate_images(prompt, 1, opts);
  if (!images) unavailable(images.error().message);
  if (images->empty()) unavailable("The AI provider answered without a picture. Try again.");
  const std::string& b64 = images->front();
  // Base64 decodes to fewer bytes than its text, so a buffer the text's length always fits; it is
  // cut to the decoded length afterwards.
  std::string bytes(b64.size(), '\0');
  size_t len = 0;
  // Newlines, carriage returns and spaces inside the text are skipped; any other bad character
  // fails the decode.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), b64.data(), b64.size(), "\n\r ",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    unavailable("The AI provider's picture could not be read. Try again.");
  }
  bytes.resize(len);
  // The raw bytes go to one staged file and the crop to another; only the cropped one is sealed
  // and returned.
  Staged raw = new_staged(lib, ".png");
  if (std::FILE* f = std::fopen(raw.path().c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  Staged cropped = new_staged(lib, ".png");
  if (!images::crop_to_aspect(raw.path(), cropped.path(), aspect_value(aspect))) {
    unavailable("The AI provider's picture could not be read. Try again.");
  }
  seal(cropped);
  return cropped;
}

// Trimmed text of up to 80 characters is kept whole. Longer text keeps its first 77 bytes, moved
// back off any UTF-8 continuation byte so no character is split, plus an ellipsis. For example,
// 100 ASCII letters give 77 letters and "…".
std::string title_of(const std::string& text) {
  std::string t = core::trim(text);
  if (core::utf8_length(t) <= 80) return t;
  std::size_t cut = 77;
  while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
  return t.substr(0, cut) + "…";
}

// Answers 201 with the file's JSON. The provider key is added only for a non-empty name, so
// banners carry none.
Response made(const FileRow& row, const std::string& provider_name) {
  auto o = file_json(row);
  if (!provider_name.empty()) o["provider"] = provider_name;
  return Response::json(o, 201);
}

// Everything the pool task needs, copied into its closure so it outlives the request's parsed
// body.
struct ImageAsk {
  core::Membership m;
  std::string prompt, aspect, quality;
  bool allow_text = false;
  std::optional<ai::BrandVoice> brand;
};

Response start_image(Context& ctx, Library& lib, ImageAsk ask) {
  // Resolved before the reservation, so an unconfigured AI refuses without touching the count.
  auto ai = provider(lib);
  auto reservation = std::make_shared<Reservation>(ctx.svc, ask.m.workspace_id, ask.m.user_id, "image");
  // Made shared because std::function needs a copyable closure and a unique_ptr can't be copied.
  auto shared_ai = std::shared_ptr<integrations::AiProvider>(std::move(ai));
  return on_pool(lib, [&lib, ask, reservation, shared_ai] {
    auto staged = generate_picture(lib, *shared_ai, image_prompt(ask.prompt, ask.allow_text, ask.brand), ask.aspect, ask.quality);
    auto row = add_media(lib, ask.m.workspace_id, std::move(staged),
                         NewFile{title_of(ask.prompt), ask.brand ? std::optional(ask.brand->id) : std::nullopt, "ai_image"});
    // Runs only after add_media returns. A throw from generate_picture or add_media leaves the
    // reservation unkept, and its row is deleted when the closure goes.
    reservation->keep();
    return made(row, shared_ai->name());
  });
}

std::optional<ai::BrandVoice> brand_in(Context& ctx, const core::Membership& m, std::optional<std::int64_t> id) {
  if (!id) return std::nullopt;
  auto v = ai::find_voice(ctx.svc.store, m.workspace_id, *id);
  if (!v) invalid("brand_id", "is not a brand of this workspace.");
  return v;
}

// The library's own form: library_member gets no workspace id here (unlike quick_image), the ratio
// field is "aspect" and quality defaults to high.
Response library_image(Context& ctx, Library& lib) {
  auto m = library_member(ctx, core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  ImageAsk ask{m, body.text("prompt", {.max = 4000, .min = 3}), body.optional_choice("aspect", kAspects).value_or("1:1"),
               body.optional_choice("quality", {"low", "medium", "high"}).value_or("high"),
               body.optional_boolean("allow_text").value_or(false), std::nullopt};
  // Checked before any pool work starts, so a brand of another workspace fails at once through
  // invalid.
  ask.brand = brand_in(ctx, m, body.optional_integer("brand_id", {.min = 1}));
  return start_image(ctx, lib, std::move(ask));
}

// The composer's quick picture: the workspace and ratio come in the body.
Response quick_image(Context& ctx, Library& lib) {
  auto body = core::JsonBody::parse(ctx);
  // The workspace id is read from the body before membership is checked; the ratio field is
  // aspect_ratio and quality defaults to medium.
  auto m = library_member(ctx, core::Rank::contributor, body.optional_integer("workspace_id", {.min = 1}));
  ImageAsk ask{m, body.text("prompt", {.max = 4000, .min = 3}),
               body.optional_choice("aspect_ratio", kAspects).value_or("1:1"),
               body.optional_choice("quality", {"low", "medium", "high"}).value_or("medium"),
               body.optional_boolean("allow_text").value_or(false), std::nullopt};
  ask.brand = brand_in(ctx, m, body.optional_integer("brand_id", {.min = 1}));
  return start_image(ctx, lib, std::move(ask));
}

// Banners spend no generation, so no Reservation is made; the drawing still runs on the AI pool.
Response banner(Context& ctx, Library& lib, bool from_library) {
  auto body = core::JsonBody::parse(ctx);
  auto brand_id = body.optional_integer("brand_id", {.min = 1});
  std::optional<std::int64_t> ws = body.optional_integer("workspace_id", {.min = 1});
  // The composer's banner may name only a brand: its workspace is the brand's.
  if (!ws && !query_id(ctx, "workspace_id") && brand_id && !from_library) ws = ai::require_brand(ctx, *brand_id).workspace_id;
  auto m = library_member(ctx, core::Rank::contributor, ws);
  auto text = body.text("text", {.max = 200, .min = 1});
  auto style = body.optional_choice("template", {"classic", "bold", "quote", "minimal"}).value_or("classic");
  auto brand = brand_in(ctx, m, brand_id);
  return on_pool(lib, [&lib, m, text, style, brand] {
    images::BannerSpec spec;
    spec.text = text;
    spec.style = style;
    if (brand) {
      spec.brand_name = brand->name;
      if (!brand->accent.empty()) spec.accent = brand->accent;
    }
    Staged out = new_staged(lib, ".png");
    std::string why;
    // On failure the reason is logged and the client gets a 500 asking for shorter text; the
    // staged file is never sealed.
    if (!images::draw_banner(spec, out.path(), why)) {
      core::log_error("banner drawing failed: " + why);
      fail(500, "Couldn't draw the banner. Try a shorter text.");
    }
    seal(out);
    auto row = add_media(lib, m.workspace_id, std::move(out),
                         NewFile{title_of(text), brand ? std::optional(brand->id) : std::nullopt, "ai_banner"});
    return made(row, "");
  });
}

// Animates a picture into a 3, 5 or 8 second clip. The picture is a library image when image_name
// is given, otherwise a newly generated one; either way one "video" generation is counted.
Response library_video(Context& ctx, Library& lib) {
  auto m = library_member(ctx, core::Rank::contributor);
  auto body = core::JsonBody::parse(ctx);
  auto aspect = body.optional_choice("aspect", {"9:16", "1:1", "16:9", "4:5"}).value_or("9:16");
  auto seconds = body.optional_integer("seconds", {.min = 1, .max = 10}).value_or(5);
  // The integer parse admits 1 to 10, and only three lengths then pass, so 4 fails here with its
  // own message.
  if (seconds != 3 && seconds != 5 && seconds != 8) invalid("seconds", "must be 3, 5 or 8.");
  auto brand = brand_in(ctx, m, body.optional_integer("brand_id", {.min = 1}));
  auto image_name = body.optional_text("image_name", {.max = 200});
  std::optional<FileRow> source;
  std::string prompt, quality;
  bool allow_text = false;
  // Stays null when animating a library image, which needs no provider; the response then carries
  // no provider name.
  std::shared_ptr<integrations::AiProvider> ai;
  if (image_name && !image_name->empty()) {
    source = find_file(ctx.svc.store, m.workspace_id, *image_name);
    // Trashed files are answered as missing, like absent ones.
    if (!source || !source->deleted_at.empty()) not_found("That image isn't in your library.");
    if (source->kind != "image") invalid("image_name", "must be an image of your library.");
  } else {
    prompt = body.text("prompt", {.max = 4000, .min = 3});
    quality = body.optional_choice("quality", {"low", "medium", "high"}).value_or("high");
    allow_text = body.optional_boolean("allow_text").value_or(false);
    ai = provider(lib);
  }
  // Reserved after all body checks, so a rejected request never holds a slot.
  auto reservation = std::make_shared<Reservation>(ctx.svc, m.workspace_id, m.user_id, "video");
  return on_pool(lib, [&lib, m, aspect, seconds, brand, source, prompt, quality, allow_text, ai, reservation] {
    std::string picture_path;
    // Declared outside the branch so a generated picture's staged file lasts until the clip has
    // been made from its path.
    Staged picture;
    if (source) {
      auto path = lib.storage->local_path(object_key(source->sha256));
      if (!path) not_found("That image isn't in your library.");
      picture_path = *path;
    } else {
      picture = generate_picture(lib, *ai, image_prompt(prompt, allow_text, brand), aspect, quality);
      picture_path = picture.path();
    }
    // Taken larger than the frame, so the slow zoom never shows soft pixels.
    const bool portrait = aspect == "9:16" || aspect == "4:5";
    // Frame sizes: 16:9 is 1280x720, 1:1 is 720x720, 4:5 is 720x900 and 9:16 is 720x1280.
    const int w = aspect == "16:9" ? 1280 : 720;
    const int h = aspect == "16:9" ? 720 : aspect == "1:1" ? 720 : portrait && aspect == "4:5" ? 900 : 1280;
    auto pixels = images::decode_rgb(picture_path, 1600);
    if (!pixels) invalid("image_name", "couldn't be read as a picture.");
    Staged clip = new_staged(lib, ".mp4");
    std::string why;
    if (!video::ken_burns(*pixels, w, h, static_cast<int>(seconds), clip.path(), why)) {
      core::log_error("video making failed: " + why);
      fail(500, "Couldn't make the video. Try again.");
    }
    seal(clip);
    // A library image gives "<title> (animated)", or "Animated image" when it has no title; a
    // generated picture takes its title from the prompt.
    const std::string title = source ? (source->title.empty() ? "Animated image" : source->title + " (animated)") : title_of(prompt);
    auto row = add_media(lib, m.workspace_id, std::move(clip),
                         NewFile{title, brand ? std::optional(brand->id) : std::nullopt, "ai_video"});
    reservation->keep();
    return made(row, ai ? ai->name() : "");
  });
}

}  // namespace

// The library paths and the composer's /api/ai paths share handlers; the banner flag decides
// whether a lone brand may pick the workspace.
void register_ai_media_routes(http::Router& r, const std::shared_ptr<Library>& lib) {
  r.post("/api/library/ai/image", [lib](Context& ctx) { return library_image(ctx, *lib); });
  r.post("/api/library/ai/banner", [lib](Context& ctx) { return banner(ctx, *lib, true); });
  r.post("/api/library/ai/video", [lib](Context& ctx) { return library_video(ctx, *lib); });
  r.post("/api/ai/image", [lib](Context& ctx) { return quick_image(ctx, *lib); });
  r.post("/api/ai/banner", [lib](Context& ctx) { return banner(ctx, *lib, false); });
}

}  // namespace ztv::library
