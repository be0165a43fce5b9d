import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ToastHost } from "../components/ToastHost";
import { clearComposerGuard, mayLeaveComposer } from "../foundation/shell/composerGuard";
import type { SectionProps } from "../foundation/shell/sections";
import { fakeService, type Seen } from "../test/fakeService";
import Composer from "./Composer";
import type { ComposerAccount, ComposerBrand, ComposerState, Post } from "./Composer/model";
import { runSend, VIEW_SWITCH_MS, type SendEnv } from "./Composer/send";
import { initialState } from "./Composer/model";
import { variant } from "./Composer/fixtures";

vi.mock("canvas-confetti", () => ({ default: vi.fn() }));

// Each test drives the whole wizard through a few dozen user events, which takes seconds in a
// simulated page on a busy two-core machine.
vi.setConfig({ testTimeout: 30_000 });

type Answer = { status: number; data?: unknown } | undefined;

interface World {
  brands?: ComposerBrand[];
  accounts?: ComposerAccount[];
  settings?: Record<string, unknown>;
  extra?: (req: Seen) => Answer;
}

let service: ReturnType<typeof fakeService>;

const acme: ComposerBrand = { id: 1, name: "Acme" };
const beanery: ComposerBrand = { id: 2, name: "Beanery" };
const cider: ComposerBrand = { id: 3, name: "Cider Co" };
const acct = (platform: string, brand_id: number | null, over: Partial<ComposerAccount> = {}): ComposerAccount => ({
  platform,
  brand_id,
  status: "connected",
  ...over,
});

function start(world: World, props: Partial<SectionProps> = {}) {
  service = fakeService((req) => {
    const extra = world.extra?.(req);
    if (extra) return extra;
    if (req.method !== "GET") return undefined;
    if (req.url === "/workspaces/7/brands") return { status: 200, data: world.brands ?? [] };
    if (req.url === "/workspaces/7/accounts") return { status: 200, data: world.accounts ?? [] };
    if (req.url === "/workspaces/7/settings") return { status: 200, data: world.settings ?? {} };
    if (req.url === "/workspaces/7/categories" || req.url === "/workspaces/7/campaigns") return { status: 200, data: [] };
    return undefined;
  });
  const section: SectionProps = {
    workspaceId: 7,
    workspace: null,
    role: "owner",
    go: vi.fn(),
    editPost: null,
    prefill: null,
    openInComposer: vi.fn(),
    composeWith: vi.fn(),
    prefillTaken: vi.fn(),
    composerDone: vi.fn(),
    ...props,
  };
  // Under fake timers the user's pauses between events move the fake clock.
  const user = userEvent.setup(vi.isFakeTimers() ? { advanceTimers: vi.advanceTimersByTime } : {});
  const view = render(
    <>
      <ToastHost />
      <Composer {...section} />
    </>,
  );
  return { user, section, view };
}

const sent = (method: string, pattern: RegExp) => service.seen.filter((r) => r.method === method && pattern.test(r.url));
const body = <T,>(req: Seen | undefined): T => (typeof req?.data === "string" ? JSON.parse(req.data) : req?.data) as T;
const platforms = () => screen.getByRole("group", { name: "Platforms" });
const network = (name: string) => within(platforms()).getByRole("button", { name });
const captionBox = () => screen.getByRole("textbox", { name: /Caption|Editing/ });

async function write(user: ReturnType<typeof userEvent.setup>, text: string) {
  await user.click(screen.getByRole("button", { name: "Next: Compose →" }));
  await user.click(captionBox());
  await user.paste(text);
}

afterEach(() => {
  service?.restore();
  clearComposerGuard();
  vi.unstubAllGlobals();
});

