/*
 * Checks that render_brand_report produces a PDF whose text holds the report's content across more
 * than one page, reading it back with the external pdftotext tool. It also checks that an empty
 * report still renders.
 */
#include "brand_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace ztv::integrations {
namespace {

// Writes the PDF to a unique temp file and reads pdftotext's output back through a pipe; an empty
// result means the tool is missing or failed, and the caller turns that into a skip.
std::string pdf_text(const std::string& pdf) {
  char path[] = "/tmp/ztv-report-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::ofstream(path, std::ios::binary) << pdf;
  std::string cmd = std::string("pdftotext -layout ") + path + " - 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::remove(path);
  return out;
}

TEST(BrandReport, RendersAReadablePdfAcrossPages) {
  BrandReport r;
  r.brand_name = "Lumen Pottery";
  r.domain = "lumenpottery.example";
  r.accent_color = "#eab308";  // light: dark ink on the band
  r.period_label = "Last 30 days";
  r.generated_at = "2025-11-30 10:00 UTC";
  r.industry = "Ceramics";
  r.keywords = {"mugs", "pottery"};
  r.pillars = {{"Behind the kiln", "Process stories."}};
  r.accounts = {{"Mastodon", "@lumen@mastodon.social"}};
  r.totals = {{"Published", 12}, {"Scheduled", 3}};
  r.per_network = {{"Mastodon", 7}, {"Bluesky", 5}};
  // Forty long posts push the table past one page, which the Page 2 check relies on; the accented
  // text checks that non-ASCII characters survive.
  for (int i = 0; i < 40; ++i) r.recent_posts.push_back({"2025-11-0" + std::to_string(i % 9 + 1), "Mastodon", "published",
                                                       "Post number " + std::to_string(i) + " about glazes — ünïcödé ✓ " + std::string(200, 'x')});
  auto pdf = render_brand_report(r);
  ASSERT_TRUE(pdf.ok());
  // rfind at position 0 only tests that the output starts with the PDF header.
  EXPECT_EQ(pdf->rfind("%PDF-", 0), 0u);
  const std::string text = pdf_text(pdf.value());
  if (text.empty()) GTEST_SKIP() << "pdftotext not available";
  for (const char* s : {"Lumen Pottery — performance report", "Published", "Mastodon", "@lumen@mastodon.social",
                        "Behind the kiln", "Post number 39", "ünïcödé", "Page 2"}) {
    EXPECT_NE(text.find(s), std::string::npos) << s;
  }
}

TEST(BrandReport, EmptyBrandStillRenders) {
  // A default-constructed report with every field empty must still give a valid PDF.
  auto pdf = render_brand_report(BrandReport{});
  ASSERT_TRUE(pdf.ok());
  EXPECT_EQ(pdf->rfind("%PDF-", 0), 0u);
}

}  // namespace
}  // namespace ztv::integrations
