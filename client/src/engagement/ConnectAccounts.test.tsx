import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ToastHost } from "../components/ToastHost";
import { fakeService, type Seen } from "../test/fakeService";
import type { SocialAccount } from "./ConnectAccounts/api";
import { summaryLines } from "./ConnectAccounts/DisconnectDialog";
import { ConnectAccounts } from "./ConnectAccounts";

vi.mock("canvas-confetti", () => ({ default: vi.fn() }));

type Answer = { status: number; data?: unknown } | undefined;

interface World {
  role: string;
  accounts: SocialAccount[];
  brands: Array<{ id: number; name: string }>;
  extra?: (req: Seen) => Answer;
}

let service: ReturnType<typeof fakeService>;

function acct(over: Partial<SocialAccount>): SocialAccount {
  return { id: 1, platform: "mastodon", handle: "ada", status: "connected", brand_id: null, ...over };
}

function start(world: World, props: Partial<Parameters<typeof ConnectAccounts>[0]> = {}) {
  service = fakeService((req) => {
    const extra = world.extra?.(req);
    if (extra) return extra;
    if (req.method === "GET" && req.url === "/workspaces") return { status: 200, data: [{ id: 7, name: "Acme", role: world.role }] };
    if (req.method === "GET" && req.url.startsWith("/workspaces/7/accounts")) return { status: 200, data: world.accounts };
    if (req.method === "GET" && req.url === "/workspaces/7/brands") return { status: 200, data: world.brands };
    return undefined;
  });
  const user = userEvent.setup();
  render(
    <>
      <ToastHost />
      <ConnectAccounts workspaceId={7} {...props} />
    </>,
  );
  return user;
}

const body = (req: Seen | undefined) => (typeof req?.data === "string" ? JSON.parse(req.data) : req?.data);
const sent = (method: string, pattern: RegExp) => service.seen.filter((r) => r.method === method && pattern.test(r.url));

afterEach(() => service?.restore());

describe("accounts manager: who may do what", () => {
  const world = (role: string): World => ({
    role,
    brands: [{ id: 3, name: "Acme Coffee" }],
    accounts: [
      acct({ id: 1, platform: "mastodon", handle: "ada", display_name: "Ada" }),
      acct({ id: 2, platform: "bluesky", handle: "bob.bsky.social", status: "expired", last_error: "Token revoked — reconnect." }),
    ],
  });

  it("gives a viewer only the re-check, and no way to add, move or disconnect", async () => {
    start(world("viewer"));
    const rows = await screen.findAllByRole("listitem");
    expect(rows).toHaveLength(2);
    expect(screen.queryByRole("button", { name: "Add social account" })).not.toBeInTheDocument();
    expect(screen.queryByRole("combobox")).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Disconnect|Reconnect/ })).not.toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: "Re-check status" })).toHaveLength(2);
    expect(within(rows[1]).getByText("Token revoked — reconnect.")).toBeInTheDocument();
  });

  it("gives a manager the brand selector, reconnect for a failing account and disconnect everywhere", async () => {
    start(world("manager"));
    const [ok, expired] = await screen.findAllByRole("listitem");
    expect(within(ok).getByRole("combobox")).toHaveValue("");
    expect(within(ok).getByRole("button", { name: "Reconnect / update credentials" })).toBeInTheDocument();
    expect(within(expired).getByRole("button", { name: "Reconnect" })).toHaveAttribute("title", "Re-enter credentials");
    expect(within(expired).queryByRole("button", { name: "Re-check status" })).not.toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: "Disconnect" })).toHaveLength(2);
  });

  it("falls back to viewer when the workspace list cannot be read", async () => {
    const w = world("owner");
    w.extra = (req) => (req.url === "/workspaces" ? { status: 500 } : undefined);
    start(w);
    await screen.findAllByRole("listitem");
    await waitFor(() => expect(service.seen.some((r) => r.url === "/workspaces")).toBe(true));
    expect(screen.queryByRole("button", { name: "Add social account" })).not.toBeInTheDocument();
  });
});

