/*
 * Gathers facts about a web page from its HTML: title, descriptions, images, icons, logo, links,
 * social profiles, e-mail addresses, phone numbers, keywords, colours and technology hints.
 * extract_page parses with libxml2's recovering HTML parser with the network off. A Walker then
 * makes one depth-first pass, filling PageFacts directly from meta, link, img and a elements while
 * collecting visible text and raw CSS. Afterwards the text is tidied into one line per block and
 * searched for addresses and phone numbers, the CSS for hex colours, and the lowercased HTML for
 * known markers. Every stored link has passed check_web_url.
 */
#include "html_extract.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <boost/url.hpp>
#include <cctype>
#include <regex>
#include <set>

#include "http_client.h"
#include "text.h"

namespace ztv::integrations {
namespace {

// Each run of whitespace becomes one space, and leading and trailing runs are dropped: "  a \n b
// " gives "a b".
std::string collapse(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
    } else {
      if (space && !out.empty()) out.push_back(' ');
      space = false;
      out.push_back(c);
    }
  }
  return out;
}

// A missing attribute and an empty one both give an empty string; libxml's copy is freed here.
std::string attr(xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (v == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

std::string name_of(xmlNode* n) { return lower(reinterpret_cast<const char*>(n->name)); }

// Keeps first-seen order and drops empty and repeated strings; comparison is exact, so callers
// lowercase e-mail addresses first.
void push_unique(std::vector<std::string>& v, std::string s) {
  if (!s.empty() && std::find(v.begin(), v.end(), s) == v.end()) v.push_back(std::move(s));
}

// Accepts #rgb or #rrggbb in any case, with surrounding blanks: " #AbC" gives "#aabbcc". Anything
// else gives an empty string.
std::string normalize_hex(std::string_view c) {
  std::string s = lower(trim(c));
  if (s.size() == 4 && s[0] == '#') s = {'#', s[1], s[1], s[2], s[2], s[3], s[3]};
  if (s.size() != 7 || s[0] != '#') return {};
  for (size_t i = 1; i < 7; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return {};
  }
  return s;
}

// Resolves ref against base, keeps it only if check_web_url accepts it and removes the fragment;
// blank or refused refs give an empty string, which callers read as no link.
std::string absolute(std::string_view base, std::string_view ref) {
  const std::string r = trim(ref);
  if (r.empty()) return {};
  std::string out = resolve_url(base, r);
  if (out.empty() || !check_web_url(out).ok()) return {};
  if (auto hash = out.find('#'); hash != std::string::npos) out.resize(hash);
  return out;
}

// State of one traversal: f is filled in place, text gathers text nodes with newlines marking
// block boundaries, and raw_styles joins style element and style attribute contents for the colour
// scan.
struct Walker {
  std::string_view base;
  PageFacts& f;
  std::string text;
  std::map<std::string, int> color_counts;
  std::string raw_styles;

  // A newline is added only when text does not already end with one, so nested blocks such as
  // div>p yield one break, not two.
  void block_break() {
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
  }

  void visit(xmlNode* node) {
    // Walks node and each following sibling and recurses into children, so recursion depth follows
    // the tree's depth.
    for (xmlNode* n = node; n != nullptr; n = n->next) {
      // A space after each text node keeps adjacent pieces such as "a<b>b</b>" apart; extra spaces
      // are collapsed later.
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        if (n->content != nullptr) {
          text += reinterpret_cast<const char*>(n->content);
          text.push_back(' ');
        }
        continue;
      }
      if (n->type != XML_ELEMENT_NODE) continue;
      const std::string tag = name_of(n);
      // These elements are skipped with their whole subtree, so neither their text nor their links
      // or attributes are recorded.
      if (tag == "script" || tag == "noscript" || tag == "template" || tag == "svg") continue;
      if (tag == "style") {
        // Only the style element's first child is read.
        if (n->children != nullptr && n->children->content != nullptr) {
          raw_styles += reinterpret_cast<const char*>(n->children->content);
        }
        continue;
      }
      element(n, tag);
      // The title was read by element above; its children are not walked, so it never enters the
      // body text.
      if (tag == "title") continue;  // the title is not body text
      const bool block = tag == "p" || tag == "div" || tag == "li" || tag == "br" || tag == "tr" ||
                         (tag.size() == 2 && tag[0] == 'h' && std::isdigit(static_cast<unsigned char>(tag[1]))) ||
                         tag == "section" || tag == "article" || tag == "header" || tag == "footer" ||
                         tag == "nav" || tag == "main";
      if (block) block_break();
      // Inside head only elements and styles are read, via visit_head, so stray text there never
      // reaches the body text.
      if (tag != "head") visit(n->children);
      else visit_head(n->children);
      if (block) block_break();
    }
  }

  // Reads only the direct children of head, without recursing.
  void visit_head(xmlNode* node) {
    for (xmlNode* n = node; n != nullptr; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      const std::string tag = name_of(n);
      if (tag == "style" && n->children != nullptr && n->children->content != nullptr) {
        raw_styles += reinterpret_cast<const char*>(n->children->content);
        continue;
      }
      element(n, tag);
    }
  }

  void element(xmlNode* n, const std::string& tag) {
    // Style attributes are appended with a ';' separator so they scan like CSS for colours.
    if (!attr(n, "style").empty()) raw_styles += attr(n, "style") + ";";
    if (tag == "title" && f.title.empty()) {
      xmlChar* c = xmlNodeGetContent(n);
      if (c != nullptr) {
        f.title = collapse(reinterpret_cast<const char*>(c));
        xmlFree(c);
      }
    } else if (tag == "meta") {
      // name takes precedence over property, and the key is lowercased, so "OG:Image" still
      // matches.
      const std::string key = lower(attr(n, "name").empty() ? attr(n, "property") : attr(n, "name"));
      const std::string content = trim(attr(n, "content"));
      // Both descriptions fill only an empty field, so whichever of description or og:description
      // appears first wins.
      if (key == "description" && f.meta_description.empty()) f.meta_description = collapse(content);
      if (key == "og:description" && f.meta_description.empty()) f.meta_description = collapse(content);
      if (key == "og:image" || key == "og:image:url" || key == "twitter:image") {
        if (f.og_image.empty()) f.og_image = absolute(base, content);
      }
      // og:site_name always overwrites, so it beats an earlier og:title, while og:title fills the
      // field only when it is empty.
      if (key == "og:site_name") f.site_name = collapse(content);
      if (key == "og:title" && f.site_name.empty()) f.site_name = collapse(content);
      if (key == "theme-color" && f.theme_color.empty()) f.theme_color = normalize_hex(content);
      // Only the first word of the generator is kept: "Foo 2" gives "Foo".
      if (key == "generator" && !content.empty()) push_unique(f.tech, content.substr(0, content.find(' ')));
      if (key == "robots" && lower(content).find("nofollow") != std::string::npos) f.nofollow = true;
      if (key == "keywords") {
        size_t start = 0;
        // Splits on commas; start reaching size + 1 ends the loop after the last piece. "a, b,"
        // gives "a" and "b", and the empty tail and pieces over 80 characters are dropped.
        while (start <= content.size()) {
          size_t comma = content.find(',', start);
          if (comma == std::string::npos) comma = content.size();
          std::string k = collapse(content.substr(start, comma - start));
          if (!k.empty() && k.size() <= 80) push_unique(f.keywords, k);
          start = comma + 1;
        }
      }
    } else if (tag == "link") {
      const std::string rel = lower(attr(n, "rel"));
      const std::string href = absolute(base, attr(n, "href"));
      if (href.empty()) return;
      // rel is compared whole after lowercasing; each later icon overrides an earlier one, while
      // apple-touch-icon fills only an empty favicon.
      if (rel == "icon" || rel == "shortcut icon") {
        f.favicon = href;  // a later rel=icon is usually the larger one
      } else if (rel.find("apple-touch-icon") != std::string::npos && f.favicon.empty()) {
        f.favicon = href;
      }
    } else if (tag == "img" && f.logo.empty()) {
      // The first img whose class, id, alt or src mentions "logo" sets the logo; if its src does
      // not resolve, logo stays empty and later images are tried.
      const std::string hint = lower(attr(n, "class") + " " + attr(n, "id") + " " + attr(n, "alt") + " " + attr(n, "src"));
      if (hint.find("logo") != std::string::npos) {
        f.logo = absolute(base, attr(n, "src"));
      }
    } else if (tag == "a") {
      const std::string href = trim(attr(n, "href"));
      const std::string lh = lower(href);
      if (lh.starts_with("mailto:")) {
        std::string mail = href.substr(7, href.find('?') == std::string::npos ? std::string::npos : href.find('?') - 7);
        push_unique(f.emails, lower(trim(mail)));
      } else if (lh.starts_with("tel:")) {
        push_unique(f.phones, collapse(href.substr(4)));
      } else if (auto abs = absolute(base, href); !abs.empty()) {
        push_unique(f.links, abs);
        if (auto net = social_network_of(abs); !net.empty() && !f.social_links.contains(net)) {
          f.social_links[net] = abs;
        }
      }
    }
  }
};

// Substrings searched for in the lowercased HTML; each one found adds its name once.
const std::pair<const char*, const char*> kTechSignatures[] = {
    {"wp-content/", "WordPress"},        {"cdn.shopify.com", "Shopify"},
    {"static.wixstatic.com", "Wix"},     {"squarespace.com", "Squarespace"},
    {"googletagmanager.com", "Google Tag Manager"}, {"google-analytics.com", "Google Analytics"},
    {"connect.facebook.net", "Meta Pixel"}, {"__next_data__", "Next.js"},
    {"data-reactroot", "React"},         {"ng-version=", "Angular"},
    {"/_nuxt/", "Nuxt"},                 {"cdn.jsdelivr.net/npm/bootstrap", "Bootstrap"},
    {"webflow.com", "Webflow"},          {"js.stripe.com", "Stripe"},
    {"hubspot", "HubSpot"},              {"cloudflare", "Cloudflare"},
};

}  // namespace

