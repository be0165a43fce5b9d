/*
 * Renders a `BrandReport` to PDF bytes in memory: cairo's PDF stream surface hands each chunk to
 * `append`, which grows a string. `Writer` keeps a vertical cursor over A4 pages, wraps text to
 * the printable width, breaks pages before a line would enter the footer zone and draws a footer
 * on each page. `render_brand_report` drives the Writer section by section, then finishes the
 * surface and checks the bytes start with a PDF header before returning them.
 */
#include "brand_report.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>

namespace ztv::integrations {
namespace {

constexpr double kWidth = 595.0;  // A4 in points
constexpr double kHeight = 842.0;
constexpr double kMargin = 48.0;

// Stream callback for cairo: `closure` is the string passed at surface creation; every chunk is
// appended and success is always reported.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Accent used when the colour string can't be read.
struct Rgb {
  double r = 0.39, g = 0.4, b = 0.95;
};

// Only an exact "#rrggbb" is read, e.g. "#ff8000" gives 1.0, about 0.502 and 0; short forms, a
// missing '#' or bad hex keep the default.
Rgb parse_color(const std::string& hex) {
  Rgb c;
  unsigned r = 0, g = 0, b = 0;
  if (hex.size() == 7 && hex[0] == '#' && std::sscanf(hex.c_str() + 1, "%02x%02x%02x", &r, &g, &b) == 3) {
    c = {r / 255.0, g / 255.0, b / 255.0};
  }
  return c;
}

// Lays text out top to bottom, wrapping at the page width and starting new pages.
class Writer {
 public:
  Writer(cairo_t* cr, Rgb accent, std::string footer) : cr_(cr), accent_(accent), footer_(std::move(footer)) {}

  // Leaves 18 points above and starts a new page unless 28 points fit; the accent bar is drawn 8
  // points above the cursor after the line has advanced it, so it sits just under the heading
  // text.
  void heading(const std::string& text) {
    space(18);
    ensure(28);
    cairo_set_source_rgb(cr_, accent_.r, accent_.g, accent_.b);
    font(13, true);
    line(text);
    cairo_rectangle(cr_, kMargin, y_ - 8, 36, 2);
    cairo_fill(cr_);
    y_ += 6;
    cairo_set_source_rgb(cr_, 0.1, 0.1, 0.12);
  }

  // `grey` sets all three channels, blue 0.02 higher; the wrap width shrinks by the current
  // indent.
  void paragraph(const std::string& text, double size = 10, bool bold = false, double grey = 0.1) {
    cairo_set_source_rgb(cr_, grey, grey, grey + 0.02);
    font(size, bold);
    for (const auto& l : wrap(text, kWidth - 2 * kMargin - indent_)) line(l);
    cairo_set_source_rgb(cr_, 0.1, 0.1, 0.12);
  }

  // The label sits at the margin and the value starts on the same baseline 130 points in, wrapping
  // within the remaining width; an empty value shows a dash. The indent is reset so later text
  // starts at the margin again.
  void pair(const std::string& label, const std::string& value) {
    font(10, true);
    ensure(16);
    cairo_move_to(cr_, kMargin, y_);
    cairo_show_text(cr_, label.c_str());
    indent_ = 130;
    font(10, false);
    auto lines = wrap(value.empty() ? "—" : value, kWidth - 2 * kMargin - indent_);
    for (const auto& l : lines) line(l);
    indent_ = 0;
  }

  void space(double h) { y_ += h; }

  void title_band(const std::string& title, const std::string& subtitle) {
    cairo_set_source_rgb(cr_, accent_.r, accent_.g, accent_.b);
    cairo_rectangle(cr_, 0, 0, kWidth, 96);
    cairo_fill(cr_);
    // Ink is chosen from the accent's luma with Rec. 601 weights: above 165/255 dark text,
    // otherwise white.
    const double lum = 0.299 * accent_.r + 0.587 * accent_.g + 0.114 * accent_.b;
    const double ink = lum > 165.0 / 255.0 ? 0.06 : 1.0;
    cairo_set_source_rgb(cr_, ink, ink, ink);
    font(22, true);
    cairo_move_to(cr_, kMargin, 50);
    cairo_show_text(cr_, clip(title, kWidth - 2 * kMargin).c_str());
    font(11, false);
    cairo_move_to(cr_, kMargin, 72);
    cairo_show_text(cr_, clip(subtitle, kWidth - 2 * kMargin).c_str());
    cairo_set_source_rgb(cr_, 0.1, 0.1, 0.12);
    // Title and subtitle were clipped to one line each; the cursor now starts below the 96-point
    // band.
    y_ = 128;
  }

  void finish() { draw_footer(); }

 private:
  void font(double size, bool bold) {
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
    // Kept so `line` and `ensure` can derive the line height.
    size_ = size;
  }

  double width_of(const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    return e.x_advance;
  }

  // Removes one UTF-8 character per step (its continuation bytes, then its lead byte) until the
  // text fits, so a cut never leaves a partial character.
  std::string clip(std::string s, double max) {
    while (!s.empty() && width_of(s) > max) {
      s.pop_back();
      while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
      if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
    }
    return s;
  }