describe("accounts manager: list behaviour", () => {
  it("announces every load and hands the list to the caller", async () => {
    const seen: number[] = [];
    const onChange = vi.fn((list: SocialAccount[]) => seen.push(list.length));
    const refresh = vi.fn();
    window.addEventListener("ztv:entitlements-refresh", refresh);
    const user = start({ role: "viewer", brands: [], accounts: [acct({})] }, { onChange });
    await screen.findByRole("listitem");
    await user.click(screen.getByRole("button", { name: "Re-check status" }));
    await waitFor(() => expect(onChange).toHaveBeenCalledTimes(2));
    expect(refresh).toHaveBeenCalledTimes(2);
    expect(sent("POST", /^\/workspaces\/7\/accounts\/1\/verify$/)).toHaveLength(1);
    window.removeEventListener("ztv:entitlements-refresh", refresh);
  });

  it("asks only for the brand's accounts and hides the brand selector when limited to a brand", async () => {
    start({ role: "owner", brands: [{ id: 3, name: "Acme" }], accounts: [acct({ brand_id: 3 })] }, { brandId: 3, embedded: true });
    await screen.findByRole("listitem");
    expect(sent("GET", /accounts/)[0].url).toBe("/workspaces/7/accounts?brand_id=3");
    expect(screen.queryByRole("combobox")).not.toBeInTheDocument();
  });

  it("moves an account to a brand and back to unassigned, reloading after either outcome", async () => {
    const w: World = { role: "admin", brands: [{ id: 3, name: "Acme" }], accounts: [acct({ id: 5 })] };
    let fail = false;
    w.extra = (req) => (req.method === "PATCH" ? (fail ? { status: 500 } : { status: 200, data: {} }) : undefined);
    const user = start(w);
    const select = await screen.findByRole("combobox");
    await user.selectOptions(select, "3");
    expect(await screen.findByText("Moved to brand.")).toBeInTheDocument();
    expect(body(sent("PATCH", /\/accounts\/5\/brand$/)[0])).toEqual({ brand_id: 3 });
    fail = true;
    await user.selectOptions(select, "");
    expect(await screen.findByText("Couldn't move that account.")).toBeInTheDocument();
    expect(body(sent("PATCH", /\/brand$/)[1])).toEqual({ brand_id: null });
    await waitFor(() => expect(sent("GET", /\/accounts$/).length).toBe(3));
  });

  it("shows the pending notice, the empty state per role, and Retry after a failed first load", async () => {
    start({ role: "viewer", brands: [], accounts: [acct({ status: "pending" })] });
    expect(await screen.findByText("⏳ Some accounts are pending — authorize them to finish connecting.")).toBeInTheDocument();
    service.restore();
    cleanup();

    start({ role: "viewer", brands: [], accounts: [] });
    expect(await screen.findByText("A workspace manager can connect accounts here.")).toBeInTheDocument();
    service.restore();
    cleanup();

    let up = false;
    const w: World = { role: "viewer", brands: [], accounts: [acct({})] };
    w.extra = (req) => (!up && req.url.includes("/accounts") ? { status: 503 } : undefined);
    const user = start(w);
    const retry = await screen.findByRole("button", { name: "Retry" });
    up = true;
    await user.click(retry);
    expect(await screen.findByRole("listitem")).toBeInTheDocument();
  });
});

