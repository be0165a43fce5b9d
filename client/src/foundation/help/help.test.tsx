import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService } from "../../test/fakeService";
import { HIDDEN, isSidebarKey } from "../shell/sections";
import { ANSWERS, ARTICLES } from "./articles";
import {
  RECENT_KEY,
  VOTES_KEY,
  plainTitle,
  progressPercent,
  pushRecent,
  readRecent,
  readVotes,
  rememberViewed,
  searchAnswers,
  searchArticles,
  setupChecklist,
  supportMailto,
  togglesHelp,
} from "./helpModel";
import { SetupCard } from "./SetupCard";

beforeEach(() => localStorage.clear());

describe("articles", () => {
  it("open only sections the shell knows", () => {
    const known = (k: string) => isSidebarKey(k) || HIDDEN.some((h) => h.key === k);
    expect(ARTICLES.filter((a) => a.goto && !known(a.goto)).map((a) => a.id)).toEqual([]);
    expect(new Set(ARTICLES.map((a) => a.id)).size).toBe(ARTICLES.length);
  });

  it("send account connection to Settings → Accounts, not the link shortener", () => {
    const connect = ARTICLES.find((a) => a.id === "connect");
    expect([connect?.goto, connect?.tab]).toEqual(["settings", "accounts"]);
    expect(ARTICLES.some((a) => a.goto === "integrations")).toBe(false);
  });

  it.each([
    ["1. Add a Brand", "Add a Brand"],
    ["AI Composer", "AI Composer"],
    ["Scheduled · Published · Drafts", "Scheduled · Published · Drafts"],
  ])("title %j shows alone as %j", (title, plain) => {
    expect(plainTitle(title)).toBe(plain);
  });
});

describe("search", () => {
  it("finds the roles article and its question for 'role', ignoring case and spaces", () => {
    expect(searchArticles("  ROLE ").map((a) => a.id)).toContain("team");
    expect(searchAnswers(" Role").map((f) => f.q)).toContain("What can each team role do?");
  });

  it("matches steps and tips, not only titles", () => {
    const tip = ARTICLES.find((a) => a.tips?.length)!;
    const words = tip.tips![0].slice(0, 24);
    expect(searchArticles(words).map((a) => a.id)).toContain(tip.id);
  });

  it("filters by category and returns everything for an empty query", () => {
    expect(searchArticles("", "all")).toHaveLength(ARTICLES.length);
    expect(searchArticles("", "team").map((a) => a.id)).toEqual(["team", "approvals", "workspaces"]);
    expect(searchArticles("autopilot", "settings")).toEqual([]);
    expect(searchAnswers("")).toHaveLength(ANSWERS.length);
    expect(searchArticles("zzzz-nothing")).toEqual([]);
  });
});

describe("recently viewed", () => {
  it("keeps the four newest without repeats", () => {
    ["brands", "connect", "install", "composer", "calendar"].forEach(rememberViewed);
    expect(readRecent()).toEqual(["calendar", "composer", "install", "connect"]);
    rememberViewed("install");
    expect(readRecent()).toEqual(["install", "calendar", "composer", "connect"]);
    expect(pushRecent([], "team")).toEqual(["team"]);
  });

  it.each([
    ["not JSON", "{oops"],
    ["not a list", '{"a":1}'],
    ["unknown ids and non-strings", '["nope", 4, "team"]'],
  ])("reads a damaged store (%s) as empty or cleaned", (_why, raw) => {
    localStorage.setItem(RECENT_KEY, raw);
    expect(readRecent().every((id) => ARTICLES.some((a) => a.id === id))).toBe(true);
  });

  it("reads damaged votes as none and keeps only up or down", () => {
    localStorage.setItem(VOTES_KEY, "[1,2]");
    expect(readVotes()).toEqual({});
    localStorage.setItem(VOTES_KEY, '{"team":"up","rss":"maybe"}');
    expect(readVotes()).toEqual({ team: "up" });
  });
});

describe("setup checklist", () => {
  it.each([
    ["one brand, a draft and two members", { brands: 1, accounts: 0, total: 1, published: 0, scheduled: 0 }, 2, ["brands", "created", "team"], 60],
    ["everything done", { brands: 2, accounts: 3, total: 5, published: 1, scheduled: 0 }, 3, ["brands", "accounts", "created", "live", "team"], 100],
    ["overview failed", null, 4, ["team"], 20],
    ["members failed", { brands: 1, scheduled: 2, total: 2 }, null, ["brands", "created", "live"], 60],
    ["both failed", null, null, [], 0],
    ["a lone owner", { brands: 0 }, 1, [], 0],
  ])("%s", (_name, counts, members, done, pct) => {
    const items = setupChecklist(counts, members);
    expect(items.filter((i) => i.done).map((i) => i.key)).toEqual(done);
    expect(progressPercent(items)).toBe(pct);
  });

  it("counts a failed member list as zero and opens Settings → Accounts for accounts", async () => {
    const service = fakeService((r) =>
      r.url.endsWith("/overview")
        ? { status: 200, data: { counts: { brands: 1, accounts: 0, total: 1, published: 0, scheduled: 0 } } }
        : { status: 500 },
    );
    const opened: unknown[] = [];
    render(<SetupCard workspaceId={7} onOpen={(k, t) => opened.push([k, t])} onTour={() => undefined} />);
    expect(await screen.findByLabelText("2 of 5 done")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "40");
    expect(screen.queryByRole("alert")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: /Connect a social account/ }));
    expect(opened).toEqual([["settings", "accounts"]]);
    service.restore();
  });

  it("offers Retry when neither figure loads", async () => {
    let fail = true;
    const service = fakeService((r) =>
      fail ? { status: 503 } : r.url.endsWith("/members") ? { status: 200, data: [{ id: 1 }, { id: 2 }] } : { status: 200, data: { counts: {} } },
    );
    render(<SetupCard workspaceId={7} onOpen={() => undefined} onTour={() => undefined} />);
    const retry = await screen.findByRole("button", { name: "Retry" });
    fail = false;
    await userEvent.click(retry);
    expect(await screen.findByLabelText("1 of 5 done")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    service.restore();
  });
});

describe("the ? key", () => {
  const input = document.createElement("input");
  const div = document.createElement("div");
  it.each([
    ["on the page", { key: "?", target: div }, true],
    ["in a text field", { key: "?", target: input }, false],
    ["with Ctrl", { key: "?", ctrlKey: true, target: div }, false],
    ["with Alt", { key: "?", altKey: true, target: div }, false],
    ["another key", { key: "/", target: div }, false],
  ])("%s", (_name, e, toggles) => {
    expect(togglesHelp({ ctrlKey: false, metaKey: false, altKey: false, ...e })).toBe(toggles);
  });
});

it("mails support with the subject line", () => {
  expect(supportMailto("help@example.com")).toBe("mailto:help@example.com?subject=Zentrova%20%E2%80%94%20support");
});
