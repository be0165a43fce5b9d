// Review in the real client against the real service: posts waiting in Approvals, the brand's
// client reviewing them from the public link in a fresh browser without an account, the team
// hearing of it (Approvals card, bell and e-mail), a team approval reaching the stand-in
// Mastodon; a campaign with its statistics; posts duplicated between two brands on Bluesky; and a
// page repurposed in the background, picked up again after a reload and taken into the composer.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { BASE, brandWithMastodon, fake, fakeRequests, launch, listOf, mailSnapshot, signedInWorkspace, until, waitForMail } from "./lib.mjs";

describe("approvals", () => {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(async () => browser?.close());

  it("lets the client ask for changes and approve from the link while the team hears of it", async () => {
    const { page, api, ws } = await signedInWorkspace(browser, { name: "Rita Review", tag: "review" });
    const email = (await api("GET", "/auth/me")).email;
    const brand = await brandWithMastodon(api, ws);
    const send = (concept, caption) =>
      api("POST", `/workspaces/${ws}/posts`, { status: "pending_approval", concept, brand_id: brand, variants: [{ platform: "mastodon", caption }] });
    await send("Kiln open day", "Kiln open day this Saturday");
    await send("New glazes", "Three new glazes are in the shop");
    const { url } = await api("POST", `/workspaces/${ws}/brands/${brand}/approval-link`, {});
    const reviewPath = new URL(url).pathname;

    await page.goto("/app#approvals");
    await page.getByRole("heading", { name: "2 posts waiting for review" }).waitFor();

    // The client: a fresh browser profile, no session, no app shell.
    const clientContext = await browser.newContext({ baseURL: BASE });
    const client = await clientContext.newPage();
    await client.goto(reviewPath);
    await client.getByRole("heading", { name: /— content review$/ }).waitFor();
    await client.getByText("Powered by Zentrova").waitFor();
    assert.equal(await client.evaluate(() => localStorage.getItem("token")), null);
    const kiln = client.getByTestId("review-card").filter({ hasText: "Kiln open day this Saturday" });
    await kiln.getByRole("button", { name: "Request changes" }).click();
    await kiln.getByLabel("What would you like changed?").fill("Warmer photo please");
    const seen = await mailSnapshot();
    await kiln.getByRole("button", { name: "Send request" }).click();
    await client.getByText("Changes requested — the team will take a look.").waitFor();

    // The team: the note on the card without a reload, the bell and the e-mail.
    const card = page.getByTestId("approval-card").filter({ hasText: "Kiln open day" });
    await card.getByText("Client requested changes").waitFor();
    await card.getByText("Warmer photo please").waitFor();
    await page.getByRole("button", { name: /^Notifications, \d+ unread$/ }).click();
    await page.getByRole("dialog", { name: "Notifications" }).getByText("Client requested changes").first().waitFor();
    await page.keyboard.press("Escape");
    const mail = await waitForMail(email, { seen });
    assert.match(mail.text, /asked for changes/);
    assert.match(mail.text, /\/app#approvals/);
    assert.ok(!mail.text.includes(reviewPath.split("/").pop()), "the link's token stays out of the mail");

    // Back on the link: the earlier note, then an approval.
    await client.reload();
    const again = client.getByTestId("review-card").filter({ hasText: "Kiln open day this Saturday" });
    await again.getByText("Your earlier note: Warmer photo please").waitFor();
    await again.getByRole("button", { name: "Approve" }).click();
    await client.getByText("Approved — thanks!").waitFor();
    await clientContext.close();

    // The team approves the other post: it goes out to the stand-in Mastodon.
    const glazes = page.getByTestId("approval-card").filter({ hasText: "New glazes" });
    await glazes.getByRole("button", { name: "Approve" }).click();
    await page.getByRole("status").filter({ hasText: "Approved & published 🎉" }).first().waitFor();
    await until("the status on the stand-in Mastodon", async () =>
      (await fakeRequests("mastodon")).some((r) => r.path === "/api/v1/statuses" && String(r.body?.status ?? "").includes("Three new glazes")),
    );
    await page.getByRole("heading", { name: "Nothing to approve" }).waitFor();
  });

  it("creates a campaign that counts the brand's posts and shows its statistics", async () => {
    const { page, api, ws } = await signedInWorkspace(browser, { name: "Cam Paign", tag: "campaign" });
    await page.goto("/app#campaigns");
    await page.getByText("No campaigns yet").waitFor();
    await page.getByLabel("Name", { exact: true }).fill("Spring launch");
    await page.getByRole("button", { name: "Mastodon", exact: true }).click();
    await page.getByRole("button", { name: "Colour #F24E29" }).click();
    await page.getByRole("button", { name: "Create campaign" }).click();
    await page.getByRole("status").filter({ hasText: "Campaign created." }).first().waitFor();
    const card = page.getByTestId("campaign-card").filter({ hasText: "Spring launch" });
    await card.getByText("0 posts").waitFor();

    await api("POST", `/workspaces/${ws}/posts`, { status: "draft", concept: "Spring", variants: [{ platform: "mastodon", caption: "Spring is here" }] });
    await page.reload();
    await card.getByText("1 post", { exact: true }).waitFor();
    await card.getByRole("button", { name: "View stats" }).click();
    await card.getByTestId("campaign-stats").getByText("1 draft").waitFor();
    await card.getByRole("button", { name: "Hide stats" }).click();
    await card.getByTestId("campaign-stats").waitFor({ state: "detached" });
  });

  it("duplicates posts to another brand and repurposes a page into the composer", async () => {
    const { page, api, ws } = await signedInWorkspace(browser, { name: "Dee Dupe", tag: "dupe" });
    const brand = async (path, handle) => {
      const { brand: b } = await api("POST", `/workspaces/${ws}/brands`, { url: fake("site") + path, max_pages: 1 });
      await api("POST", `/workspaces/${ws}/accounts`, { platform: "bluesky", brand_id: b.id, handle, app_password: "abcd-efgh-ijkl-mnop" });
      return b;
    };
    const from = await brand("/", "lumen.bsky.social");
    const to = await brand("/catalog", "kiln.bsky.social");
    // Both scans name their brand after the same shop: the chips are told apart by their place.
    const order = await until("both brands scanned", async () => {
      const list = listOf(await api("GET", `/workspaces/${ws}/brands`));
      return list.every((b) => b.status !== "scraping") && list.map((b) => b.id);
    });
    for (const [i, caption] of ["Mugs restocked", "Studio tour Friday"].entries()) {
      const at = new Date(Date.now() + (i + 3) * 86_400_000).toISOString();
      await api("POST", `/workspaces/${ws}/posts`, { status: "scheduled", scheduled_at: at, brand_id: from.id, concept: caption, variants: [{ platform: "bluesky", caption }] });
    }

    await page.goto("/app#bulkduplicate");
    await page.getByRole("region", { name: "Which brand to copy from?" }).getByTestId("brand-chip").nth(order.indexOf(from.id)).click();
    await page.getByTestId("duplicate-row").filter({ hasText: "Studio tour Friday" }).waitFor();
    await page.getByRole("region", { name: "Copy to which brand & account?" }).getByTestId("brand-chip").nth(order.indexOf(to.id)).click();
    await page.getByText("@kiln.bsky.social").waitFor();
    // Choosing the destination asks for a new preview, which clears the selection: tick after it.
    await page.getByTestId("duplicate-row").filter({ hasText: "Studio tour Friday" }).waitFor();
    await page.getByRole("button", { name: "Select all" }).click();
    await page.getByRole("button", { name: "Duplicate 2 post(s)" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Duplicate" }).click();
    await page.getByRole("status").filter({ hasText: "Duplicated 2 posts." }).first().waitFor();
    const copies = listOf(await api("GET", `/workspaces/${ws}/posts?brand_id=${to.id}`));
    assert.deepEqual(copies.map((p) => [p.source, p.status, p.variants.length]), [["duplicate", "scheduled", 1], ["duplicate", "scheduled", 1]]);

    // The job's answer is held back on this first visit: the reload finds it by its stored id.
    await page.route("**/api/ai/repurpose/*", (route) =>
      route.request().method() === "GET" ? route.fulfill({ json: { status: "pending" } }) : route.fallback(),
    );
    await page.goto("/app#repurpose");
    await page.getByRole("textbox", { name: "Source" }).fill(`${fake("site")}/`);
    await page.getByText("We'll read the page and repurpose it.").waitFor();
    await page.getByRole("button", { name: "Repurpose", exact: true }).click();
    await page.getByText("Rewriting into every format…").waitFor();
    await until("the job's id in storage", () => page.evaluate((w) => localStorage.getItem(`ztv_repurpose_job_${w}`), ws));
    await page.unroute("**/api/ai/repurpose/*");
    await page.reload();
    const linkedin = page.getByTestId("repurpose-result").filter({ hasText: "LinkedIn post" });
    await linkedin.waitFor();
    assert.equal(await page.evaluate((w) => localStorage.getItem(`ztv_repurpose_job_${w}`), ws), null);
    const text = (await linkedin.locator("p.whitespace-pre-wrap").textContent()).trim();
    await linkedin.getByRole("button", { name: "Compose" }).click();
    await page.waitForURL(/#composer$/);
    await page.getByRole("button", { name: "Next: Compose →" }).click();
    await until("the composer's caption", async () => (await page.getByRole("textbox", { name: "Caption" }).inputValue()).includes(text.slice(0, 20)));
  });
});