std::string social_network_of(std::string_view url) {
  auto u = boost::urls::parse_uri(url);
  if (!u) return {};
  std::string host = lower(u->encoded_host());
  if (host.starts_with("www.")) host.erase(0, 4);
  if (host.starts_with("m.")) host.erase(0, 2);
  const std::string path = lower(u->encoded_path());
  // Share buttons and intents point at a network but are no profile.
  for (const char* word : {"share", "intent", "sharer", "dialog/", "/status/"}) {
    if (path.find(word) != std::string::npos) return {};
  }
  if (path.empty() || path == "/") return {};
  static const std::pair<const char*, const char*> hosts[] = {
      {"instagram.com", "instagram"}, {"facebook.com", "facebook"}, {"fb.com", "facebook"},
      {"x.com", "x"},                 {"twitter.com", "x"},         {"linkedin.com", "linkedin"},
      {"youtube.com", "youtube"},     {"youtu.be", "youtube"},      {"tiktok.com", "tiktok"},
      {"pinterest.com", "pinterest"}, {"threads.net", "threads"},   {"bsky.app", "bluesky"},
      {"discord.gg", "discord"},      {"discord.com", "discord"},   {"reddit.com", "reddit"},
      {"dev.to", "devto"},
  };
  for (const auto& [h, net] : hosts) {
    if (host == h || host.ends_with(std::string(".") + h)) return net;
  }
  if (host.find("mastodon") != std::string::npos && path.starts_with("/@")) return "mastodon";
  return {};
}

