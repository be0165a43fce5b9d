// Parsing of feed, sitemap and listing-page bodies (the fetching half is feed_reader.cpp).
#include <curl/curl.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>

#include "feed_reader.h"
#include "text.h"

namespace ztv::integrations {
namespace {

// No document we read may pull anything from outside: not a DTD, not an external entity, not a
// file on this machine. The loader is process-wide; nothing in the service needs another one.
xmlParserInputPtr refuse_external(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Runs once per process however many threads call parse_feed: it initialises libxml2 and installs
// refuse_external, so every later parse in the process gets no external input.
void harden_libxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuse_external);
  });
}

// Gives an empty string when libxml2 leaves the node without a name, so comparisons never touch a
// null pointer.
std::string name_of(const xmlNode* n) { return n->name ? reinterpret_cast<const char*>(n->name) : ""; }

// Text of a node from its text and CDATA children only: entity references are never expanded.
std::string text_of(const xmlNode* n) {
  std::string out;
  // A null node yields an empty string, which lets callers pass a child() result straight in
  // without checking it.
  for (const xmlNode* c = n ? n->children : nullptr; c != nullptr; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
      out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      out += text_of(c);  // markup inside a title (<b>) still counts as its text
    }
  }
  return out;
}

// Copies the value out and frees libxml2's buffer; a missing attribute and an empty one both come
// back as an empty string.
std::string attr(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (v == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

// Drops leading and trailing whitespace and folds each inner run into one space; e.g. "  a\n\t b "
// gives "a b", because a pending space is written only before a later non-space character.
std::string collapse(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Cuts at a character boundary.
std::string cut(std::string s, std::size_t max) {
  // Sizes are in bytes, so max counts bytes, not characters.
  if (s.size() <= max) return s;
  // Steps back from byte max while it is a UTF-8 continuation byte (10xxxxxx), so the cut lands
  // before a multi-byte character, not inside it. E.g. max 4 on "abcé…" with é at bytes 3 and 4
  // keeps "abc". The ellipsis is added after the cut, so the result can be three bytes longer than
  // max.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s + "…";
}

// Plain text of an HTML fragment (feed descriptions carry escaped markup).
std::string strip_tags(std::string_view html) {
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    // Everything from '<' to the next '>' is dropped, attribute text included.
    if (c == '<') in_tag = true;
    else if (c == '>') {
      in_tag = false;
      // Each closing '>' becomes a space so words in neighbouring tags don't run together;
      // collapse folds the extras at the end.
      out.push_back(' ');
    } else if (!in_tag) out.push_back(c);
  }
  // The few character references descriptions commonly carry.
  static const std::pair<const char*, const char*> refs[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
  // References are decoded after tags are removed, so a decoded "&lt;" stays literal text. pos
  // moves past the replacement so the text just written is not scanned again for the same
  // reference.
  for (const auto& [from, to] : refs) {
    std::size_t pos = 0;
    const std::string f = from;
    while ((pos = out.find(f, pos)) != std::string::npos) {
      out.replace(pos, f.size(), to);
      pos += std::string_view(to).size();
    }
  }
  return collapse(out);
}

// Turns an href or loc into an absolute address accepted by check_web_url; anything empty,
// unresolvable or rejected becomes an empty string, which callers treat as no link.
std::string absolute(std::string_view base, std::string_view ref) {
  std::string r = trim(ref);
  if (r.empty()) return {};
  std::string out = resolve_url(base, r);
  if (out.empty() || !check_web_url(out).ok()) return {};
  // Fragments only point inside a page, so dropping them lets a page linked with different anchors
  // count once in the duplicate checks.
  if (auto hash = out.find('#'); hash != std::string::npos) out.resize(hash);
  return out;
}

// Formats an epoch time as ISO-8601 UTC with a Z suffix; the buffer holds the 20-character result
// with room to spare.
std::string iso_of(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// RFC 822 dates (RSS) and ISO-8601 / W3C dates (Atom, RDF, sitemaps) as ISO-8601 UTC.
std::string parse_date(std::string_view text) {
  std::string s = trim(text);
  if (s.empty()) return {};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  char sep = 0;
  int used = 0;
  // Takes the ISO/W3C path only when the string starts with exactly ten characters of
  // year-month-day; %n reports how many were consumed, so a form with a one-digit month falls
  // through to curl_getdate.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 && used == 10) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    long offset = 0;
    std::string rest = s.substr(10);
    // The time part is optional; a date alone means midnight UTC because h, mi and sec stay zero.
    if (!rest.empty() && (rest[0] == 'T' || rest[0] == ' ')) {
      int n = 0;
      // %n gives the length of the hours:minutes text, normally 5, so i then points just past it
      // (1 for the separator plus n).
      if (std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &h, &mi, &n) < 2) return {};
      std::size_t i = 1 + static_cast<std::size_t>(n);
      if (i < rest.size() && rest[i] == ':') {
        int m = 0;
        if (std::sscanf(rest.c_str() + i + 1, "%2d%n", &sec, &m) != 1) return {};
        i += 1 + static_cast<std::size_t>(m);
      }
      // Fractional seconds are skipped, not kept.
      if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
      }
      // "Z" or nothing after the time leaves offset at zero. "+05:30" gives 5*3600 + 30*60 = 19800
      // seconds; a '-' sign negates both parts. A missing minutes part still parses, with minutes
      // zero.
      if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
        int oh = 0, om = 0;
        sep = rest[i];
        if (std::sscanf(rest.c_str() + i + 1, "%2d:%2d", &oh, &om) < 1) return {};
        offset = (oh * 3600L + om * 60L) * (sep == '-' ? -1 : 1);
      }
    }
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    // Checked after parsing so one out-of-range field rejects the whole date; sec may be 60 for a
    // leap second.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return {};
    // timegm reads tm as UTC; subtracting the offset turns the source's wall-clock time into UTC.
    return iso_of(timegm(&tm) - offset);
  }
  // Every other form, such as RSS's RFC 822 dates, goes to curl_getdate; a failed parse (-1) or
  // the epoch itself gives an empty string.
  std::time_t t = curl_getdate(s.c_str(), nullptr);
  return t > 0 ? iso_of(t) : std::string();
}