  // Words split on spaces, tabs and CRs; a newline ends the current line, so blank lines survive
  // as empty entries. A word too wide for any line is clipped onto its own line; an empty text
  // still yields one empty line so the caller advances.
  std::vector<std::string> wrap(const std::string& text, double max) {
    std::vector<std::string> out;
    std::string cur, word;
    auto flush_word = [&] {
      if (word.empty()) return;
      std::string trial = cur.empty() ? word : cur + " " + word;
      if (width_of(trial) <= max || cur.empty()) {
        cur = width_of(trial) <= max ? trial : clip(trial, max);
      } else {
        out.push_back(cur);
        cur = width_of(word) <= max ? word : clip(word, max);
      }
      word.clear();
    };
    for (char c : text) {
      if (c == '\n') {
        flush_word();
        out.push_back(cur);
        cur.clear();
      } else if (c == ' ' || c == '\t' || c == '\r') {
        flush_word();
      } else {
        word.push_back(c);
      }
    }
    flush_word();
    if (!cur.empty() || out.empty()) out.push_back(cur);
    return out;
  }

  // Line height is 1.45 times the font size, e.g. 14.5 points at 10 pt; the page break check
  // happens before drawing.
  void line(const std::string& text) {
    ensure(size_ * 1.45);
    cairo_move_to(cr_, kMargin + indent_, y_);
    cairo_show_text(cr_, text.c_str());
    y_ += size_ * 1.45;
  }

  // The usable bottom is 774 points (height minus margin minus 20), above the footer baseline at
  // 814. On a break the footer goes on the finished page, the cursor restarts at 60, and the font
  // is reselected at the current size in regular weight.
  void ensure(double h) {
    if (y_ + h <= kHeight - kMargin - 20) return;
    draw_footer();
    cairo_show_page(cr_);
    ++page_;
    y_ = kMargin + 12;
    font(size_, false);
  }

  // Saved and restored so the caller's colour and font are untouched; the page number starts 40
  // points left of the right margin.
  void draw_footer() {
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, 0.45, 0.45, 0.5);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, 8);
    cairo_move_to(cr_, kMargin, kHeight - 28);
    cairo_show_text(cr_, footer_.c_str());
    const std::string n = "Page " + std::to_string(page_);
    cairo_move_to(cr_, kWidth - kMargin - 40, kHeight - 28);
    cairo_show_text(cr_, n.c_str());
    cairo_restore(cr_);
  }

  cairo_t* cr_;
  Rgb accent_;
  std::string footer_;
  double y_ = kMargin;
  double size_ = 10;
  double indent_ = 0;
  int page_ = 1;
};

// The separator goes only between items; an empty vector gives an empty string.
std::string join(const std::vector<std::string>& v, const char* sep) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : sep) + s;
  return out;
}

}  // namespace

Result<std::string> render_brand_report(const BrandReport& r) {
  std::string pdf;
  // `pdf` receives every write until `cairo_surface_finish`, so it must outlive the surface.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &pdf, kWidth, kHeight);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return make_error("internal", "Couldn't generate the report.");
  }
  // Without a brand name the domain serves as the title.
  const std::string title = r.brand_name.empty() ? r.domain : r.brand_name;
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, (title + " — performance report").c_str());
  cairo_t* cr = cairo_create(surface);
  {
    Writer w(cr, parse_color(r.accent_color), title + " · " + r.domain + " · generated " + r.generated_at);
    w.title_band(title + " — performance report", r.period_label + (r.domain.empty() ? "" : " · " + r.domain));
    if (!r.description.empty()) w.paragraph(r.description, 10, false, 0.3);

    w.heading("At a glance");
    for (const auto& [label, n] : r.totals) w.pair(label, std::to_string(n));

    w.heading("Posts by network");
    if (r.per_network.empty()) w.paragraph("No posts in this period.", 10, false, 0.4);
    for (const auto& [label, n] : r.per_network) w.pair(label, std::to_string(n));

    w.heading("Connected accounts");
    if (r.accounts.empty()) w.paragraph("No accounts connected.", 10, false, 0.4);
    for (const auto& [net, handle] : r.accounts) w.pair(net, handle);

    w.heading("Brand profile");
    w.pair("Industry", r.industry);
    w.pair("Audience", r.audience);
    w.pair("Tone of voice", r.tone);
    w.pair("Keywords", join(r.keywords, ", "));
    if (!r.pillars.empty()) {
      w.heading("Content pillars");
      int i = 1;
      for (const auto& [name, desc] : r.pillars) {
        w.paragraph(std::to_string(i++) + ". " + name, 10, true);
        if (!desc.empty()) w.paragraph(desc, 9.5, false, 0.3);
        w.space(4);
      }
    }

    w.heading("Recent posts");
    if (r.recent_posts.empty()) w.paragraph("No posts in this period.", 10, false, 0.4);
    for (const auto& p : r.recent_posts) {
      w.paragraph(p.date + " · " + p.network + " · " + p.status, 9, true, 0.35);
      // Post text beyond 600 bytes is cut and marked with an ellipsis.
      w.paragraph(p.text.size() > 600 ? p.text.substr(0, 600) + "…" : p.text, 10);
      w.space(6);
    }
    // Footer of the last page; earlier pages got theirs in `ensure`.
    w.finish();
  }
  cairo_destroy(cr);
  // Finishing flushes the remaining output into `pdf`, so the status and header check must follow
  // it.
  cairo_surface_finish(surface);
  const auto status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS || pdf.rfind("%PDF-", 0) != 0) {
    return make_error("internal", "Couldn't generate the report.");
  }
  return pdf;
}

}  // namespace ztv::integrations

// Fontconfig keeps its font caches for the life of the process; LeakSanitizer would report them
// at exit. Weak, so a binary that lists its own suppressions keeps them.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libcairo\n";
}