// Counts runs of letters and digits, with every byte at or above 0x80 treated as a letter so UTF-8
// words stay whole: "don't stop" gives 3.
int count_words(std::string_view text) {
  int words = 0;
  bool in = false;
  for (unsigned char c : text) {
    const bool w = std::isalnum(c) || c >= 0x80;
    if (w && !in) ++words;
    in = w;
  }
  return words;
}

PageFacts extract_page(std::string_view html, std::string_view page_url, std::string_view charset) {
  PageFacts f;
  if (html.empty()) return f;
  const std::string enc = charset.empty() ? std::string() : std::string(charset);
  // An empty charset parses as UTF-8, and the length is capped at 1 GiB so it fits the parser's
  // int argument.
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(std::min<size_t>(html.size(), 1 << 30)),
                                  std::string(page_url).c_str(), enc.empty() ? "UTF-8" : enc.c_str(),
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | HTML_PARSE_COMPACT);
  if (doc == nullptr) return f;
  // Starts at the root element; a null root simply yields no text or facts from the walk.
  Walker w{page_url, f, {}, {}, {}};
  w.visit(xmlDocGetRootElement(doc));
  // Freed straight after the walk, since everything needed has been copied into f and w.
  xmlFreeDoc(doc);

  // Visible text: collapse blanks inside lines, keep one line per block.
  std::string text;
  // Splits at block breaks, collapses each line and drops blank ones: "a  b\n\n c \n" gives "a
  // b\nc".
  size_t start = 0;
  while (start < w.text.size()) {
    size_t nl = w.text.find('\n', start);
    if (nl == std::string::npos) nl = w.text.size();
    std::string line = collapse(std::string_view(w.text).substr(start, nl - start));
    if (!line.empty()) {
      text += line;
      text.push_back('\n');
    }
    start = nl + 1;
  }
  if (!text.empty()) text.pop_back();
  f.text = std::move(text);

  // E-mail addresses and phone numbers written in the text.
  static const std::regex email_re(R"(([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}))");
  // A phone number must start with '+' and a digit and end with a digit, 9 to 21 characters with
  // spaces, parentheses and hyphens between, so numbers without the international prefix are not
  // found.
  static const std::regex phone_re(R"((\+\d[\d ()\-]{6,18}\d))");
  for (std::sregex_iterator it(f.text.begin(), f.text.end(), email_re), end; it != end; ++it) {
    std::string e = lower((*it)[1].str());
    while (!e.empty() && e.back() == '.') e.pop_back();
    push_unique(f.emails, e);
  }
  for (std::sregex_iterator it(f.text.begin(), f.text.end(), phone_re), end; it != end; ++it) {
    push_unique(f.phones, collapse((*it)[1].str()));
  }

  // Colours used in the page's own styles, most frequent first.
  static const std::regex hex_re(R"(#([0-9a-fA-F]{6}|[0-9a-fA-F]{3})\b)");
  // Counts after normalising, so #FFF and #ffffff count as one colour.
  std::map<std::string, int> counts;
  for (std::sregex_iterator it(w.raw_styles.begin(), w.raw_styles.end(), hex_re), end; it != end; ++it) {
    std::string c = normalize_hex(it->str());
    if (!c.empty()) ++counts[c];
  }
  std::vector<std::pair<std::string, int>> sorted(counts.begin(), counts.end());
  // The stable sort by count keeps the map's alphabetical order among colours with equal counts.
  std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.second > b.second; });
  // The theme colour comes first and is not repeated; at most six colours are kept.
  if (!f.theme_color.empty()) f.colors.push_back(f.theme_color);
  for (auto& [c, n] : sorted) {
    if (f.colors.size() >= 6) break;
    push_unique(f.colors, c);
  }

  // Only the first 512 KiB is scanned, and these names follow any generator names from meta tags.
  const std::string low = lower(html.substr(0, std::min<size_t>(html.size(), 512 * 1024)));
  for (const auto& [sig, name] : kTechSignatures) {
    if (low.find(sig) != std::string::npos) push_unique(f.tech, name);
  }
  return f;
}

}  // namespace ztv::integrations