// Returns the first direct child element with this name. libxml2 stores local names without their
// prefix, so "date" also finds dc:date.
const xmlNode* child(const xmlNode* n, std::string_view name) {
  for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && name_of(c) == name) return c;
  }
  return nullptr;
}

std::string child_text(const xmlNode* n, std::string_view name) { return trim(text_of(child(n, name))); }

// Normalises an item in place: title and summary become plain text capped at 300 and 500 bytes,
// and the link becomes absolute or empty. The key is the trimmed id when there is one, else the
// link. With no title, it falls back to a title built from the link, or to the key when there is
// no link.
void finish_item(FeedItem& item, std::string_view base, const std::string& id) {
  item.title = cut(collapse(strip_tags(item.title)), 300);
  item.summary = cut(strip_tags(item.summary), 500);
  std::string link = absolute(base, item.link);
  item.link = link;
  std::string key = trim(id);
  // With no id and a rejected link the key is empty, and add_item then drops the item.
  item.key = !key.empty() ? cut(key, 500) : link;
  if (item.title.empty()) item.title = item.link.empty() ? item.key : title_from_url(item.link);
}

// Drops items without a key, items past limits.max_items, and repeats of a key already in seen.
// seen belongs to one reader call, so duplicates are caught within one document only.
void add_item(Feed& f, FeedItem item, const FeedLimits& limits, std::set<std::string>& seen) {
  if (item.key.empty() || f.items.size() >= limits.max_items) return;
  if (!seen.insert(item.key).second) return;
  f.items.push_back(std::move(item));
}