describe("channels", () => {
  it("starts with the first brand and all its connected networks, and adds another brand's", async () => {
    const { user } = start({
      brands: [acme, beanery, cider],
      accounts: [acct("mastodon", 1), acct("bluesky", 1), acct("x", 2), acct("linkedin", 1, { publishable: false }), acct("threads", 3, { status: "expired" })],
    });
    await waitFor(() => expect(network("Mastodon")).toHaveAttribute("aria-pressed", "true"));
    expect(network("Bluesky")).toHaveAttribute("aria-pressed", "true");
    expect(network("X")).toBeDisabled();
    expect(network("X")).toHaveAttribute("title", "Not connected — add it under Brands → Accounts");
    expect(screen.getByText("2 selected")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Acme" }));
    const menu = screen.getByRole("group", { name: "Brands" });
    await user.click(within(menu).getByRole("button", { name: /Cider Co/ }));
    expect(await screen.findByText("No social account connected for Cider Co yet — connect one in Brands → Accounts.")).toBeInTheDocument();
    await user.click(within(menu).getByRole("button", { name: /Beanery/ }));
    expect(within(menu).getByText("2 selected")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("group", { name: "Brands" })).toBeNull();
    expect(screen.getByRole("button", { name: /^All brands/ })).toBeInTheDocument();
    expect(network("X")).toHaveAttribute("aria-pressed", "true");

    // The routing table switches one network off for one brand only.
    await user.click(screen.getByRole("button", { name: "Posting to Mastodon — click to skip it for Acme" }));
    expect(screen.getByRole("button", { name: "Mastodon skipped for Acme — click to include" })).toHaveAttribute("aria-pressed", "false");

    // The last selected network cannot be removed.
    await user.click(network("Mastodon"));
    await user.click(network("Bluesky"));
    await user.click(network("X"));
    expect(network("X")).toHaveAttribute("aria-pressed", "true");
  });

  it("offers Retry when the accounts cannot be loaded", async () => {
    let fail = true;
    const { user } = start({
      brands: [acme],
      extra: (req) => (req.url === "/workspaces/7/accounts" && fail ? { status: 500, data: {} } : undefined),
      accounts: [acct("mastodon", 1)],
    });
    expect(await screen.findByText("Couldn't load your connected accounts.")).toBeInTheDocument();
    fail = false;
    await user.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(network("Mastodon")).toHaveAttribute("aria-pressed", "true"));
  });
});

