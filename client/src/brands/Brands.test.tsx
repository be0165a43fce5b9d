import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ToastHost } from "../components/ToastHost";
import { cachedGet, invalidateCached } from "../foundation/shell/cachedGet";
import { fakeService, type Seen } from "../test/fakeService";
import type { Brand, BrandDetail, SiteScrape } from "./Brands/api";
import { Brands } from "./Brands";

vi.mock("canvas-confetti", () => ({ default: vi.fn() }));

type Answer = { status: number; data?: unknown } | undefined;

let service: ReturnType<typeof fakeService>;

const brand = (over: Partial<Brand>): Brand => ({
  id: 1,
  name: "Acme",
  domain: "acme.test",
  primary_url: "https://acme.test/",
  status: "ready",
  ...over,
});

const detailOf = (b: Brand, over: Partial<BrandDetail> = {}): BrandDetail => ({
  brand: b,
  scrape: null,
  profile: null,
  pillars: [],
  stats: { posts: 3, pending_approval: 1 },
  ...over,
});

interface World {
  role?: string;
  brands: Brand[];
  details?: Record<number, () => BrandDetail>;
  extra?: (req: Seen) => Answer;
}

function start(world: World, props: { listPollMs?: number; pagePollMs?: number } = {}) {
  service = fakeService((req) => {
    const extra = world.extra?.(req);
    if (extra) return extra;
    if (req.url === "/workspaces") return { status: 200, data: [{ id: 7, name: "Acme", role: world.role ?? "owner" }] };
    if (req.method === "GET" && req.url === "/workspaces/7/brands") return { status: 200, data: world.brands };
    const m = /^\/workspaces\/7\/brands\/(\d+)$/.exec(req.url);
    if (req.method === "GET" && m) {
      const d = world.details?.[Number(m[1])];
      return d ? { status: 200, data: d() } : { status: 404, data: { detail: "Not found." } };
    }
    if (req.method === "GET" && req.url.startsWith("/workspaces/7/accounts")) return { status: 200, data: [] };
    return undefined;
  });
  // Under fake timers the user's pauses between events move the fake clock.
  const user = userEvent.setup(vi.isFakeTimers() ? { advanceTimers: vi.advanceTimersByTime } : {});
  render(
    <>
      <ToastHost />
      <Brands workspaceId={7} {...props} />
    </>,
  );
  return user;
}

const sent = (method: string, pattern: RegExp) => service.seen.filter((r) => r.method === method && pattern.test(r.url));
const body = (req: Seen | undefined) => (typeof req?.data === "string" ? JSON.parse(req.data) : req?.data);

afterEach(() => service?.restore());