// One reader for RSS 2.0 and RSS 1.0 (RDF); rdf switches where items live, which date element is
// preferred and whether a guid is read.
void read_rss(const xmlNode* root, std::string_view base, Feed& f, const FeedLimits& limits, bool rdf) {
  std::set<std::string> seen;
  // A document with no channel gives a null node here; child_text then yields an empty title, and
  // for RSS 2.0 the loop below finds no items.
  const xmlNode* channel = child(root, "channel");
  f.title = cut(collapse(child_text(channel, "title")), 200);
  // RSS 2.0 keeps items inside the channel; RSS 1.0 beside it.
  const xmlNode* holder = rdf ? root : channel;
  for (const xmlNode* n = holder ? holder->children : nullptr; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || name_of(n) != "item") continue;
    FeedItem item;
    item.title = text_of(child(n, "title"));
    item.link = child_text(n, "link");
    item.summary = text_of(child(n, "description"));
    // RSS 2.0 items date by pubDate and RDF items by dc:date; an RSS 2.0 item without pubDate
    // still falls back to dc:date.
    std::string date = child_text(n, rdf ? "date" : "pubDate");
    if (date.empty()) date = child_text(n, "date");  // dc:date
    item.published = parse_date(date);
    // RDF items read no guid, so their key is always the link.
    std::string guid = rdf ? std::string() : child_text(n, "guid");
    finish_item(item, base, guid);
    add_item(f, std::move(item), limits, seen);
  }
}

void read_atom(const xmlNode* root, std::string_view base, Feed& f, const FeedLimits& limits) {
  std::set<std::string> seen;
  f.title = cut(collapse(child_text(root, "title")), 200);
  for (const xmlNode* n = root->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || name_of(n) != "entry") continue;
    FeedItem item;
    item.title = text_of(child(n, "title"));
    // Takes the first link whose rel is missing or "alternate"; links with any other rel are
    // passed over.
    for (const xmlNode* l = n->children; l; l = l->next) {
      if (l->type != XML_ELEMENT_NODE || name_of(l) != "link") continue;
      std::string rel = attr(l, "rel");
      if (rel.empty() || rel == "alternate") {
        item.link = attr(l, "href");
        break;
      }
    }
    item.summary = text_of(child(n, "summary"));
    // An entry without a summary uses its content instead; both are stripped to text in
    // finish_item.
    if (item.summary.empty()) item.summary = text_of(child(n, "content"));
    std::string date = child_text(n, "published");
    // The published date is preferred, and updated is used only when it is missing.
    if (date.empty()) date = child_text(n, "updated");
    item.published = parse_date(date);
    finish_item(item, base, child_text(n, "id"));
    add_item(f, std::move(item), limits, seen);
  }
}

// One reader for both sitemap forms. With index set, sitemap children give up to 50 child
// addresses in f.sitemaps; otherwise url children become items keyed by their absolute loc and
// dated by lastmod. Children whose loc is missing or rejected are skipped.
void read_sitemap(const xmlNode* root, std::string_view base, Feed& f, const FeedLimits& limits, bool index) {
  std::set<std::string> seen;
  for (const xmlNode* n = root->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string loc = absolute(base, child_text(n, "loc"));
    if (loc.empty()) continue;
    if (index && name_of(n) == "sitemap") {
      if (f.sitemaps.size() < 50) f.sitemaps.push_back(loc);
    } else if (!index && name_of(n) == "url") {
      FeedItem item;
      item.link = loc;
      item.published = parse_date(child_text(n, "lastmod"));
      finish_item(item, base, "");
      add_item(f, std::move(item), limits, seen);
    }
  }
}

// Newest first when every item carries a date; a partly dated list keeps the publisher's order.
void order_items(Feed& f) {
  // parse_date's ISO-8601 UTC strings sort correctly as text, so ">" puts the newest first, and
  // stable_sort keeps the publisher's order among equal dates.
  bool all_dated = !f.items.empty() && std::all_of(f.items.begin(), f.items.end(),
                                                   [](const FeedItem& i) { return !i.published.empty(); });
  if (all_dated) {
    std::stable_sort(f.items.begin(), f.items.end(),
                     [](const FeedItem& a, const FeedItem& b) { return a.published > b.published; });
  }
}