describe("writing", () => {
  it("sends a caption exactly at the limit and blocks one character more", async () => {
    const { user } = start({ brands: [acme], accounts: [acct("x", 1), acct("linkedin", 1)], settings: { default_posting_action: "now" } });
    await waitFor(() => expect(network("LinkedIn")).toHaveAttribute("aria-pressed", "true"));
    await write(user, "a".repeat(280));
    expect(screen.getByTestId("caption-counter")).toHaveTextContent(/^0$/);
    // The LinkedIn tab measures against LinkedIn's own limit.
    await user.click(screen.getByRole("tab", { name: /LinkedIn/ }));
    expect(screen.getByTestId("caption-counter")).toHaveTextContent("2,720");
    await user.click(screen.getByRole("tab", { name: "All" }));
    await user.click(screen.getByRole("button", { name: "Next: Publish →" }));
    expect(screen.getByRole("button", { name: "Publish now" })).toBeEnabled();
    await user.click(screen.getByRole("button", { name: "2. Compose" }));
    await user.click(captionBox());
    await user.keyboard("b");
    expect(screen.getByTestId("caption-counter")).toHaveTextContent("-1");
    await user.click(screen.getByRole("button", { name: "3. Publish" }));
    expect(screen.getByRole("button", { name: "Publish now" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Approval" })).toBeDisabled();
  });

  it("keeps a network's own caption apart and resets it to the shared one", async () => {
    const { user } = start({ brands: [acme], accounts: [acct("x", 1), acct("mastodon", 1)] });
    await waitFor(() => expect(network("Mastodon")).toHaveAttribute("aria-pressed", "true"));
    await write(user, "Shared words");
    await user.click(screen.getByRole("tab", { name: /Mastodon/ }));
    expect(captionBox()).toHaveValue("Shared words");
    await user.type(captionBox(), " for the fediverse");
    expect(screen.getByText("Editing Mastodon only.")).toBeInTheDocument();
    expect(screen.getByLabelText("Customised")).toBeInTheDocument();
    await user.click(screen.getByRole("tab", { name: "All" }));
    expect(captionBox()).toHaveValue("Shared words");
    await user.click(screen.getByRole("tab", { name: /Mastodon/ }));
    await user.click(screen.getByRole("button", { name: "Reset to shared" }));
    expect(captionBox()).toHaveValue("Shared words");
    expect(screen.queryByLabelText("Customised")).toBeNull();
  });

  it("warns about networks that need media and sends the user back to add it", async () => {
    const { user } = start({ brands: [acme], accounts: [acct("instagram", 1), acct("x", 1)] });
    await waitFor(() => expect(network("Instagram")).toHaveAttribute("aria-pressed", "true"));
    await write(user, "Look at this");
    await user.click(screen.getByRole("button", { name: "Next: Publish →" }));
    expect(screen.getByText("Instagram needs media — this will fail without it.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Add media" }));
    // Back on the compose step with the media picker open.
    const picker = await screen.findByRole("dialog", { name: "Add media" });
    expect(await within(picker).findByText("No uploads yet")).toBeInTheDocument();
    await user.click(within(picker).getByRole("button", { name: "Close" }));
    await user.type(screen.getByPlaceholderText("https://… image or video address"), "https://cdn.test/p.png{Enter}");
    expect(screen.getAllByRole("img", { name: "Image 1" }).length).toBeGreaterThan(0);
    await user.click(screen.getByRole("button", { name: "Next: Publish →" }));
    expect(screen.queryByText(/needs media/)).toBeNull();
  });
});

describe("sending", () => {
  // The composer switches to the target list a moment after reporting; the clock moves only
  // when a test moves it.
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const switchesTo = async (section: SectionProps, view: string) => {
    expect(section.go).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(VIEW_SWITCH_MS));
    expect(section.go).toHaveBeenCalledWith(view);
  };

  it("schedules in the workspace zone, reports it and opens the scheduled list", async () => {
    const { user, section } = start({
      brands: [acme],
      accounts: [acct("mastodon", 1)],
      settings: { timezone: "Asia/Kolkata", default_posting_action: "custom" },
      extra: (req) => (req.method === "POST" && req.url === "/workspaces/7/posts" ? { status: 201, data: { id: 50 } } : undefined),
    });
    await waitFor(() => expect(network("Mastodon")).toHaveAttribute("aria-pressed", "true"));
    await write(user, "Launch day https://shop.test/");
    await user.click(screen.getByRole("button", { name: "Next: Publish →" }));
    // The workspace's default posting action is not "now", so the time tile is chosen.
    expect(screen.getByRole("radio", { name: /Schedule/ })).toHaveAttribute("aria-checked", "true");
    expect(screen.getByText(/Times are in Kolkata \(GMT\+5:30\) — your workspace timezone/)).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("Date and time"), { target: { value: "2031-05-01T09:00" } });
    await user.click(screen.getByRole("button", { name: "Schedule post" }));
    expect(await screen.findByText("🗓️ Scheduled 1 post.")).toBeInTheDocument();
    const post = body<Post>(sent("POST", /^\/workspaces\/7\/posts$/)[0]);
    expect(post).toMatchObject({ brand_id: 1, source: "manual", scheduled_at: "2031-05-01T03:30:00.000Z", concept: "Launch day https://shop.test/" });
    expect(post).not.toHaveProperty("status");
    expect(post.variants).toHaveLength(1);
    await switchesTo(section, "scheduled");
    expect(screen.getByRole("button", { name: "Start a new post" })).toBeInTheDocument();
    // A finished post is not an unfinished one.
    expect(await mayLeaveComposer()).toBe(true);
  });

  it("shows the service's reason when every create is refused", async () => {
    const { user, section } = start({
      brands: [acme],
      accounts: [acct("mastodon", 1)],
      settings: { default_posting_action: "now" },
      extra: (req) =>
        req.method === "POST" && req.url === "/workspaces/7/posts"
          ? { status: 403, data: { detail: "Contributors can save drafts or send posts for approval." } }
          : undefined,
    });
    await waitFor(() => expect(network("Mastodon")).toHaveAttribute("aria-pressed", "true"));
    await write(user, "Hello");
    await user.click(screen.getByRole("button", { name: "Next: Publish →" }));
    await user.click(screen.getByRole("radio", { name: /Queue/ }));
    // No slots come back from the service, so nothing can be queued.
    expect(await screen.findByText("No posting slots enabled — set them in Settings → Posting Schedule.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Add to Queue" }));
    // Refused inline and as a notice.
    await waitFor(() => expect(screen.getAllByText("No posting slots enabled — set them in Settings → Posting Schedule.")).toHaveLength(2));
    await user.click(screen.getByRole("switch", { name: "Save as draft" }));
    await user.click(screen.getByRole("button", { name: "Save draft" }));
    expect(await screen.findByTestId("composer-result")).toHaveTextContent("⚠️ Contributors can save drafts or send posts for approval.");
    expect(section.go).not.toHaveBeenCalled();
  });

  it("queues one post per brand into the next slots, the last slot taking the rest", async () => {
    const { user, section } = start({
      brands: [acme, beanery],
      accounts: [acct("mastodon", 1), acct("mastodon", 2)],
      extra: (req) => {
        if (req.url === "/workspaces/7/settings/next-slots")
          return { status: 200, data: { configured: true, slots: [{ label: "Mon 9:00 AM", utc_iso: "2031-01-06T09:00:00Z" }] } };
        if (req.method === "POST" && req.url === "/workspaces/7/posts") return { status: 201, data: { id: 1 } };
        return undefined;
      },
    });
    await waitFor(() => expect(network("Mastodon")).toHaveAttribute("aria-pressed", "true"));
    await user.click(screen.getByRole("button", { name: "Acme" }));
    await user.click(within(screen.getByRole("group", { name: "Brands" })).getByRole("button", { name: "All brands 2" }));
    await write(user, "Weekly roundup");
    await user.click(screen.getByRole("button", { name: "Next: Publish →" }));
    await user.click(screen.getByRole("radio", { name: /Queue/ }));
    expect(await screen.findByText("Goes out in your next posting slot:")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Add to Queue" }));
    expect(await screen.findByText("🗓️ Added 2 posts to the queue.")).toBeInTheDocument();
    expect(screen.getByText("Queued — first goes out Mon 9:00 AM.")).toBeInTheDocument();
    const posts = sent("POST", /\/posts$/).map((r) => body<Post>(r));
    expect(posts.map((p) => [p.brand_id, p.scheduled_at])).toEqual([
      [1, "2031-01-06T09:00:00Z"],
      [2, "2031-01-06T09:00:00Z"],
    ]);
    await switchesTo(section, "scheduled");
  });

  it("runs the pre-publish check, lets the AI shorten long captions and publishes the batch", async () => {
    const { user, section } = start({
      brands: [acme, beanery],
      accounts: [acct("x", 1), acct("x", 2)],
      settings: { default_posting_action: "now" },
      extra: (req) => {
        if (req.url === "/workspaces/7/posts/preflight")
          return {
            status: 200,
            data: {
              issues: [
                { severity: "error", message: "Too long for X", brand_id: 2, brand_name: "Beanery", platform: "x", code: "too_long", autofixable: true },
                { severity: "odd", message: "Consider an image", brand_id: 1, brand_name: "Acme", platform: "x", code: "media", autofixable: true },
              ],
              counts: { error: 1 },
            },
          };
        if (req.url === "/workspaces/7/posts/autofix-caption") return { status: 200, data: { caption: "Short" } };
        if (req.url === "/workspaces/7/posts/publish-batch")
          return {
            status: 200,
            data: { results: [{ post_id: 1, published: true, failed_platforms: ["x"] }, { post_id: 2, published: true }] },
          };
        return undefined;
      },
    });
    await waitFor(() => expect(network("X")).toHaveAttribute("aria-pressed", "true"));
    await user.click(screen.getByRole("button", { name: "Acme" }));
    await user.click(within(screen.getByRole("group", { name: "Brands" })).getByRole("button", { name: /Beanery/ }));
    await write(user, "A caption");
    await user.click(screen.getByRole("button", { name: "Next: Publish →" }));
    await user.click(screen.getByRole("button", { name: "Publish now" }));
    const dialog = await screen.findByRole("dialog", { name: "Pre-publish check" });
    expect(within(dialog).getByText("Some posts will fail as-is — fix them or continue anyway.")).toBeInTheDocument();
    expect(within(dialog).getByText("Beanery · x")).toBeInTheDocument();
    expect(within(dialog).getAllByText("auto-fixable")).toHaveLength(2);
    // An unknown severity is shown as information.
    expect(within(dialog).getAllByRole("img", { name: "Info" })).toHaveLength(1);
    await user.click(within(dialog).getByRole("button", { name: "Fix with AI & publish" }));
    await screen.findByText("Published to 2/2 brands · failed on x");
    expect(sent("POST", /autofix-caption/)).toHaveLength(1);
    const batch = body<{ posts: Post[]; publish: boolean }>(sent("POST", /publish-batch/)[0]);
    expect(batch.publish).toBe(true);
    expect(batch.posts.map((p) => [p.brand_id, p.variants[0].caption])).toEqual([
      [1, "A caption"],
      [2, "Short"],
    ]);
    expect(screen.getByTestId("composer-result")).toHaveTextContent("⚠️ Published to 2/2 brands. — but failed on x. Open Published and hit Retry.");
    await switchesTo(section, "published");
  });

  it("asks for every tailored version to be approved before sending for approval", async () => {
    const { user, section } = start({
      brands: [acme],
      accounts: [acct("x", 1), acct("mastodon", 1)],
      extra: (req) => (req.method === "POST" && req.url === "/workspaces/7/posts" ? { status: 201, data: { id: 9 } } : undefined),
    });
    await waitFor(() => expect(network("Mastodon")).toHaveAttribute("aria-pressed", "true"));
    await write(user, "Shared");
    await user.click(screen.getByRole("radio", { name: /Tailored per network/ }));
    await user.click(screen.getByRole("tab", { name: /Mastodon/ }));
    await user.type(captionBox(), " toot");
    await user.type(screen.getByLabelText("Mastodon hashtags"), "#fedi social");
    await user.click(screen.getByRole("button", { name: "Next: Publish →" }));
    await user.click(screen.getByRole("button", { name: "Approval" }));
    const dialog = await screen.findByRole("dialog", { name: "Review before publishing" });
    expect(within(dialog).getByText("2 still to review")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Confirm & continue" })).toBeDisabled();
    expect(sent("POST", /\/posts$/)).toHaveLength(0);
    await user.click(within(dialog).getByRole("button", { name: "Approve all" }));
    expect(within(dialog).getByText("All versions approved.")).toBeInTheDocument();
    await user.click(within(dialog).getByRole("button", { name: "Confirm & continue" }));
    expect(await screen.findByText("🗳️ Submitted 1 post for approval.")).toBeInTheDocument();
    const post = body<Post>(sent("POST", /\/posts$/)[0]);
    expect(post.status).toBe("pending_approval");
    expect(post.variants.map((v) => [v.platform, v.caption, v.hashtags])).toEqual([
      ["x", "Shared", []],
      ["mastodon", "Shared toot", ["fedi", "social"]],
    ]);
    await switchesTo(section, "approvals");
  });
});

describe("schedule time check", () => {
  const now = Date.parse("2030-06-01T12:00:40Z");
  const envFor = (scheduleAt: string) => {
    let s: ComposerState = { ...initialState(), caption: "Hi", networks: ["x"], timing: "time", scheduleAt };
    const env: SendEnv = {
      workspaceId: 7,
      zone: "UTC",
      accounts: [acct("x", null)],
      now: () => now,
      get: () => s,
      patch: (p) => void (s = { ...s, ...p }),
      openReview: vi.fn(),
      openPrepublish: vi.fn(),
      navigate: vi.fn(),
      finish: vi.fn(),
      celebrate: vi.fn(),
      later: vi.fn(),
    };
    return env;
  };

  it.each([
    ["2030-06-01T12:00", 1],
    ["2030-06-01T11:58", 0],
  ])("a time of %s is sent %i time(s)", async (at, times) => {
    render(<ToastHost />);
    service = fakeService((req) => (req.method === "POST" ? { status: 201, data: { id: 1 } } : undefined));
    await act(() => runSend(envFor(at), "main"));
    expect(sent("POST", /\/posts$/)).toHaveLength(times);
    if (!times) expect(screen.getByText("That schedule time is in the past. Pick a future date and time.")).toBeInTheDocument();
  });
});

describe("unfinished writing", () => {
  it("offers a draft on the way out and saves it", async () => {
    const { user } = start({
      brands: [acme],
      accounts: [acct("x", 1)],
      extra: (req) => (req.method === "POST" && req.url === "/workspaces/7/posts" ? { status: 201, data: { id: 3 } } : undefined),
    });
    await waitFor(() => expect(network("X")).toHaveAttribute("aria-pressed", "true"));
    expect(await mayLeaveComposer()).toBe(true);
    await write(user, "  Half a thought  ");
    const leaving = mayLeaveComposer();
    await user.click(await screen.findByRole("button", { name: "Save draft" }));
    expect(await leaving).toBe(true);
    expect(body<Post>(sent("POST", /\/posts$/)[0])).toMatchObject({ concept: "Half a thought", status: "draft", brand_id: 1 });
  });

  it("sends exactly one keep-alive draft when the page goes away", async () => {
    const fetch = vi.fn(() => Promise.resolve(new Response("{}")));
    vi.stubGlobal("fetch", fetch);
    localStorage.setItem("token", "tok");
    const { user } = start({ brands: [acme], accounts: [acct("x", 1)] });
    await waitFor(() => expect(network("X")).toHaveAttribute("aria-pressed", "true"));
    window.dispatchEvent(new Event("pagehide"));
    expect(fetch).not.toHaveBeenCalled();
    await write(user, "Draft me");
    const unload = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(unload);
    expect(unload.defaultPrevented).toBe(true);
    window.dispatchEvent(new Event("pagehide"));
    window.dispatchEvent(new Event("pagehide"));
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/workspaces\/7\/posts$/);
    expect(init).toMatchObject({ method: "POST", keepalive: true });
    expect(init.headers).toMatchObject({ "Content-Type": "application/json", Authorization: "Bearer tok" });
    expect(JSON.parse(String(init.body))).toMatchObject({ concept: "Draft me", status: "draft", brand_id: 1 });
    expect(await mayLeaveComposer()).toBe(true);
  });
});

