// The media library and the composer's media tools in Chromium, against the real service and the
// loopback stand-ins of Unsplash, GIPHY and the AI provider (started by scripts/test-client):
// uploads with undo, the editor's Fit, stock photos and GIFs, generated pictures and banners,
// and media and templates in the composer.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { after, before, describe, it } from "node:test";
import { BASE, serviceApi, launch, listOf, newPage, signUp, uniqueEmail } from "./lib.mjs";

const require = createRequire(import.meta.url);
const { png } = require("../../service/tests/fakes/png.js");
const FAKES = JSON.parse(process.env.ZTV_E2E_FAKES || "{}");
const fake = (name) => {
  if (!FAKES[name]) throw new Error(`the ${name} stand-in is not running (ZTV_E2E_FAKES)`);
  return `http://127.0.0.1:${FAKES[name]}`;
};

/** Width and height from a PNG's header. */
function pngSize(buf) {
  return { w: buf.readUInt32BE(16), h: buf.readUInt32BE(20) };
}

describe("media", () => {
  let browser;
  let page;
  let api;
  let ws;
  const library = async () => listOf(await api("GET", `/library?workspace_id=${ws}`));
  const toastText = (text) => page.getByText(text, { exact: true }).first();

  before(async () => {
    browser = await launch();
    page = await newPage(browser);
    await signUp(page, { name: "Ada Lovelace", email: uniqueEmail("media"), password: "analytical-engine-1843" });
    const essential = page.getByRole("button", { name: "Only essential" });
    if (await essential.isVisible().catch(() => false)) await essential.click();
    api = serviceApi(await page.evaluate(() => localStorage.getItem("token")));
    ws = listOf(await api("GET", "/workspaces"))[0].id;
  });
  after(async () => browser?.close());

  it("uploads two files, then deletes one and takes it back with Undo", async () => {
    await page.goto("/app#media");
    await page.getByRole("button", { name: "Add your first media" }).click();
    const dialog = page.getByRole("dialog", { name: "Add media" });
    await dialog.getByTestId("library-file-input").setInputFiles([
      { name: "sunrise.png", mimeType: "image/png", buffer: png(640, 400) },
      { name: "wide-shot.png", mimeType: "image/png", buffer: png(1200, 800) },
    ]);
    await toastText("2 files uploaded.").waitFor();
    await dialog.getByRole("button", { name: "Close" }).click();
    const grid = page.getByRole("list", { name: "Media files" });
    await grid.getByRole("listitem").nth(1).waitFor();
    assert.equal(await grid.getByRole("listitem").count(), 2);

    const tile = grid.getByRole("listitem").filter({ hasText: "sunrise" });
    await tile.hover();
    await tile.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "Move to Trash" }).click();
    await toastText("Moved to Trash.").waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Media files"] > li').length === 1);
    await page.getByRole("button", { name: "Undo" }).click();
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Media files"] > li').length === 2);
    assert.deepEqual((await library()).map((f) => f.title).sort(), ["sunrise", "wide-shot"]);
  });

  it("pads a 1200 × 800 picture to a 1200 × 1200 copy with Fit 1:1", async () => {
    const grid = page.getByRole("list", { name: "Media files" });
    await grid.getByRole("button", { name: "wide-shot" }).click();
    const editor = page.getByRole("dialog", { name: "Edit image" });
    await editor.getByTestId("crop-box").waitFor();
    await editor.getByRole("radio", { name: "Fit" }).click();
    await editor.getByRole("radio", { name: "1:1" }).click();
    await editor.getByRole("button", { name: "Apply" }).click();
    await toastText("Edited copy saved to your library ✨").waitFor();
    const copy = (await library())[0];
    assert.equal(copy.title, "wide-shot (edited)");
    const bytes = Buffer.from(await (await fetch(`${BASE}${copy.url}`)).arrayBuffer());
    assert.deepEqual(pngSize(bytes), { w: 1200, h: 1200 });
  });

  it("imports a stock photo and a GIF", async () => {
    await page.getByRole("tab", { name: "Free stock" }).click();
    await page.getByRole("list", { name: "Stock photos" }).getByRole("button", { name: "Use" }).first().click();
    await toastText("Saved to your library ✨").waitFor();
    await page.getByRole("tab", { name: "My uploads" }).click();
    await page.getByRole("button", { name: "Add media" }).click();
    const dialog = page.getByRole("dialog", { name: "Add media" });
    await dialog.getByRole("tab", { name: "GIFs" }).click();
    await dialog.getByRole("list", { name: "GIFs" }).getByRole("button").first().click();
    await toastText("Added to your library.").waitFor();
    await dialog.getByRole("button", { name: "Close" }).click();
    const exts = (await library()).map((f) => f.ext);
    assert.ok(exts.includes("gif"), `a GIF among ${exts}`);
    assert.equal(exts.length, 5);
  });

  it("generates an image and a banner in AI Studio", async () => {
    await page.getByRole("tab", { name: "AI Studio" }).click();
    await page.getByRole("textbox", { name: "Prompt" }).fill("a cozy coffee shop flat-lay");
    await page.getByRole("button", { name: "Generate image" }).click();
    await page.getByRole("img", { name: "Generated result" }).waitFor();
    await page.getByRole("button", { name: "Text banner" }).click();
    await page.getByRole("textbox", { name: "Banner headline text" }).fill("Spring sale starts today");
    await page.getByRole("button", { name: "Bold" }).click();
    await page.getByRole("button", { name: "Generate banner" }).click();
    await page.getByRole("img", { name: "Generated result" }).waitFor();
    const sources = (await library()).slice(0, 2).map((f) => f.title);
    assert.deepEqual(sources, ["Spring sale starts today", "a cozy coffee shop flat-lay"]);
  });

  it("attaches from the device, picks from the library and applies a template in the composer", async () => {
    await api("POST", `/workspaces/${ws}/accounts`, { platform: "mastodon", brand_id: null, instance: fake("mastodon"), access_token: "good-token" });
    await api("POST", `/workspaces/${ws}/templates`, { body: "Fresh bread every morning — come early!" });
    const banner = (await library())[0];
    await page.goto("/app#composer");
    await page.getByRole("group", { name: "Platforms" }).getByRole("button", { name: "Mastodon", pressed: true }).waitFor();
    await page.getByRole("button", { name: "Next: Compose →" }).click();

    await page.getByTestId("attach-input").setInputFiles({ name: "oven.png", mimeType: "image/png", buffer: png(300, 300) });
    await toastText("File attached.").waitFor();
    await page.getByRole("list", { name: "Attached media" }).getByRole("img").first().waitFor();

    await page.getByRole("button", { name: "Add media" }).click();
    const picker = page.getByRole("dialog", { name: "Add media" });
    await picker.getByRole("button", { name: banner.title }).click();
    await picker.getByRole("button", { name: banner.title, pressed: true }).waitFor();
    await picker.getByRole("button", { name: "Close" }).click();
    assert.equal(await page.getByRole("list", { name: "Attached media" }).getByRole("img").count(), 2);

    await page.getByRole("button", { name: "Fresh bread every morning — come early!", exact: true }).click();
    await toastText("Template applied.").waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Caption" }).inputValue(), "Fresh bread every morning — come early!");
  });
});