describe("brand list", () => {
  const three = [
    brand({ id: 1, name: "Acme", post_count: 1 }),
    brand({ id: 2, name: "Beanery", domain: "beans.test", description: "Single-origin ROAST club", post_count: 5 }),
    brand({ id: 3, name: "Cider Co", domain: "cider.test", is_favorite: true }),
  ];

  it("offers drag reordering only to managers on Recent with no search, and moves cards by keyboard", async () => {
    const user = start({ brands: three });
    await screen.findByRole("list", { name: "Brands" });
    expect(screen.getByText(/drag cards to reorder/)).toBeInTheDocument();
    const cards = () => screen.getAllByRole("listitem").filter((li) => li.dataset.brand).map((li) => li.dataset.brand);
    // The draggable view is the service's order, favourites not lifted.
    expect(cards()).toEqual(["1", "2", "3"]);
    screen.getByRole("button", { name: "Reorder Acme" }).focus();
    await user.keyboard("{ArrowDown}");
    expect(cards()).toEqual(["2", "1", "3"]);
    expect(screen.getByRole("button", { name: "Reorder Acme" })).toHaveFocus();
    expect(body(sent("PUT", /\/brands\/reorder$/)[0])).toEqual({ ids: [2, 1, 3] });

    await user.type(screen.getByRole("searchbox", { name: "Search brands" }), "  roast ");
    expect(cards()).toEqual(["2"]);
    expect(screen.queryByRole("button", { name: /^Reorder/ })).not.toBeInTheDocument();
    expect(screen.queryByText(/drag cards to reorder/)).not.toBeInTheDocument();
    await user.clear(screen.getByRole("searchbox"));
    await user.selectOptions(screen.getByRole("combobox", { name: "Sort by" }), "Name A–Z");
    expect(screen.queryByRole("button", { name: /^Reorder/ })).not.toBeInTheDocument();
    expect(cards()).toEqual(["1", "2", "3"]);
    await user.selectOptions(screen.getByRole("combobox", { name: "Sort by" }), "Most posts");
    expect(cards()).toEqual(["2", "1", "3"]);
  });

  it("lifts favourites on Recent for a viewer, who cannot drag", async () => {
    start({ role: "publisher", brands: three });
    await screen.findByRole("list", { name: "Brands" });
    expect(screen.getAllByRole("listitem").filter((li) => li.dataset.brand).map((li) => li.dataset.brand)).toEqual(["3", "1", "2"]);
    expect(screen.queryByText(/drag cards to reorder/)).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Add brand" })).not.toBeInTheDocument();
  });

  it("stars at once and rolls back when the service refuses", async () => {
    let ok = true;
    const user = start({
      brands: three,
      extra: (req) => (req.url.endsWith("/favorite") ? (ok ? { status: 200, data: {} } : { status: 500 }) : undefined),
    });
    const star = await screen.findByRole("button", { name: "Add Acme to favourites" });
    await user.click(star);
    expect(await screen.findByText("Acme added to favourites ⭐")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Remove Acme from favourites" })).toHaveAttribute("aria-pressed", "true");
    ok = false;
    await user.click(screen.getByRole("button", { name: "Remove Acme from favourites" }));
    expect(await screen.findByText("Couldn't update favourite — try again.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Remove Acme from favourites" })).toHaveAttribute("aria-pressed", "true");
    // The star never opens the brand.
    expect(sent("GET", /\/brands\/1$/)).toHaveLength(0);
  });

  it("shows eight network badges and +N, titled with the handle when known", async () => {
    const platforms = ["x", "linkedin", "youtube", "reddit", "bluesky", "mastodon", "nostr", "discord", "devto", "threads", "facebook"];
    start({ brands: [brand({ channels: platforms.map((p, i) => ({ platform: p, handle: i === 0 ? "acme" : "" })) })] });
    const card = (await screen.findAllByRole("listitem")).find((li) => li.dataset.brand)!;
    expect(within(card).getAllByRole("img")).toHaveLength(8);
    expect(within(card).getByText("+3")).toBeInTheDocument();
    expect(within(card).getByRole("img", { name: "X · @acme" })).toBeInTheDocument();
    expect(within(card).getByRole("img", { name: "LinkedIn" })).toBeInTheDocument();
  });

  it("shows the empty panel with Add brand to every role, and Retry after a failed load", async () => {
    start({ role: "viewer", brands: [] });
    expect(await screen.findByRole("button", { name: "Add brand" })).toBeInTheDocument();
    service.restore();
    cleanup();

    let up = false;
    const user = start({ brands: three, extra: (req) => (!up && req.url === "/workspaces/7/brands" ? { status: 502 } : undefined) });
    const retry = await screen.findByRole("button", { name: "Retry" });
    up = true;
    await user.click(retry);
    expect(await screen.findByRole("list", { name: "Brands" })).toBeInTheDocument();
  });
});

