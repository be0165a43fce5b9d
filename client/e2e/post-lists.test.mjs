// The post lists against the real service and the stand-in Mastodon: editing a scheduled post in
// the composer, moving a draft to the Trash and back with Undo, restoring and deleting for good in
// the Trash, fixing the cause of a failed post and retrying it, and importing a CSV file.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { brandWithMastodon, configureFake, fakeRequests, launch, listOf, notice, signedInWorkspace, until } from "./lib.mjs";

describe("post lists", () => {
  let browser;
  let page;
  let api;
  let ws;
  let brandId;

  before(async () => {
    browser = await launch();
    ({ page, api, ws } = await signedInWorkspace(browser, { name: "Ada Lovelace", tag: "lists" }));
    brandId = await brandWithMastodon(api, ws);
  });
  after(async () => browser?.close());

  const tag = () => Date.now().toString(36);
  const newPost = (fields) =>
    api("POST", `/workspaces/${ws}/posts`, {
      source: "manual",
      brand_id: brandId,
      ...fields,
      variants: fields.variants ?? [{ platform: "mastodon", caption: fields.concept, hashtags: [] }],
    });
  const getPost = (id) => api.raw("GET", `/workspaces/${ws}/posts/${id}`);
  const row = (id) => page.locator(`[data-post-id="${id}"]`);
  const confirm = () => page.getByRole("dialog", { name: "Confirm" });
  // Opens a section afresh: visiting the address the app already shows would not load it again.
  const open = async (section) => {
    if (page.url().endsWith(`/app#${section}`)) await page.reload();
    else await page.goto(`/app#${section}`);
  };

  it("edits a scheduled post in the composer and keeps its other options", async () => {
    const concept = `Kiln opening ${tag()}`;
    const when = new Date(Date.now() + 3 * 86_400_000).toISOString();
    const post = await newPost({
      concept,
      scheduled_at: when,
      evergreen: true,
      variants: [{ platform: "mastodon", caption: concept, hashtags: ["kiln"], first_comment: "Doors at ten 👇" }],
    });
    await open("scheduled");
    await row(post.id).getByRole("button", { name: "Edit post" }).click();
    const caption = page.getByRole("textbox", { name: "Caption" });
    await page.getByRole("button", { name: "2. Compose" }).click();
    assert.equal(await caption.inputValue(), concept);
    await caption.fill(`${concept} — now with raku`);
    await page.getByRole("button", { name: "Next: Publish →" }).click();
    await page.getByRole("button", { name: "More options" }).click();
    assert.equal(await page.getByLabel("First comment").inputValue(), "Doors at ten 👇");
    assert.equal(await page.getByRole("switch", { name: "Evergreen — recycle this post later" }).getAttribute("aria-checked"), "true");
    await page.getByRole("button", { name: "Schedule post" }).click();
    await notice(page, "Post scheduled.").waitFor();

    const saved = (await getPost(post.id)).data;
    assert.equal(saved.variants[0].caption, `${concept} — now with raku`);
    assert.equal(saved.status, "scheduled");
    assert.equal(Date.parse(saved.scheduled_at), Math.floor(Date.parse(when) / 60_000) * 60_000);
    assert.equal(saved.evergreen, true);
    assert.equal(saved.variants[0].first_comment, "Doors at ten 👇");
  });

  it("moves a draft to the Trash and brings it back with Undo", async () => {
    const post = await newPost({ concept: `Glaze notes ${tag()}`, status: "draft" });
    await open("drafts");
    await row(post.id).getByRole("button", { name: "Delete post" }).click();
    await confirm().getByText("Move this post to Trash?").waitFor();
    await confirm().getByRole("button", { name: "Move to Trash" }).click();
    await row(post.id).waitFor({ state: "detached" });
    assert.ok((await getPost(post.id)).data.deleted_at, "the post is in the Trash");
    await notice(page, "Moved to Trash.").getByRole("button", { name: "Undo" }).click();
    await row(post.id).waitFor();
    assert.equal((await getPost(post.id)).data.deleted_at, null);
  });

  it("restores one post from the Trash and deletes another for good", async () => {
    const keep = await newPost({ concept: `Keep this ${tag()}`, status: "draft" });
    const gone = await newPost({ concept: `Lose this ${tag()}`, status: "draft" });
    for (const p of [keep, gone]) await api("DELETE", `/workspaces/${ws}/posts/${p.id}`);
    await open("trash");
    await row(keep.id).getByRole("button", { name: "Restore" }).click();
    await notice(page, "Restored.").waitFor();
    await row(keep.id).waitFor({ state: "detached" });
    await row(gone.id).getByRole("button", { name: "Delete forever" }).click();
    await confirm().getByText("Delete this post forever? This can't be undone.").waitFor();
    await confirm().getByRole("button", { name: "Delete forever" }).click();
    await row(gone.id).waitFor({ state: "detached" });
    assert.equal((await getPost(keep.id)).data.deleted_at, null);
    assert.equal((await getPost(gone.id)).status, 404);
  });

  it("shows why a post failed, and publishes it on Retry once the cause is fixed", async () => {
    const concept = `Open studio day ${tag()}`;
    // The stand-in takes only short statuses for a while: the post fails there.
    await configureFake("mastodon", { max_chars: 10 });
    try {
      const post = await newPost({ concept, status: "draft" });
      const first = await api("POST", `/workspaces/${ws}/posts/${post.id}/publish`);
      assert.equal(first.status, "failed");
      await open("failed");
      const card = row(post.id);
      await card.getByText(/character limit of 10/).waitFor();
      await card.getByText("The caption is too long for Mastodon.").waitFor();
      await configureFake("mastodon", { max_chars: 500 });
      await card.getByRole("button", { name: "Retry" }).click();
      await notice(page, "Published 1 platform on retry 🎉").waitFor();
      await card.waitFor({ state: "detached" });
      const done = (await getPost(post.id)).data;
      assert.equal(done.status, "published");
      assert.ok(done.variants[0].external_url);
    } finally {
      await configureFake("mastodon", { max_chars: 500 });
    }
  });

  it("deletes a live post from the sandbox network and the Trash takes it", async () => {
    const post = await newPost({ concept: `Live one ${tag()}`, status: "draft" });
    await api("POST", `/workspaces/${ws}/posts/${post.id}/publish`);
    const statusId = (await getPost(post.id)).data.variants[0].external_url.split("/").pop();
    await open("published");
    await row(post.id).getByRole("button", { name: "Delete post" }).click();
    await confirm().getByRole("button", { name: "Move to Trash" }).click();
    await confirm().getByText(/This post is live on Mastodon/).waitFor();
    await confirm().getByRole("button", { name: "Delete everywhere" }).click();
    await notice(page, "Removed from 1 network(s).").waitFor();
    await notice(page, "Moved to Trash.").waitFor();
    const deletes = (await fakeRequests("mastodon")).filter((r) => r.method === "DELETE" && r.path === `/api/v1/statuses/${statusId}`);
    assert.equal(deletes.length, 1);
    assert.ok((await getPost(post.id)).data.variants[0].removed_at, "the copy is marked as taken down");
    await open("trash");
    await row(post.id).getByRole("button", { name: "Restore" }).click();
    // An earlier test's "Restored." may still be on screen: the row leaving the Trash is the proof.
    await row(post.id).waitFor({ state: "detached" });
    await notice(page, "Restored.").last().waitFor();
  });

  it("imports drafts from a CSV file and names the row it skipped", async () => {
    const t = tag();
    const csv = `platforms,caption,hashtags,scheduled_at,status\nmastodon,"Wheel class, Tuesday ${t}",pottery,,draft\n"mastodon,bluesky","Two places ${t}",,2030-05-01T10:00,scheduled\nmyspace,Nope ${t},,,draft\n`;
    await open("drafts");
    await page.getByRole("button", { name: "Import", exact: true }).waitFor();
    await page.getByLabel("CSV file to import").setInputFiles({ name: "posts.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
    await notice(page, "Imported 2 posts as drafts. 1 row(s) skipped.").waitFor();
    await page.getByText(`Wheel class, Tuesday ${t}`).waitFor();
    const drafts = listOf(await api("GET", `/workspaces/${ws}/posts?status=draft`)).filter((p) => p.concept.endsWith(t));
    assert.equal(drafts.length, 2);
    const two = drafts.find((p) => p.concept.startsWith("Two places"));
    assert.deepEqual(two.variants.map((v) => v.platform), ["mastodon", "bluesky"]);
    await until("the import to show", async () => (await page.getByText(`Two places ${t}`).count()) > 0);
  });
});