describe("add a network", () => {
  async function openGrid(accounts: SocialAccount[] = []) {
    const user = start({ role: "owner", brands: [], accounts });
    await user.click((await screen.findAllByRole("button", { name: "Add social account" }))[0]);
    return user;
  }
  const tiles = () =>
    within(screen.getByRole("list", { name: "Networks" }))
      .getAllByRole("button")
      .map((b) => b.dataset.network);

  it("lists connected networks first, then live, then the rest; Soon tiles are disabled", async () => {
    await openGrid([acct({ platform: "reddit" })]);
    expect(screen.getByRole("searchbox", { name: "Search networks" })).toHaveFocus();
    const ids = tiles();
    expect(ids.slice(0, 3)).toEqual(["reddit", "bluesky", "mastodon"]);
    expect(ids.at(-1)).toBe("pinterest");
    expect(screen.getByRole("button", { name: /^Reddit/ })).toHaveTextContent("Added");
    expect(screen.getByRole("button", { name: /^Pinterest/ })).toBeDisabled();
    expect(screen.getByRole("button", { name: /^Pinterest/ })).toHaveTextContent("Soon");
  });

  it.each([
    ["dev", ["devto"]],
    ["  GOOGLE ", ["google_business", "google_drive"]],
    ["google_b", ["google_business"]],
  ])("searching %j lists %j", async (query, expected) => {
    const user = await openGrid();
    await user.type(screen.getByRole("searchbox"), query);
    expect(tiles()).toEqual(expected);
  });

  it("matches nothing on the tiles' status words", async () => {
    const user = await openGrid();
    await user.type(screen.getByRole("searchbox"), "live");
    expect(screen.getByText('No networks match "live".')).toBeInTheDocument();
  });

  it("goes back from a form to the grid with Escape, then closes", async () => {
    const user = await openGrid();
    await user.click(screen.getByRole("button", { name: /^Discord/ }));
    expect(screen.getByRole("heading", { name: "Connect Discord" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Back to networks" })).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.getByRole("heading", { name: "Add a network" })).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(await screen.findByRole("heading", { name: "Social accounts" })).toBeInTheDocument();
  });

  it("sends Reddit's fields in their slots, trimmed, and not before every required field is filled", async () => {
    let answer: Answer = { status: 200, data: acct({ id: 9, platform: "reddit", status: "pending" }) };
    const user = start({
      role: "owner",
      brands: [],
      accounts: [],
      extra: (req) => (req.method === "POST" && req.url === "/workspaces/7/accounts" ? answer : undefined),
    });
    await user.click((await screen.findAllByRole("button", { name: "Add social account" }))[0]);
    await user.click(screen.getByRole("button", { name: /^Reddit/ }));
    const submit = screen.getByRole("button", { name: "Connect Reddit" });
    await user.type(screen.getByLabelText("Target subreddit"), "r/test");
    expect(submit).toBeDisabled();
    expect(screen.getByText(/Blank = your own profile \(u\/you\)/)).toBeInTheDocument();
    await user.type(screen.getByLabelText("Client id"), " cid ");
    await user.type(screen.getByLabelText("Client secret"), "sec");
    await user.type(screen.getByLabelText("Reddit username"), "spez");
    await user.type(screen.getByLabelText("Reddit password"), "pw");
    expect(screen.getByText(/u\/spez/)).toBeInTheDocument();
    answer = { status: 422, data: { detail: "Reddit refused the login: wrong password." } };
    await user.click(submit);
    expect(await screen.findByText("Reddit refused the login: wrong password.")).toBeInTheDocument();
    expect(body(sent("POST", /accounts$/)[0])).toEqual({
      platform: "reddit",
      brand_id: null,
      access_token: "cid",
      instance: "sec",
      handle: "spez",
      app_password: "pw",
      account_ref: "r/test",
    });
    answer = { status: 200, data: acct({ id: 9, platform: "reddit", status: "pending" }) };
    await user.click(screen.getByRole("button", { name: "Connect Reddit" }));
    expect(await screen.findByText("Reddit added as pending — authorize it to finish connecting.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Social accounts" })).toBeInTheDocument();
  });

  it("keeps a guarded field read-only until it is focused", async () => {
    const user = await openGrid();
    await user.click(screen.getByRole("button", { name: /^Bluesky/ }));
    const handle = screen.getByLabelText("Handle");
    expect(handle).toHaveAttribute("readonly");
    expect(handle).toHaveAttribute("autocomplete", "new-password");
    await user.click(handle);
    expect(handle).not.toHaveAttribute("readonly");
  });

  it("reconnects an expired Bluesky account on its own form, with the handle filled, under the same id", async () => {
    const user = start({
      role: "owner",
      brands: [],
      accounts: [acct({ id: 4, platform: "bluesky", handle: "bob.bsky.social", status: "expired" })],
      extra: (req) =>
        req.method === "POST" && req.url.endsWith("/reconnect")
          ? { status: 200, data: acct({ id: 4, platform: "bluesky", status: "connected" }) }
          : undefined,
    });
    await user.click(await screen.findByRole("button", { name: "Reconnect" }));
    expect(screen.getByRole("heading", { name: "Reconnect Bluesky" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Back to accounts" })).toBeInTheDocument();
    expect(screen.getByLabelText("Handle")).toHaveValue("bob.bsky.social");
    await user.type(screen.getByLabelText("App password"), "abcd-efgh-ijkl-mnop");
    await user.click(screen.getByRole("button", { name: "Reconnect Bluesky" }));
    expect(await screen.findByText("Bluesky connected! 🎉")).toBeInTheDocument();
    expect(sent("POST", /accounts$/)).toHaveLength(0);
    expect(body(sent("POST", /\/accounts\/4\/reconnect$/)[0])).toEqual({
      platform: "bluesky",
      brand_id: null,
      handle: "bob.bsky.social",
      app_password: "abcd-efgh-ijkl-mnop",
    });
  });

  it("shows a generated Nostr key once and finishes only after the user says it is saved", async () => {
    const user = start({
      role: "owner",
      brands: [],
      accounts: [],
      extra: (req) =>
        req.url.endsWith("/nostr/generate")
          ? { status: 200, data: { account: acct({ id: 11, platform: "nostr", handle: "npub1qqqqqqqqqqqqqqqqqqqq" }), nsec: "nsec1secretkey" } }
          : undefined,
    });
    await user.click((await screen.findAllByRole("button", { name: "Add social account" }))[0]);
    await user.click(screen.getByRole("button", { name: /^Nostr/ }));
    await user.click(screen.getByRole("button", { name: "Create a Nostr account for me" }));
    expect(await screen.findByText(/Nostr account created — npub1qqqqqqqqq…/)).toBeInTheDocument();
    expect(screen.getByLabelText("Backup key")).toHaveTextContent("nsec1secretkey");
    expect(body(sent("POST", /nostr\/generate$/)[0])).toEqual({ brand_id: null });
    const done = screen.getByRole("button", { name: "Done — finish connecting" });
    expect(done).toBeDisabled();
    await user.click(screen.getByLabelText("I've saved my backup key somewhere safe"));
    await user.click(done);
    expect(await screen.findByText("Nostr connected! 🎉")).toBeInTheDocument();
  });

  it.each([
    ["X", "twitter", undefined, "X isn't configured on the server yet."],
    ["LinkedIn", "linkedin", { detail: "LinkedIn said no." }, "LinkedIn said no."],
  ])("a failed %s redirect re-enables the button and shows why", async (label, provider, data, message) => {
    const user = start({
      role: "owner",
      brands: [],
      accounts: [],
      extra: (req) => (req.url.includes("/oauth-url") ? { status: 400, data } : undefined),
    });
    await user.click((await screen.findAllByRole("button", { name: "Add social account" }))[0]);
    await user.click(screen.getByRole("button", { name: new RegExp(`^${label}`) }));
    await user.click(screen.getByRole("button", { name: `Continue with ${label}` }));
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: `Continue with ${label}` })).toBeEnabled();
    expect(sent("GET", /oauth-url/)[0].url).toBe(`/workspaces/7/accounts/${provider}/oauth-url`);
  });
});

describe("disconnect", () => {
  it.each([
    [{ variants: 1, posts_removed: 2, metric_snapshots: 30, follower_snapshots: 0 }, [
      "1 post version for this network",
      "2 posts entirely — they had no other network",
      "30 days of post analytics",
    ]],
    [{ variants: 0, posts_removed: 0, metric_snapshots: 4, follower_snapshots: 0 }, []],
    [{ variants: 0, posts_removed: 1, metric_snapshots: 0, follower_snapshots: 1 }, [
      "1 post entirely — they had no other network",
      "1 days of follower history",
    ]],
  ])("summarises %j", (summary, lines) => {
    expect(summaryLines(summary)).toEqual(lines);
  });

  it("lists what clearing deletes, then deletes with purge", async () => {
    const w: World = { role: "owner", brands: [], accounts: [acct({ id: 6, platform: "mastodon", handle: "ada" })] };
    w.extra = (req) => {
      if (req.url.endsWith("/data-summary"))
        return { status: 200, data: { variants: 2, posts_removed: 0, metric_snapshots: 0, follower_snapshots: 0 } };
      if (req.method === "DELETE") return { status: 204 };
      return undefined;
    };
    const user = start(w);
    await user.click(await screen.findByRole("button", { name: "Disconnect" }));
    const dialog = screen.getByRole("dialog", { name: "Disconnect Mastodon" });
    expect(within(dialog).getByText("ada")).toBeInTheDocument();
    await user.click(within(dialog).getByLabelText(/Clear all its data/));
    await within(dialog).findByText("This will delete:");
    expect(within(dialog).getByText("2 post versions for this network")).toBeInTheDocument();
    expect(within(dialog).getByText(/This can't be undone\. Posts already live on Mastodon/)).toBeInTheDocument();
    await user.click(within(dialog).getByRole("button", { name: "Disconnect and clear" }));
    expect(await screen.findByText("Account and its data removed.")).toBeInTheDocument();
    expect(sent("DELETE", /accounts\/6/)[0].url).toBe("/workspaces/7/accounts/6?purge=true");
  });

  it("keeps the content by default and reports a refusal inside the dialog", async () => {
    const w: World = { role: "owner", brands: [], accounts: [acct({ id: 6 })] };
    w.extra = (req) => (req.method === "DELETE" ? { status: 409, data: { detail: "Posts are publishing right now." } } : undefined);
    const user = start(w);
    await user.click(await screen.findByRole("button", { name: "Disconnect" }));
    const dialog = screen.getByRole("dialog");
    await user.click(within(dialog).getByRole("button", { name: "Disconnect" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("Posts are publishing right now.");
    expect(sent("DELETE", /accounts\/6/)[0].url).toBe("/workspaces/7/accounts/6?purge=false");
  });
});

describe("disconnect while the summary is still on its way", () => {
  it("keeps the clearing button disabled and falls back to advice when the summary fails", async () => {
    let fail: () => void = () => undefined;
    const service2 = fakeService((req) => {
      if (req.url === "/workspaces") return { status: 200, data: [{ id: 7, name: "Acme", role: "owner" }] };
      if (req.url.startsWith("/workspaces/7/accounts") && req.method === "GET" && !req.url.includes("summary"))
        return { status: 200, data: [acct({ id: 6 })] };
      if (req.url === "/workspaces/7/brands") return { status: 200, data: [] };
      return undefined;
    });
    // The summary hangs until the test lets it fail.
    const { api } = await import("../foundation/api");
    const inner = api.defaults.adapter as (c: unknown) => Promise<never>;
    api.defaults.adapter = (config) =>
      String(config.url).endsWith("/data-summary")
        ? new Promise<never>((_, reject) => (fail = () => reject(new Error("down"))))
        : inner(config);
    const user = userEvent.setup();
    render(<ConnectAccounts workspaceId={7} />);
    await user.click(await screen.findByRole("button", { name: "Disconnect" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("button", { name: "Disconnect" })).toBeEnabled();
    await user.click(within(dialog).getByLabelText(/Clear all its data/));
    expect(within(dialog).getByRole("button", { name: "Disconnect and clear" })).toBeDisabled();
    await act(async () => fail());
    expect(within(dialog).getByText("Couldn't load what this would delete. Disconnecting without clearing is safer.")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Disconnect and clear" })).toBeEnabled();
    service2.restore();
  });
});