// ---- HTML listing pages ----

// Paths that are site furniture rather than something published.
bool furniture(std::string_view path) {
  static const char* kPaths[] = {"/",        "/about",   "/about-us", "/contact", "/privacy", "/terms", "/login",
                                 "/signup",  "/cart",    "/search",   "/blog",    "/news",    "/shop",  "/products",
                                 "/careers", "/faq",     "/help",     "/account", "/register"};
  // Compared lowercase with trailing slashes removed, so "/About/" matches "/about"; the loop
  // stops at one character, so the root stays "/".
  std::string p = lower(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return std::any_of(std::begin(kPaths), std::end(kPaths), [&](const char* k) { return p == k; });
}

// Depth-first walk of a parsed HTML page. It collects feed links from link elements into
// f.alternates and, outside nav, header, footer and aside, turns same-site article links into
// items. The first title element becomes f.title. base is the page address, and host is what links
// are compared against to drop other sites.
struct PageWalker {
  std::string_view base;
  std::string host;
  Feed& f;
  const FeedLimits& limits;
  std::set<std::string> seen;
  int skip_depth = 0;  // inside nav, header, footer, aside

  // Covers node and its following siblings; children are reached by recursion, one level per call.
  void visit(xmlNode* node) {
    for (xmlNode* n = node; n != nullptr; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      const std::string tag = lower(name_of(n));
      // Script, style and template contents are never walked, so markup inside them yields no
      // links.
      if (tag == "script" || tag == "style" || tag == "template") continue;
      if (tag == "link") {
        std::string rel = lower(attr(n, "rel")), type = lower(attr(n, "type"));
        if (rel.find("alternate") != std::string::npos &&
            (type == "application/rss+xml" || type == "application/atom+xml" || type == "application/rdf+xml")) {
          std::string href = absolute(base, attr(n, "href"));
          if (!href.empty() && std::find(f.alternates.begin(), f.alternates.end(), href) == f.alternates.end())
            f.alternates.push_back(href);
        }
        continue;
      }
      if (tag == "title" && f.title.empty()) f.title = cut(collapse(text_of(n)), 200);
      const bool furniture_block = tag == "nav" || tag == "header" || tag == "footer" || tag == "aside";
      // The counter rises before the children and falls after them, so nested furniture blocks
      // keep skipping links until the outermost one closes.
      if (furniture_block) ++skip_depth;
      // A taken link is not descended into; an anchor inside furniture is, but its nested anchors
      // are skipped too while skip_depth is above zero.
      if (tag == "a" && skip_depth == 0) take_link(n);
      else visit(n->children);
      if (furniture_block) --skip_depth;
    }
  }

  void take_link(xmlNode* a) {
    std::string link = absolute(base, attr(a, "href"));
    if (link.empty()) return;
    auto target = check_web_url(link);
    if (!target || !same_site(target.value(), host)) return;
    // The path starts at the first '/' after the scheme's "//"; a link with no path counts as "/".
    // E.g. a path "/post/x?a=1" becomes "/post/x" once the query is cut.
    auto path_start = link.find('/', link.find("//") + 2);
    std::string path = path_start == std::string::npos ? "/" : link.substr(path_start);
    if (auto q = path.find('?'); q != std::string::npos) path.resize(q);
    // Comparing with the page's own normalised address drops links back to the listing itself.
    if (furniture(path) || link == absolute(base, base)) return;  // the page itself
    std::string title = collapse(strip_tags(text_of(a)));
    // A listing names what it links to; one-word links are menus and buttons.
    if (title.size() < 12 && std::count(title.begin(), title.end(), ' ') < 2) return;
    FeedItem item;
    item.title = title;
    item.link = link;
    finish_item(item, base, "");
    add_item(f, std::move(item), limits, seen);
  }
};

// Skips a three-byte prefix when present and any leading whitespace, then lowercases up to 256
// bytes so parse_feed's format checks ignore case; an all-whitespace body gives an empty string.
std::string sniff_start(std::string_view body) {
  std::size_t i = 0;
  if (body.starts_with("\xEF\xBB\xBF")) i = 3;
  while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
  return lower(body.substr(i, 256));
}

// Sets what to a phrase for the error message and returns true when the content type, or the
// body's opening bytes, mark the answer as media or a download. Body checks catch PDFs and images
// sent with a misleading or missing type.
bool media_type(std::string_view type, std::string_view body, std::string& what) {
  std::string t = lower(type);
  if (t.starts_with("image/")) what = "an image";
  else if (t.starts_with("video/")) what = "a video";
  else if (t.starts_with("audio/")) what = "an audio file";
  else if (t == "application/pdf" || body.starts_with("%PDF")) what = "a PDF file";
  else if (t == "application/zip" || t == "application/octet-stream" || t == "application/gzip") what = "a file download";
  else if (body.starts_with("\x89PNG") || body.starts_with("\xFF\xD8\xFF") || body.starts_with("GIF8")) what = "an image";
  return !what.empty();
}

// Declared ahead because parse_xml hands XHTML to it.
Result<Feed> parse_html(std::string_view body, std::string_view url, const FeedLimits& limits);

Result<Feed> parse_xml(std::string_view body, std::string_view url, const FeedLimits& limits) {
  // A document that declares entities is refused before the parser sees it: that is how entity
  // bombs and external entities arrive, and no real feed needs its own.
  if (body.find("<!ENTITY") != std::string_view::npos) {
    return make_error("unsafe_xml", "The feed declares its own XML entities, which are not read for safety.");
  }
  // A fresh context per call means the well-formedness flag and last error belong to this document
  // alone.
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return make_error("internal", "Couldn't start reading this source.");
  // NONET forbids network access during parsing, and NOCDATA merges CDATA into plain text nodes;
  // without RECOVER, any well-formedness error reaches the check below.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, body.data(), static_cast<int>(body.size()), std::string(url).c_str(),
                                    nullptr, options);
  // The context is freed only after its last error is read, so the message can name the line.
  if (doc == nullptr || !ctxt->wellFormed) {
    std::string where;
    if (const xmlError* e = xmlCtxtGetLastError(ctxt); e && e->line > 0) where = " (line " + std::to_string(e->line) + ")";
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return make_error("malformed", "The feed isn't well-formed XML" + where + ".");
  }
  xmlFreeParserCtxt(ctxt);
  Feed f;
  const xmlNode* root = xmlDocGetRootElement(doc);
  const std::string name = root ? name_of(root) : "";
  // Root names are local, so rdf:RDF matches "RDF". kind groups formats for callers ("rss" for all
  // three feed formats), while format keeps the exact one.
  if (name == "rss") {
    f.kind = "rss";
    f.format = "rss2";
    read_rss(root, url, f, limits, false);
  } else if (name == "RDF") {
    f.kind = "rss";
    f.format = "rdf";
    read_rss(root, url, f, limits, true);
  } else if (name == "feed") {
    f.kind = "rss";
    f.format = "atom";
    read_atom(root, url, f, limits);
  } else if (name == "urlset") {
    f.kind = "sitemap";
    f.format = "sitemap";
    read_sitemap(root, url, f, limits, false);
  } else if (name == "sitemapindex") {
    f.kind = "sitemap";
    f.format = "sitemap_index";
    read_sitemap(root, url, f, limits, true);
  }
  // The XML tree is freed before an XHTML page is parsed again, from the same bytes, by the HTML
  // parser.
  xmlFreeDoc(doc);
  if (name == "html") return parse_html(body, url, limits);  // XHTML with an XML declaration
  // Any other root is refused, quoting its name; the name is empty when the document has no root.
  if (f.kind.empty()) {
    return make_error("not_a_feed", "This XML is not an RSS or Atom feed or a sitemap (it starts with <" + name + ">).");
  }
  // Only XML results are reordered here; HTML listings keep page order.
  order_items(f);
  return f;
}

