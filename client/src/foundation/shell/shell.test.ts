import { hoverShade } from "./branding";
import { cachedGet, invalidateCached } from "./cachedGet";
import { filterEntries, paletteEntries } from "./CommandPalette";
import { readConnectionReturn } from "./connectionReturn";
import { sortBrands } from "./BrandPicker";
import { resolveSection, sectionTitle } from "./sections";
import { visibleGroups } from "./Sidebar";
import { initialSection, pickWorkspace } from "./startup";
import { fakeService } from "../../test/fakeService";

describe("start section", () => {
  it.each([
    ["?go=calendar", "#drafts", "media", { key: "calendar", fromGo: true }],
    ["?go=overview", "", null, { key: "dashboard", fromGo: true }],
    ["", "#overview", null, { key: "dashboard", fromGo: false }],
    ["", "#drafts", "media", { key: "drafts", fromGo: false }],
    ["", "", "media", { key: "media", fromGo: false }],
    ["", "", null, { key: "dashboard", fromGo: false }],
  ])("query %j, fragment %j, stored %j", (search, hash, stored, expected) => {
    expect(initialSection(search, hash, stored)).toEqual(expected);
  });

  it("falls back to the first workspace when the stored one is not in the list", () => {
    const list = [{ id: 4, name: "A" }, { id: 9, name: "B" }];
    expect(pickWorkspace(list, "9")?.id).toBe(9);
    expect(pickWorkspace(list, "77")?.id).toBe(4);
    expect(pickWorkspace(list, null)?.id).toBe(4);
    expect(pickWorkspace([], "4")).toBeNull();
  });
});

describe("sections", () => {
  it("titles sidebar keys by label, two hidden keys by name, anything else by its key", () => {
    expect(sectionTitle("calendar")).toBe("Content Calendar");
    expect(sectionTitle("profile")).toBe("Profile");
    expect(sectionTitle("notifications")).toBe("Notifications");
    expect(sectionTitle("whatever")).toBe("whatever");
  });

  it("gives unknown keys the plain placeholder and comments its own words", () => {
    expect(resolveSection("whatever")).toMatchObject({ placeholderTitle: "", placeholderText: "Coming soon." });
    expect(resolveSection("calendar")).toMatchObject({ placeholderTitle: "Content Calendar", placeholderText: "Coming soon." });
    expect(resolveSection("comments")).toMatchObject({
      placeholderTitle: "Comments",
      placeholderText: "Every comment across platforms, in one stream — reply, like, and assign.",
    });
    expect(resolveSection("autopilot").fresh).toBe(true);
  });

  it("drops a group whose items are all hidden, and never hides the dashboard", () => {
    const hidden = new Set(["dashboard", "workspaces", "team", "referrals"]);
    const groups = visibleGroups(hidden);
    expect(groups.map((g) => g.label)).not.toContain("Team");
    expect(groups[0].items.map((i) => i.key)).toContain("dashboard");
  });
});

describe("command palette filter", () => {
  const all = paletteEntries();
  it("matches label and group label, ignoring case and outer spaces", () => {
    expect(filterEntries(all, "  CALENDAR ").map((e) => e.def.key)).toEqual(["calendar", "holidays"]);
    expect(filterEntries(all, "engage").map((e) => e.def.key)).toEqual(["engagement", "inbox", "messages", "autoreply"]);
    expect(filterEntries(all, "general").map((e) => e.def.key)).toEqual(["dashboard", "brands"]);
    expect(filterEntries(all, "")).toHaveLength(all.length);
    expect(filterEntries(all, "zzz")).toEqual([]);
  });
});

describe("connection return", () => {
  it.each([
    ["?meta=connected&n=3", "success", "Facebook connected! 3 accounts linked. 🎉", "social"],
    ["?meta=connected&n=1", "success", "Facebook connected! 1 account linked. 🎉", "social"],
    ["?meta=connected", "success", "Facebook connected! 🎉", "social"],
    ["?ig=connected", "success", "Instagram connected! 🎉", "social"],
    ["?google_drive=connected", "success", "Google Drive connected! 🎉", "media"],
    ["?youtube=error&reason=Channel%20missing", "error", "YouTube: Channel missing", ""],
    ["?threads=denied", "error", "Threads connection failed or was cancelled. Try again.", ""],
    ["?meta=error&ig=error", "error", "Instagram connection failed or was cancelled. Try again.", ""],
    ["?meta=cancelled", "error", "Facebook connection failed or was cancelled. Try again.", ""],
  ])("%s", (search, kind, message, section) => {
    expect(readConnectionReturn(search)).toEqual({ kind, message, section });
  });

  it("ignores addresses without a network key", () => {
    expect(readConnectionReturn("?go=calendar&n=2")).toBeNull();
  });
});

describe("white-label hover colour", () => {
  it.each([
    ["#ffffff", "#dbdbdb"],
    ["#fff", "#dbdbdb"],
    ["#4F46E5", "#443cc5"],
    ["tomato", "tomato"],
    ["#12345", "#12345"],
  ])("%s → %s", (accent, hover) => {
    expect(hoverShade(accent)).toBe(hover);
  });
});

describe("brand order", () => {
  it("puts most accounts first, then favourites, then names", () => {
    const sorted = sortBrands([
      { id: 1, name: "Zed", account_count: 1 },
      { id: 2, name: "Beta", account_count: 0 },
      { id: 3, name: "Alpha", account_count: 0 },
      { id: 4, name: "Gamma", account_count: 0, is_favorite: true },
      { id: 5, name: "Max", account_count: 4 },
    ]);
    expect(sorted.map((b) => b.id)).toEqual([5, 1, 4, 3, 2]);
  });
});

describe("cachedGet", () => {
  it("shares a running request, reuses a fresh answer, and forgets failures and invalidated paths", async () => {
    let n = 0;
    let fail = false;
    const service = fakeService(() => (fail ? { status: 500 } : { status: 200, data: { n: ++n } }));
    const [a, b] = await Promise.all([cachedGet("/workspaces/1/brands"), cachedGet("/workspaces/1/brands")]);
    expect(a).toEqual({ n: 1 });
    expect(b).toBe(a);
    expect(await cachedGet("/workspaces/1/brands")).toEqual({ n: 1 });
    expect(await cachedGet("/workspaces/1/brands", 0)).toEqual({ n: 2 });
    invalidateCached("/brands");
    expect(await cachedGet("/workspaces/1/brands")).toEqual({ n: 3 });
    fail = true;
    await expect(cachedGet("/workspaces/1/accounts")).rejects.toBeTruthy();
    fail = false;
    expect(await cachedGet("/workspaces/1/accounts")).toEqual({ n: 4 });
    expect(service.seen).toHaveLength(5);
    service.restore();
  });
});
