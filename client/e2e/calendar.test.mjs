// The content calendar and the holiday calendar against the real service: a post moved to another
// day (by dragging, then from the keyboard) keeps its time of day in a workspace zone far from the
// browser's, and a holiday post is written by the stand-in AI and scheduled for the day.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { brandWithMastodon, launch, notice, signedInWorkspace, until, wallClock } from "./lib.mjs";

const ZONE = "Asia/Tokyo";
const DAY = 86_400_000;

describe("calendars", () => {
  let browser;
  let page;
  let api;
  let ws;
  let brandId;

  before(async () => {
    browser = await launch();
    // The browser lives in Los Angeles; the workspace in Tokyo, most of a day ahead.
    ({ page, api, ws } = await signedInWorkspace(browser, { name: "Hokusai", tag: "calendar", context: { timezoneId: "America/Los_Angeles" } }));
    await api("PUT", `/workspaces/${ws}/settings`, { timezone: ZONE, time_format: "24h" });
    brandId = await brandWithMastodon(api, ws);
  });
  after(async () => browser?.close());

  /** The grid cell of a Tokyo day, moving to the next month when the day is not shown yet. */
  async function cell(key) {
    // Counting before the grid is drawn would turn the month for nothing.
    await page.locator("[data-day]").first().waitFor();
    const c = page.locator(`[data-day="${key}"]`);
    if ((await c.count()) === 0) {
      await page.getByRole("button", { name: "Next month" }).click();
      await c.waitFor();
    }
    return c;
  }

  it("moves a post to another day by dragging and from the keyboard, keeping its Tokyo time", async () => {
    // 18:00 in Tokyo, two days from now there: 01:00 or 02:00 the same day in Los Angeles.
    const start = Date.parse(`${wallClock(Date.now() + 2 * DAY, ZONE).slice(0, 10)}T18:00:00+09:00`);
    const concept = `Woodblock print sale ${Date.now().toString(36)}`;
    const post = await api("POST", `/workspaces/${ws}/posts`, {
      concept,
      brand_id: brandId,
      scheduled_at: new Date(start).toISOString(),
      variants: [{ platform: "mastodon", caption: concept }],
    });
    const from = wallClock(start, ZONE).slice(0, 10);
    const to = wallClock(start + DAY, ZONE).slice(0, 10);
    await page.goto("/app#calendar");
    await page.getByRole("heading", { level: 1, name: "Content Calendar" }).waitFor();
    const chip = (await cell(from)).locator(`[data-item="${post.id}"]`);
    await chip.getByText("18:00").waitFor();
    await chip.dragTo(await cell(to));
    await notice(page, "Post rescheduled.").waitFor();
    await (await cell(to)).locator(`[data-item="${post.id}"]`).getByText("18:00").waitFor();
    let saved = await api("GET", `/workspaces/${ws}/posts/${post.id}`);
    assert.equal(Date.parse(saved.scheduled_at), start + DAY, "same time of day, one Tokyo day later");
    assert.equal(saved.status, "scheduled");

    // Alt + → moves it one more day.
    await (await cell(to)).locator(`[data-item="${post.id}"]`).focus();
    await page.keyboard.press("Alt+ArrowRight");
    await (await cell(wallClock(start + 2 * DAY, ZONE).slice(0, 10))).locator(`[data-item="${post.id}"]`).waitFor();
    saved = await until("the keyboard move to be saved", async () => {
      const p = await api("GET", `/workspaces/${ws}/posts/${post.id}`);
      return Date.parse(p.scheduled_at) === start + 2 * DAY ? p : null;
    });
    assert.equal(saved.status, "scheduled");
  });

  it("writes a holiday post with the AI and schedules it for the morning of the day", async (t) => {
    await page.goto("/app#holidays");
    const first = page.locator("section[aria-label='This week'], section[aria-label='This month'], section[aria-label='Coming up']").first();
    const card = first.getByRole("button", { name: "Create post" }).first();
    await card.click();
    const dialog = page.getByRole("dialog");
    const caption = dialog.getByRole("textbox", { name: "Caption" });
    // The stand-in AI answers in the brand's name.
    await page.waitForFunction((el) => /caption for /i.test(el.value), await caption.elementHandle(), { timeout: 20_000 });
    const written = await caption.inputValue();
    const day = (await dialog.getAttribute("aria-label")) ?? "";

    // The image comes with the media work; until then its route is missing and the post goes without.
    const probe = await api.raw("POST", "/ai/image", { prompt: "probe", aspect_ratio: "1:1", workspace_id: ws, brand_id: brandId });
    if (probe.status !== 404) {
      await dialog.getByRole("button", { name: "Generate image" }).click();
      await dialog.getByRole("img", { name: `Image for ${day}` }).waitFor();
    }
    await dialog.getByRole("button", { name: /^Schedule for / }).click();
    await notice(page, /Scheduled for .*\. See Scheduled Posts\./).waitFor();
    const posts = await api("GET", `/workspaces/${ws}/posts?status=scheduled`);
    const made = posts.find((p) => p.source === "holiday" && p.concept === day);
    assert.ok(made, `a scheduled post for ${day}`);
    assert.equal(made.variants[0].caption, written);
    assert.equal(made.variants[0].platform, "mastodon");
    assert.equal(made.brand_id, brandId);
    if (probe.status === 404) t.diagnostic("the holiday image was left out: /ai/image is not served yet");
    else assert.equal(made.variants[0].images.length, 1);
  });

  it("asks the autopilot to fill empty days", async (t) => {
    const probe = await api.raw("POST", `/workspaces/${ws}/autopilot/fill-gaps`, { brand_id: brandId, platforms: [], horizon_days: 0 });
    if (probe.status === 404 && !/brand/i.test(JSON.stringify(probe.data))) {
      t.skip("fill-gaps is not served yet");
      return;
    }
    await page.goto("/app#calendar");
    await page.getByRole("button", { name: "Fill gaps" }).click();
    const dialog = page.getByRole("dialog", { name: "Fill empty days with AI" });
    await dialog.getByLabel("Window").selectOption("7");
    await dialog.getByRole("button", { name: "Fill gaps" }).click();
    await notice(page, /Filling empty days|Analyze the brand's website first|analy/i).waitFor();
  });
});
