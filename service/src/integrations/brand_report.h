// The brand PDF report: a white-label summary of one brand over a period (profile, accounts,
// post counts per network and status, recent posts), drawn with cairo's PDF surface.
//   BrandReport r; r.brand_name = "Lumen"; ...;  auto pdf = render_brand_report(r);  // bytes
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace ztv::integrations {

struct BrandReport {
  std::string brand_name;
  std::string domain;
  std::string accent_color = "#6366f1";  // "#rrggbb"
  std::string period_label;              // e.g. "Last 30 days · 1 Nov – 30 Nov 2025"
  std::string generated_at;              // shown in the footer
  std::string description;
  std::string industry;
  std::string audience;
  std::string tone;
  std::vector<std::string> keywords;
  std::vector<std::pair<std::string, std::string>> pillars;  // name, description
  std::vector<std::pair<std::string, std::string>> accounts; // network label, handle
  std::vector<std::pair<std::string, long long>> totals;     // "Published", 12 ...
  std::vector<std::pair<std::string, long long>> per_network; // "Mastodon", 4 ...
  struct Post {
    std::string date, network, status, text;
  };
  std::vector<Post> recent_posts;
};

[[nodiscard]] Result<std::string> render_brand_report(const BrandReport& report);

}  // namespace ztv::integrations