describe("polling", () => {
  // Time is the subject: the clock moves only when a test moves it.
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    invalidateCached("/workspaces/");
  });
  /** Moves the clock and lets every answer that falls due be drawn. */
  const elapse = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  let visibility: DocumentVisibilityState = "visible";
  beforeAll(() => Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility }));
  afterAll(() => Reflect.deleteProperty(document, "visibilityState"));
  const setVisibility = (v: DocumentVisibilityState) => {
    visibility = v;
    document.dispatchEvent(new Event("visibilitychange"));
  };

  it("polls the list every 2.5 s while a brand crawls and the page is visible, then stops", async () => {
    let calls = 0;
    let ready = false;
    start({
      brands: [],
      extra: (req) => {
        if (req.method !== "GET" || req.url !== "/workspaces/7/brands") return undefined;
        calls += 1;
        return { status: 200, data: [brand({ status: ready ? "ready" : "scraping" })] };
      },
    });
    // A picker elsewhere remembers the accounts from before the crawl.
    await cachedGet("/workspaces/7/accounts");
    await elapse(0);
    expect(calls).toBe(1);
    await elapse(2499);
    expect(calls).toBe(1);
    await elapse(1);
    expect(calls).toBe(2);
    // A hidden page is not polled, and coming back does not replay the missed ticks.
    setVisibility("hidden");
    await elapse(10_000);
    expect(calls).toBe(2);
    setVisibility("visible");
    await elapse(2500);
    expect(calls).toBe(3);
    ready = true;
    await elapse(2500);
    expect(calls).toBe(4);
    await elapse(60_000);
    expect(calls).toBe(4);
    // The crawl named the brand: pickers read afresh.
    const accountReads = sent("GET", /^\/workspaces\/7\/accounts$/).length;
    await cachedGet("/workspaces/7/accounts");
    expect(sent("GET", /^\/workspaces\/7\/accounts$/)).toHaveLength(accountReads + 1);
  });

  it("follows a crawl to the end on the brand page: progress, detail notices, background bar, then the tabs", async () => {
    const pages: SiteScrape["pages"] = [
      { url: "https://acme.test/", title: "Home", is_home: true, word_count: 120, status_code: 200 },
      { url: "https://acme.test/blog", word_count: 0, status_code: 404 },
    ];
    const frames: BrandDetail[] = [
      detailOf(brand({ status: "scraping", status_detail: "Fetching pages", pages_crawled: 1 }), { scrape: { max_pages: 8, pages: pages.slice(0, 1) } }),
      detailOf(brand({ status: "scraping", status_detail: "Fetching pages", pages_crawled: 2 }), { scrape: { max_pages: 8, pages } }),
      detailOf(brand({ status: "analyzing", status_detail: "Writing the profile" }), { scrape: { max_pages: 8, pages, total_words: 120 } }),
      detailOf(brand({ status: "ready", status_detail: "Writing the profile" }), {
        scrape: { max_pages: 8, pages, pages_crawled: 2, finished_at: "2025-03-04T09:05:00Z" },
        profile: { brand_name: "Acme", industry: "Coffee", tone: "warm, witty", key_messages: [], keywords: [] },
      }),
    ];
    let frame = 0;
    const user = start({ brands: [brand({ status: "scraping" })], details: { 1: () => frames[frame] } });
    await elapse(0);
    await user.click(screen.getByRole("button", { name: "Acme" }));
    await elapse(0);
    expect(screen.getByRole("heading", { name: "Agent is crawling acme.test…" })).toBeInTheDocument();
    expect(screen.getByText("1 / 8 pages crawled")).toBeInTheDocument();
    expect(screen.queryByRole("tablist")).not.toBeInTheDocument();
    // Each new detail text is announced once, not again while it stays the same.
    expect(screen.getAllByText("Fetching pages")).toHaveLength(1);
    frame = 1;
    await elapse(1500);
    expect(screen.getByText("2 / 8 pages crawled")).toBeInTheDocument();
    expect(screen.getAllByText("Fetching pages")).toHaveLength(1);
    expect(screen.getByText("HOME")).toBeInTheDocument();
    expect(screen.getByLabelText("Failed")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Continue in background" }));
    expect(screen.getByText("Agent crawling acme.test — 2/8 pages")).toBeInTheDocument();
    frame = 2;
    await elapse(1500);
    expect(screen.getByText("AI is writing the brand profile…")).toBeInTheDocument();
    expect(screen.getAllByText("Writing the profile")).toHaveLength(1);
    await user.click(screen.getByRole("button", { name: "View progress →" }));
    expect(screen.getByRole("heading", { name: "AI is learning your brand…" })).toBeInTheDocument();
    expect(screen.getByText("Read 120 words across 2 pages — writing the brand profile & content pillars.")).toBeInTheDocument();
    expect(screen.getByRole("progressbar", { name: "Crawl progress" })).toHaveAttribute("aria-valuenow", "100");
    frame = 3;
    await elapse(1500);
    expect(screen.getByRole("tablist", { name: "Brand sections" })).toBeInTheDocument();
    expect(screen.getAllByText("Writing the profile")).toHaveLength(1);
    expect(screen.getByText(/^Last scanned /)).toBeInTheDocument();
    expect(screen.getByText("warm")).toBeInTheDocument();
    const count = sent("GET", /\/brands\/1$/).length;
    await elapse(15_000);
    expect(sent("GET", /\/brands\/1$/)).toHaveLength(count);
    // The list was told to reload when the crawl ended.
    expect(sent("GET", /\/brands$/).length).toBeGreaterThan(1);
  });

  it("previews the domain once typing pauses, and none for a single word", async () => {
    const user = start({ brands: [brand({})] });
    await elapse(0);
    await user.click(screen.getByRole("button", { name: "Add brand" }));
    const input = screen.getByLabelText("Website URL");
    const preview = () => screen.getByRole("dialog").querySelector("[data-domain]");
    await user.type(input, "https://acme.test/shop");
    expect(preview()).toHaveAttribute("data-domain", "");
    await elapse(250);
    expect(preview()).toHaveAttribute("data-domain", "acme.test");
    await user.clear(input);
    await user.type(input, "acme");
    await elapse(250);
    expect(preview()).toHaveAttribute("data-domain", "");
  });
});