Result<Feed> parse_html(std::string_view body, std::string_view url, const FeedLimits& limits) {
  // RECOVER builds a tree even from broken markup, so only a null document is an error; a page
  // yielding no items still succeeds with kind "page".
  htmlDocPtr doc = htmlReadMemory(body.data(), static_cast<int>(body.size()), std::string(url).c_str(), nullptr,
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                                      HTML_PARSE_COMPACT);
  if (doc == nullptr) return make_error("malformed", "This page could not be read as HTML.");
  Feed f;
  f.kind = "page";
  f.format = "html";
  auto host = check_web_url(url);
  // When the page address fails check_web_url, host stays empty.
  PageWalker w{url, host ? host.value() : std::string(), f, limits, {}, 0};
  w.visit(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return f;
}

}  // namespace

// Builds a readable title from the last path segment. Query, fragment and trailing slashes go, a
// short extension (a dot, not leading, within the last five characters) is cut, and '-', '_' and
// '+' become spaces. E.g. a segment "new-shop_opening.html" gives "New shop opening". Falls back
// to the whole url when nothing is left.
std::string title_from_url(std::string_view url) {
  std::string s(url);
  if (auto q = s.find_first_of("?#"); q != std::string::npos) s.resize(q);
  while (!s.empty() && s.back() == '/') s.pop_back();
  auto slash = s.rfind('/');
  std::string seg = slash == std::string::npos ? s : s.substr(slash + 1);
  if (auto dot = seg.rfind('.'); dot != std::string::npos && dot > 0 && seg.size() - dot <= 5) seg.resize(dot);
  std::string out;
  for (char c : seg) out.push_back(c == '-' || c == '_' || c == '+' ? ' ' : c);
  out = collapse(out);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out.empty() ? std::string(url) : out;
}

