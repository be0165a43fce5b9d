/*
 * Wraps libvips and libmagic for the library's picture work. init blocks all image loaders except
 * JPEG, PNG, GIF and WebP, once per process. sniff names a file's type from its content, and the
 * other functions each open a file, transform it and write a result, turning libvips errors into
 * false or nullopt. draw_banner paints a canvas for the chosen style and lays text over it through
 * put_text, with colours from parse_colour.
 */
#include "api/library/images.h"

#include <magic.h>
#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/markup.h"

namespace ztv::library::images {
namespace {

using vips::VImage;
using vips::VError;

std::vector<double> colour(Rgb c) { return {double(c.r), double(c.g), double(c.b)}; }

// Dark text on light colours, white on dark ones.
Rgb ink_for(Rgb bg) {
  // Weighted luminance: the default accent (99,102,241) gives about 29.6 + 59.9 + 27.5 = 117,
  // under 160, so its ink is white.
  const double lum = 0.299 * bg.r + 0.587 * bg.g + 0.114 * bg.b;
  return lum > 160 ? Rgb{17, 24, 39} : Rgb{255, 255, 255};
}

// Linear blend where t=0 gives a and t=1 gives b, truncated by int: the default accent mixed with
// black at 0.45 gives (54,56,132).
Rgb mix(Rgb a, Rgb b, double t) {
  return Rgb{int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t)};
}

// Text rendered into a coloured layer over `canvas`, centred at (cx, cy) within `box_w`.
VImage put_text(VImage canvas, const std::string& markup, const std::string& font, int box_w, int box_h, Rgb ink,
                int cx, int cy) {
  // Yields a one-band coverage mask of the laid-out text, wrapped at word boundaries within box_w.
  VImage mask = VImage::text(markup.c_str(), VImage::option()
                                                 ->set("font", font.c_str())
                                                 ->set("width", box_w)
                                                 ->set("height", box_h)
                                                 ->set("align", VIPS_ALIGN_CENTRE)
                                                 ->set("wrap", VIPS_TEXT_WRAP_WORD));
  // Centres the mask on (cx, cy) but clamps at the top and left, so an oversized mask starts at 0
  // rather than at a negative offset.
  const int x = std::max(0, cx - mask.width() / 2), y = std::max(0, cy - mask.height() / 2);
  VImage layer = VImage::black(canvas.width(), canvas.height()).insert(mask, x, y);
  // The mask sits on a black layer the canvas's size so pixels line up; with blend, mask values
  // mix ink and canvas, keeping anti-aliased edges.
  return layer.ifthenelse(colour(ink), canvas, VImage::option()->set("blend", true));
}

}  // namespace

void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("zentrova-service") != 0) return;
    // Uploads meet only the decoders of the types we accept.
    vips_operation_block_set("VipsForeignLoad", TRUE);
    // The base loader class is blocked first, which turns every loader off; only these four are
    // then unblocked, so the two steps must stay in this order.
    for (const char* allowed : {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadNsgif",
                                "VipsForeignLoadWebp"}) {
      vips_operation_block_set(allowed, FALSE);
    }
    vips_cache_set_max(0);  // every file is decoded once; a cache would only hold memory
    vips_concurrency_set(1);  // requests run side by side; each decode keeps to one thread
  });
}

// Passes at most the first 64 KiB to libmagic; an unopenable file or a cookie whose database
// failed to load gives "".
std::string sniff(const std::string& path) {
  // A magic cookie is not safe to share between threads; each thread keeps its own.
  thread_local struct Cookie {
    magic_t m = nullptr;
    Cookie() {
      // Compression, tar and ELF checks are off, so a compressed file is named by its outer type,
      // not by what it holds.
      m = magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_TAR | MAGIC_NO_CHECK_ELF);
      if (m && magic_load(m, nullptr) != 0) {
        magic_close(m);
        m = nullptr;
      }
    }
    ~Cookie() {
      if (m) magic_close(m);
    }
  } cookie;
  if (!cookie.m) return {};
  char head[65536];
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const char* type = magic_buffer(cookie.m, head, n);
  return type ? std::string(type) : std::string();
}