describe("adding a brand", () => {
  it("sends the trimmed address with the chosen budget, shows refusals, then opens the new brand", async () => {
    let answer: Answer = { status: 422, data: { detail: "That address can't be reached." } };
    const user = start({
      brands: [brand({})],
      details: { 42: () => detailOf(brand({ id: 42, name: "New Co", status: "scraping" }), { scrape: { max_pages: 0, pages: [] } }) },
      extra: (req) => (req.method === "POST" && req.url === "/workspaces/7/brands" ? answer : undefined),
    });
    await user.click(await screen.findByRole("button", { name: "Add brand" }));
    const dialog = screen.getByRole("dialog", { name: "Add a brand" });
    const input = within(dialog).getByLabelText("Website URL");
    await waitFor(() => expect(input).toHaveFocus());
    const add = within(dialog).getByRole("button", { name: "Add & analyze" });
    expect(add).toBeDisabled();
    await user.type(input, "  HTTPS://New.Example.com/about  ");
    await waitFor(() => expect(dialog.querySelector("[data-domain]")).toHaveAttribute("data-domain", "new.example.com"));
    await user.click(within(dialog).getByLabelText("All"));
    await user.click(add);
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("That address can't be reached.");
    expect(body(sent("POST", /\/brands$/)[0])).toEqual({ url: "HTTPS://New.Example.com/about", max_pages: 0 });

    answer = { status: 500 };
    await user.click(add);
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("Could not add brand. Check the URL and AI key.");

    answer = { status: 200, data: { brand: { id: 42 } } };
    await user.click(add);
    expect(await screen.findByRole("heading", { name: "New Co" })).toBeInTheDocument();
    expect(screen.queryByRole("dialog", { name: "Add a brand" })).not.toBeInTheDocument();
    // No budget: the progress counts pages without a total and sits at 8 %.
    expect(screen.getByText("0 pages crawled")).toBeInTheDocument();
    expect(screen.getByRole("progressbar", { name: "Crawl progress" })).toHaveAttribute("aria-valuenow", "8");
  });
});

