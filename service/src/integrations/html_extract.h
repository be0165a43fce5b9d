// Reading a web page for a brand profile: title, descriptions, icons, colours, links, contacts,
// social profiles, technologies and the visible text, from one HTML document (libxml2's HTML
// parser, which tolerates the broken markup real sites have).
//   PageFacts f = extract_page(html, "https://example.org/");
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ztv::integrations {

struct PageFacts {
  std::string title;
  std::string meta_description;
  std::string site_name;   // og:site_name, else og:title
  std::string og_image;    // absolute
  std::string favicon;     // absolute; rel=icon, else apple-touch-icon
  std::string logo;        // absolute; an <img> whose class, id or alt says "logo"
  std::string theme_color; // "#rrggbb" when the page declares one
  std::vector<std::string> colors;    // "#rrggbb" found in the page's own styles, most used first
  std::vector<std::string> keywords;  // meta keywords, trimmed, in order, no duplicates
  std::vector<std::string> links;     // absolute http(s) addresses of <a href>, fragment removed
  std::string text;                   // visible text, blanks collapsed, script/style left out
  std::vector<std::string> emails;
  std::vector<std::string> phones;
  std::map<std::string, std::string> social_links;  // network id -> profile address
  std::vector<std::string> tech;
  bool nofollow = false;  // <meta name="robots" content="nofollow">
};

// `charset` from the answer's Content-Type; empty means UTF-8 unless the page says otherwise.
[[nodiscard]] PageFacts extract_page(std::string_view html, std::string_view page_url,
                                     std::string_view charset = {});

// The network id of a social profile address ("instagram", "x", ...), or empty when the address
// is no profile (another site, or a share/intent link).
[[nodiscard]] std::string social_network_of(std::string_view url);

// Number of words in a text (runs of letters or digits).
[[nodiscard]] int count_words(std::string_view text);

}  // namespace ztv::integrations