describe("editing", () => {
  const post: Post = {
    id: 12,
    status: "scheduled",
    concept: "Old",
    source: "manual",
    brand_id: 1,
    scheduled_at: "2031-01-01T10:00:00Z",
    variants: ["x", "mastodon"].map((platform, i) => variant({ id: i + 1, platform, caption: "Old words", hashtags: ["a"] })),
  };

  it("saves with PUT, publishes, names the networks that failed, and ignores a prefill", async () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    const { user, section } = start(
      {
        brands: [acme],
        accounts: [acct("x", 1)],
        settings: { timezone: "Europe/Berlin" },
        extra: (req) => {
          if (req.method === "PUT") return { status: 200, data: { ...post } };
          if (req.url === "/workspaces/7/posts/12/publish")
            return { status: 200, data: { result: { calls: [{ x: { ok: true } }, { mastodon: { ok: false } }], failed: 1 } } };
          return undefined;
        },
      },
      { editPost: post, prefill: "From the copilot" },
    );
    await user.click(await screen.findByRole("button", { name: "3. Publish" }));
    expect(screen.getByLabelText("Date and time")).toHaveValue("2031-01-01T11:00");
    expect(section.prefillTaken).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "2. Compose" }));
    expect(captionBox()).toHaveValue("Old words");
    await user.click(screen.getByRole("button", { name: "3. Publish" }));
    await user.click(screen.getByRole("radio", { name: /Post now/ }));
    await user.click(screen.getByRole("button", { name: "Publish now" }));
    expect(await screen.findByText("Published — but failed on mastodon. Open Published and hit Retry.")).toBeInTheDocument();
    const put = sent("PUT", /\/posts\/12$/)[0];
    const saved = body<Post>(put);
    expect(saved).not.toHaveProperty("id");
    expect(saved).not.toHaveProperty("scheduled_at");
    expect(saved).toMatchObject({ brand_id: 1, concept: "Old words" });
    expect(saved.variants.map((v) => v.platform)).toEqual(["x", "mastodon"]);
    expect(section.composerDone).toHaveBeenCalled();
    // An edited post is never rescued as a new draft.
    window.dispatchEvent(new Event("pagehide"));
    expect(fetch).not.toHaveBeenCalled();
  });

  it("asks before discarding changes", async () => {
    const { user, section } = start({ brands: [acme], accounts: [acct("x", 1)] }, { editPost: post });
    await user.click(await screen.findByRole("button", { name: "Cancel" }));
    await user.click(await screen.findByRole("button", { name: "No, keep editing" }));
    expect(section.composerDone).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await user.click(await screen.findByRole("button", { name: "Yes, discard" }));
    expect(section.composerDone).toHaveBeenCalled();
  });
});

describe("hand-off", () => {
  it("takes a prefill as the shared caption and reports it taken", async () => {
    const { section } = start({ brands: [acme], accounts: [acct("x", 1)] }, { prefill: "Holiday greetings" });
    await waitFor(() => expect(section.prefillTaken).toHaveBeenCalled());
    expect(screen.getByText("Holiday greetings")).toBeInTheDocument();
  });
});