describe("brand page", () => {
  it("shows the placeholder, with Retry, when the brand cannot be loaded", async () => {
    const user = start({ brands: [brand({})], details: {} });
    await user.click(await screen.findByRole("button", { name: "Acme" }));
    expect(await screen.findByText("Could not load brand.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Retry" })).toBeInTheDocument();
  });

  it("offers Retry on an error banner, re-scanning with the chosen budget", async () => {
    const failedBrand = brand({ status: "error", status_detail: "The site refused the crawler." });
    const user = start({
      brands: [failedBrand],
      details: { 1: () => detailOf(failedBrand) },
      extra: (req) => (req.url.endsWith("/rescan") ? { status: 409, data: { detail: "A scan is already running." } } : undefined),
    });
    await user.click(await screen.findByRole("button", { name: "Acme" }));
    const banner = (await screen.findAllByRole("alert")).find((a) => a.textContent?.includes("refused"))!;
    await user.selectOptions(screen.getByRole("combobox", { name: "Pages to crawl on re-scan" }), "All pages");
    await user.click(within(banner).getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("A scan is already running.")).toBeInTheDocument();
    expect(body(sent("POST", /\/rescan$/)[0])).toEqual({ max_pages: 0 });
  });

  it("deletes after confirmation and returns to the list; a refusal stays on the page", async () => {
    let refuse = true;
    const user = start({
      brands: [brand({})],
      details: { 1: () => detailOf(brand({})) },
      extra: (req) => (req.method === "DELETE" ? (refuse ? { status: 403, data: { detail: "Only managers can delete brands." } } : { status: 204 }) : undefined),
    });
    await user.click(await screen.findByRole("button", { name: "Acme" }));
    await user.click(await screen.findByRole("button", { name: "Delete brand" }));
    const dialog = screen.getByRole("dialog", { name: "Delete Acme?" });
    await user.click(within(dialog).getByRole("button", { name: "Delete brand" }));
    expect(await screen.findByText("Only managers can delete brands.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Acme" })).toBeInTheDocument();
    refuse = false;
    await user.click(screen.getByRole("button", { name: "Delete brand" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete brand" }));
    expect(await screen.findByRole("list", { name: "Brands" })).toBeInTheDocument();
  });

  it("reports the service's reason when the PDF cannot be made", async () => {
    const user = start({
      brands: [brand({})],
      details: { 1: () => detailOf(brand({})) },
      extra: (req) =>
        req.url.includes("/report.pdf")
          ? { status: 422, data: new Blob([JSON.stringify({ detail: "No posts in the last 30 days." })], { type: "application/json" }) }
          : undefined,
    });
    await user.click(await screen.findByRole("button", { name: "Acme" }));
    await user.click(await screen.findByRole("button", { name: "Report" }));
    expect(await screen.findByText("No posts in the last 30 days.")).toBeInTheDocument();
    expect(sent("GET", /report\.pdf/)[0].url).toBe("/workspaces/7/brands/1/report.pdf?days=30");
  });

  it("saves the e-mail schedule with exactly the listed recipients", async () => {
    const user = start({
      brands: [brand({})],
      details: { 1: () => detailOf(brand({})) },
      extra: (req) => {
        if (req.url.endsWith("/report-schedule") && req.method === "GET")
          return { status: 200, data: { enabled: false, frequency: "monthly", recipients: ["old@acme.test"] } };
        if (req.url.endsWith("/report-schedule") && req.method === "PUT") return { status: 200, data: {} };
        return undefined;
      },
    });
    await user.click(await screen.findByRole("button", { name: "Acme" }));
    await user.click(await screen.findByRole("button", { name: "Auto-email report" }));
    const panel = screen.getByRole("dialog", { name: "Auto-email report" });
    const field = within(panel).getByLabelText("Recipients");
    await waitFor(() => expect(field).toHaveValue("old@acme.test"));
    expect(within(panel).getByLabelText("Month")).toBeChecked();
    await user.clear(field);
    await user.type(field, " a@acme.test ,, b@acme.test , ");
    await user.click(within(panel).getByLabelText("Enabled"));
    await user.click(within(panel).getByRole("button", { name: "Save schedule" }));
    expect(await screen.findByText("Scheduled — the report will be emailed automatically.")).toBeInTheDocument();
    expect(body(sent("PUT", /report-schedule$/)[0])).toEqual({ enabled: true, frequency: "monthly", recipients: ["a@acme.test", "b@acme.test"] });
    expect(screen.queryByRole("dialog", { name: "Auto-email report" })).not.toBeInTheDocument();
  });
});

describe("brand voice and settings", () => {
  async function openTab(user: ReturnType<typeof userEvent.setup>, tab?: string) {
    await user.click(await screen.findByRole("button", { name: "Acme" }));
    await screen.findByRole("tablist");
    if (tab) await user.click(screen.getByRole("tab", { name: tab }));
  }

  it("enables Save voice only for a real change and says when the voice is cleared", async () => {
    let saved = "Warm and short.";
    const user = start({
      brands: [brand({})],
      details: { 1: () => detailOf(brand({}), { profile: { voice_instructions: saved } }) },
      extra: (req) => {
        if (req.method !== "PATCH") return undefined;
        saved = body(req).voice_instructions;
        return { status: 200, data: detailOf(brand({}), { profile: { voice_instructions: saved } }) };
      },
    });
    await openTab(user);
    const area = screen.getByRole("textbox", { name: "Brand voice" });
    const save = screen.getByRole("button", { name: "Save voice" });
    await user.type(area, "   ");
    expect(save).toBeDisabled();
    expect(screen.getByText("18/2000")).toBeInTheDocument();
    await user.clear(area);
    await user.click(save);
    expect(await screen.findByText("Brand voice cleared.")).toBeInTheDocument();
    expect(body(sent("PATCH", /brands\/1$/)[0])).toEqual({ voice_instructions: "" });
  });

  it.each([
    [1, "Analyzed 1 published post — review and Save."],
    [0, "Analyzed 0 published posts — review and Save."],
  ])("puts the suggestion from %i posts in the editor without saving", async (analyzed, text) => {
    const user = start({
      brands: [brand({})],
      details: { 1: () => detailOf(brand({})) },
      extra: (req) => (req.url === "/ai/analyze-voice" ? { status: 200, data: { suggestion: "Playful.", analyzed } } : undefined),
    });
    await openTab(user);
    await user.click(screen.getByRole("button", { name: "Analyze my posts" }));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "Brand voice" })).toHaveValue("Playful.");
    expect(body(sent("POST", /analyze-voice/)[0])).toEqual({ workspace_id: 7, brand_id: 1 });
    expect(sent("PATCH", /./)).toHaveLength(0);
  });

  it("accepts only six hex digits and saves a preset at once", async () => {
    const user = start({
      brands: [brand({ accent_color: "#3b82f6" })],
      details: { 1: () => detailOf(brand({ accent_color: "#3b82f6" })) },
      extra: (req) =>
        req.method === "PATCH" ? { status: 200, data: detailOf(brand({ accent_color: body(req).accent_color })) } : undefined,
    });
    await openTab(user, "Settings");
    const hex = screen.getByRole("textbox", { name: "Hex code" });
    expect(hex).toHaveValue("3b82f6");
    await user.clear(hex);
    await user.type(hex, "12zz#ab");
    expect(hex).toHaveValue("12ab");
    expect(screen.getByText("Enter a 6-digit hex code, e.g. 6366f1")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Apply" })).toBeDisabled();
    await user.type(hex, "{Enter}");
    expect(sent("PATCH", /./)).toHaveLength(0);
    await user.click(screen.getByRole("button", { name: "#f97316" }));
    expect(await screen.findByText("Brand color updated.")).toBeInTheDocument();
    expect(body(sent("PATCH", /brands\/1$/)[0])).toEqual({ accent_color: "#f97316" });
    expect(screen.getByTestId("current-color")).toHaveTextContent("#F97316");
  });

  it("saves the UTM template as one object", async () => {
    const user = start({
      brands: [brand({})],
      details: { 1: () => detailOf(brand({ utm: { on: false, source: "news", medium: "", campaign: "" } })) },
      extra: (req) => (req.method === "PATCH" ? { status: 200, data: detailOf(brand({ utm: body(req).utm })) } : undefined),
    });
    await openTab(user, "Settings");
    expect(screen.getByLabelText("utm_source")).toHaveValue("news");
    await user.click(screen.getByRole("switch", { name: "Toggle UTM tracking" }));
    await user.type(screen.getByLabelText("utm_medium"), "social");
    await user.click(screen.getByRole("button", { name: "Save template" }));
    expect(await screen.findByText("UTM template saved.")).toBeInTheDocument();
    expect(body(sent("PATCH", /brands\/1$/)[0])).toEqual({ utm: { on: true, source: "news", medium: "social", campaign: "" } });
  });
});