std::optional<Header> read_header(const std::string& path) {
  try {
    // Width and height come from the header; pixels are not decoded, which lets check_media refuse
    // huge pictures before any decode.
    VImage img = VImage::new_from_file(path.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return Header{img.width(), img.height()};
  } catch (const VError&) {
    return std::nullopt;
  }
}

bool make_thumbnail(const std::string& in, const std::string& out_webp, int size, std::string& why) {
  try {
    // fail_on=truncated makes a cut-off file an error instead of a grey bottom.
    VImage thumb = VImage::thumbnail(in.c_str(), size, VImage::option()
                                                           ->set("height", size)
                                                           ->set("size", VIPS_SIZE_DOWN)
                                                           ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    // libvips evaluates lazily, so decode errors, including truncation, surface during this save
    // and are caught below.
    thumb.webpsave(out_webp.c_str(), VImage::option()->set("Q", 78)->set("strip", true));
    return true;
  } catch (const VError& e) {
    why = e.what();
    return false;
  }
}

bool crop_to_aspect(const std::string& in, const std::string& out_png, double aspect) {
  try {
    // autorot applies the stored orientation first, so the crop is measured on the upright
    // picture.
    VImage img = VImage::new_from_file(in.c_str()).autorot();
    int w = img.width(), h = img.height();
    // Example: 1920×1080 at aspect 1 gives ch 1920, too tall, so ch becomes 1080 and cw 1080,
    // cropped from x 420, y 0.
    int cw = w, ch = int(std::lround(w / aspect));
    if (ch > h) {
      ch = h;
      cw = int(std::lround(h * aspect));
    }
    // max(1, …) keeps at least one pixel when an extreme aspect rounds a side to zero.
    img.crop((w - cw) / 2, (h - ch) / 2, std::max(1, cw), std::max(1, ch))
        .pngsave(out_png.c_str(), VImage::option()->set("strip", true));
    return true;
  } catch (const VError&) {
    return false;
  }
}

bool draw_banner(const BannerSpec& spec, const std::string& out_png, std::string& why) {
  try {
    const Rgb accent = parse_colour(spec.accent);
    const int w = spec.width, h = spec.height;
    // The text goes to Pango markup, so < and & in it must be escaped to stay literal.
    const std::string text = core::escape_html(spec.text);
    VImage canvas;
    Rgb ink;
    std::string markup, font;
    if (spec.style == "bold") {
      canvas = (VImage::black(w, h, VImage::option()->set("bands", 3)) + colour(accent)).cast(VIPS_FORMAT_UCHAR);
      ink = ink_for(accent);
      markup = "<b>" + text + "</b>";
      font = "DejaVu Sans Bold 64";
    } else if (spec.style == "quote") {
      // A background 75% of the way from the accent to a dark slate, dark enough for white ink
      // whatever the accent.
      const Rgb bg = mix(accent, Rgb{15, 23, 42}, 0.75);
      canvas = (VImage::black(w, h, VImage::option()->set("bands", 3)) + colour(bg)).cast(VIPS_FORMAT_UCHAR);
      ink = Rgb{255, 255, 255};
      markup = "<i>\u201C" + text + "\u201D</i>";
      font = "DejaVu Serif 54";
    } else if (spec.style == "minimal") {
      canvas = (VImage::black(w, h, VImage::option()->set("bands", 3)) + std::vector<double>{250, 250, 250}).cast(VIPS_FORMAT_UCHAR);
      ink = Rgb{17, 24, 39};
      markup = text;
      font = "DejaVu Sans 50";
      // A thin accent rule under the text.
      canvas = canvas.copy_memory();  // drawing happens in place, on pixels in memory
      canvas.draw_rect(colour(accent), w / 2 - 60, h * 3 / 4, 120, 8, VImage::option()->set("fill", true));
    } else {  // classic: a vertical gradient from the brand colour to a darker shade
      // Band 1 of xyz is each pixel's row, so t runs from 0 at the top to (h-1)/h at the bottom.
      VImage t = VImage::xyz(w, h)[1] / double(h);
      const Rgb dark = mix(accent, Rgb{0, 0, 0}, 0.45);
      std::vector<double> a = colour(accent), d = colour(dark), diff{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      // Each pixel is accent + t × (dark − accent): the top row is the accent and the bottom
      // nearly the dark shade.
      canvas = (t * diff + a).cast(VIPS_FORMAT_UCHAR);
      ink = Rgb{255, 255, 255};
      markup = "<b>" + text + "</b>";
      font = "DejaVu Sans 58";
    }
    canvas = put_text(canvas, markup, font, w * 4 / 5, h * 3 / 5, ink, w / 2, h / 2);
    if (!spec.brand_name.empty()) {
      // The brand name sits in a strip a tenth of the height tall, centred a tenth up from the
      // bottom; on the near-white minimal style it takes the accent colour.
      canvas = put_text(canvas, core::escape_html(spec.brand_name), "DejaVu Sans 26", w * 4 / 5, h / 10,
                        spec.style == "minimal" ? accent : ink, w / 2, h - h / 10);
    }
    canvas.pngsave(out_png.c_str(), VImage::option()->set("strip", true));
    return true;
  } catch (const VError& e) {
    why = e.what();
    return false;
  }
}

std::optional<Pixels> decode_rgb(const std::string& path, int max_side) {
  try {
    VImage img = VImage::thumbnail(path.c_str(), max_side, VImage::option()->set("height", max_side)->set("size", VIPS_SIZE_DOWN));
    // Transparency is flattened onto white, so the output never carries alpha.
    if (img.has_alpha()) img = img.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    img = img.colourspace(VIPS_INTERPRETATION_sRGB);
    // A one-band picture is tripled into equal bands, and extract_band keeps exactly three, so rgb
    // holds width × height × 3 bytes.
    if (img.bands() == 1) img = img.bandjoin({img, img});
    img = img.extract_band(0, VImage::option()->set("n", 3)).cast(VIPS_FORMAT_UCHAR);
    size_t size = 0;
    void* mem = img.write_to_memory(&size);
    Pixels p{img.width(), img.height(), std::string(static_cast<char*>(mem), size)};
    // The memory from write_to_memory belongs to the caller and is freed once copied into the
    // string.
    g_free(mem);
    return p;
  } catch (const VError&) {
    return std::nullopt;
  }
}

Rgb parse_colour(const std::string& text, Rgb fallback) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string t = text;
  // The short form doubles each digit: "#abc" becomes "#aabbcc".
  if (t.size() == 4 && t[0] == '#') t = std::string("#") + t[1] + t[1] + t[2] + t[2] + t[3] + t[3];
  if (t.size() != 7 || t[0] != '#') return fallback;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = hex(t[i + 1]);
    if (v[i] < 0) return fallback;
  }
  // "#6366f1" gives 99, 102, 241, the same as the default Rgb.
  return Rgb{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
}

}  // namespace ztv::library::images
