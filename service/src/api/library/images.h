// Picture work for the library with libvips: reading a header without decoding, thumbnails,
// cropping to an aspect ratio and drawing text banners. Only the loaders of the accepted types
// (JPEG, PNG, GIF, WebP) are enabled, so no other decoder ever sees an upload; the type itself is
// told by content with libmagic.
//
//   images::init();                                     // once per process
//   auto type = images::sniff("/tmp/upload");          // "image/png", "text/html", …
//   auto head = images::read_header("/tmp/upload");    // width × height before decoding
//   std::string why; images::make_thumbnail(in, out_webp, 480, why);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ztv::library::images {

void init();

// The media type of a file's content (libmagic, MIME form), "" when it cannot be read.
[[nodiscard]] std::string sniff(const std::string& path);

struct Header {
  int width = 0;
  int height = 0;
};
[[nodiscard]] std::optional<Header> read_header(const std::string& path);

// Decodes the whole picture (a damaged or cut-off file fails with `why`) and writes a small WebP
// whose longest side is at most `size`, EXIF orientation applied and metadata stripped.
[[nodiscard]] bool make_thumbnail(const std::string& in, const std::string& out_webp, int size, std::string& why);

// Centre-crops to `aspect` (width ÷ height) and writes a PNG; false when the input is unreadable.
[[nodiscard]] bool crop_to_aspect(const std::string& in, const std::string& out_png, double aspect);

struct BannerSpec {
  std::string text;
  std::string style = "classic";  // classic, bold, quote, minimal
  std::string accent = "#6366f1"; // the brand's colour
  std::string brand_name;
  int width = 1080, height = 1080;
};
// Draws the banner as a PNG; false when it cannot be drawn.
[[nodiscard]] bool draw_banner(const BannerSpec& spec, const std::string& out_png, std::string& why);

// Decodes to 8-bit RGB pixels at most `max_side` on the longest side (for the video maker).
struct Pixels {
  int width = 0, height = 0;
  std::string rgb;  // width × height × 3 bytes
};
[[nodiscard]] std::optional<Pixels> decode_rgb(const std::string& path, int max_side);

// "#rrggbb" or "#rgb" to its three components; the fallback for anything else.
struct Rgb {
  int r = 99, g = 102, b = 241;
};
[[nodiscard]] Rgb parse_colour(const std::string& text, Rgb fallback = {});

}  // namespace ztv::library::images
