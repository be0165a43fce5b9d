// The AI step of a brand profile: reads what the crawler found and asks the AI provider for the
// profile (industry, audience, tone, key messages, keywords) and content pillars, as JSON that
// matches a schema. Without a provider, `basic_profile` gives what needs no model.
//   auto a = analyze_brand(*ai, site);  // Result<BrandAnalysis>
#pragma once

#include <string>
#include <vector>

#include "ai_provider.h"
#include "crawler.h"
#include "result.h"

namespace ztv::integrations {

struct BrandProfileData {
  std::string brand_name;
  std::string industry;
  std::string audience;
  std::string tone;  // comma-separated tone words
  std::vector<std::string> key_messages;
  std::vector<std::string> keywords;
};

struct ContentPillarData {
  std::string name;
  std::string description;
};

struct BrandAnalysis {
  BrandProfileData profile;
  std::vector<ContentPillarData> pillars;
};

[[nodiscard]] Result<BrandAnalysis> analyze_brand(const AiProvider& ai, const SiteCrawl& site);
[[nodiscard]] Result<std::vector<ContentPillarData>> generate_pillars(const AiProvider& ai, const BrandProfileData& profile,
                                                                    const std::string& site_text);

// The brand's name and keywords from its own pages; nothing invented.
[[nodiscard]] BrandProfileData basic_profile(const SiteCrawl& site);

}  // namespace ztv::integrations
