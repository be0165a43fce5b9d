import type { Brand } from "./api";
import {
  channelsOf,
  crawlPercent,
  hexDigits,
  matchesSearch,
  moveBefore,
  parseRecipients,
  previewDomain,
  reportFileName,
  sortBrands,
  textOn,
  toneWords,
} from "./logic";

const brand = (over: Partial<Brand>): Brand => ({ id: 1, name: "Acme", status: "ready", ...over });

describe("brand search", () => {
  it.each([
    ["  ROAST ", { name: "Acme", domain: "acme.com", description: "Small-batch roast coffee" }, true],
    ["acme.c", { name: "Zed", domain: "acme.com" }, true],
    ["tea", { name: "Acme", domain: "acme.com" }, false],
    ["", { name: "Acme" }, true],
    // The three parts are joined by blanks, so a word cannot straddle two of them.
    ["acmeacme", { name: "Acme", domain: "acme" }, false],
  ])("%j in %j → %s", (q, over, hit) => {
    expect(matchesSearch(brand(over), q)).toBe(hit);
  });
});

describe("brand sorting", () => {
  const list = [
    brand({ id: 1, name: "beta", post_count: 2 }),
    brand({ id: 2, name: "Alpha", is_favorite: true }),
    brand({ id: 3, name: "gamma", post_count: 9 }),
    brand({ id: 4, name: "Delta", is_favorite: true, post_count: 2 }),
  ];
  it.each([
    ["recent", [2, 4, 1, 3]],
    ["name", [2, 1, 4, 3]],
    ["posts", [3, 1, 4, 2]],
  ] as const)("%s", (sort, ids) => {
    expect(sortBrands(list, sort).map((b) => b.id)).toEqual(ids);
  });

  it.each([
    [1, 3, [2, 3, 1, 4]],
    [4, 1, [4, 1, 2, 3]],
    [2, 2, [1, 2, 3, 4]],
    [9, 1, [1, 2, 3, 4]],
  ])("moving %i onto %i gives %j", (from, to, ids) => {
    expect(moveBefore(list.slice().sort((a, b) => a.id - b.id), from, to).map((b) => b.id)).toEqual(ids);
  });
});

describe("domain preview of the add dialog", () => {
  it.each([
    ["HTTPS://Shop.Example.COM/path?q=1#top", "shop.example.com"],
    ["  http://a-b.co.uk  ", "a-b.co.uk"],
    ["example.com?ref=x", "example.com"],
    ["localhost", null],
    ["ftp://example.com", null],
    ["exa mple.com", null],
    ["", null],
  ])("%j → %j", (input, domain) => {
    expect(previewDomain(input)).toBe(domain);
  });
});

describe("crawl progress", () => {
  const pages = (n: number) => Array.from({ length: n }, (_, i) => ({ url: `https://a.com/${i}`, status_code: 200 }));
  it.each([
    [{ max_pages: 8, pages: pages(2) }, false, 25],
    [{ max_pages: 8, pages: pages(12) }, false, 100],
    [{ max_pages: 0, pages: pages(40) }, false, 8],
    [null, false, 8],
    [{ max_pages: 8, pages: pages(1) }, true, 100],
  ])("%j analysing=%s → %i%%", (scrape, analyzing, percent) => {
    expect(crawlPercent(scrape, analyzing)).toBe(percent);
  });
});

describe("channels", () => {
  it("prefers channels and falls back to the older platforms list without handles", () => {
    expect(channelsOf(brand({ channels: [{ platform: "x", handle: "acme" }], platforms: ["reddit"] }))).toEqual([
      { platform: "x", handle: "acme" },
    ]);
    expect(channelsOf(brand({ platforms: ["reddit", "bluesky"] }))).toEqual([
      { platform: "reddit", handle: "" },
      { platform: "bluesky", handle: "" },
    ]);
  });
});

describe("small text rules", () => {
  it.each([
    ["#ffffff", "#0f172a"],
    ["#eab308", "#0f172a"],
    ["#6366f1", "#ffffff"],
    ["#0f172a", "#ffffff"],
  ])("text on %s is %s", (bg, fg) => expect(textOn(bg)).toBe(fg));

  it("keeps only six hexadecimal digits of what is typed", () => {
    expect(hexDigits("#12ab-ZZ-cd99")).toBe("12abcd");
    expect(hexDigits("xyz")).toBe("");
  });

  it("splits recipients at commas, trimming and dropping empties", () => {
    expect(parseRecipients(" a@x.com ,, b@y.org , ")).toEqual(["a@x.com", "b@y.org"]);
  });

  it("splits tone words", () => {
    expect(toneWords(" warm, ,witty ,")).toEqual(["warm", "witty"]);
  });

  it.each([
    [{ domain: "acme.com", name: "Acme" }, "acme.com-report.pdf"],
    [{ domain: "", name: "Acme" }, "Acme-report.pdf"],
    [{ domain: "", name: "" }, "brand-report.pdf"],
  ])("report file for %j", (b, name) => expect(reportFileName(b)).toBe(name));
});