// Entry point for a fetched body: size and media checks come first, then the opening text chooses
// between the XML and HTML parsers, with the content type deciding unclear cases.
Result<Feed> parse_feed(std::string_view body, std::string_view content_type, std::string_view url,
                        const FeedLimits& limits) {
  harden_libxml();
  // Checked here as well as at fetch time, so a body from any caller is bounded; the limit is
  // reported in KB.
  if (body.size() > limits.max_bytes) {
    return make_error("too_large", "This source is larger than " + std::to_string(limits.max_bytes / 1024) +
                                       " KB, more than a feed or a page should be.");
  }
  std::string what;
  if (media_type(content_type, body, what)) {
    return make_error("wrong_type", "This address serves " + what + ", not a feed, a sitemap or a web page.");
  }
  const std::string start = sniff_start(body);
  if (start.empty()) return make_error("empty", "This source answered with nothing to read.");
  const std::string type = lower(content_type);
  // Matched on the lowercased start, so "<rdf:rdf" also covers "<rdf:RDF".
  const bool looks_xml = start.starts_with("<?xml") || start.starts_with("<rss") || start.starts_with("<feed") ||
                         start.starts_with("<rdf:rdf") || start.starts_with("<urlset") ||
                         start.starts_with("<sitemapindex");
  const bool looks_html = start.starts_with("<!doctype html") || start.starts_with("<html");
  if (looks_xml && !looks_html) return parse_xml(body, url, limits);
  // Unrecognised bodies go by content type: a type containing "html" goes to the HTML parser, and
  // a type containing "xml", or a body starting with '<', goes to the XML parser, where an unknown
  // root becomes not_a_feed.
  if (looks_html || type.find("html") != std::string::npos) return parse_html(body, url, limits);
  if (type.find("xml") != std::string::npos || start.starts_with("<")) return parse_xml(body, url, limits);
  return make_error("wrong_type", "This address serves plain text, not a feed, a sitemap or a web page.");
}

}  // namespace ztv::integrations
