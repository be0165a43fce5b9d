// Workspace API keys from the API & Integrations tab, against the real service: a key is shown
// once, works on the public API, and stops working the moment it is revoked; the connector
// address answers the assistant protocol.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { BASE, launch, signedInWorkspace } from "./lib.mjs";

const me = (key) => fetch(`${BASE}/api/v1/me`, { headers: { "X-API-Key": key } });

describe("an owner automates the workspace with API keys", () => {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
  });

  it("generates a key, sees it once, uses it, revokes it, and sets up the connector", async () => {
    const { page, ws } = await signedInWorkspace(browser, { name: "Kai Keys", tag: "keys" });
    await page.goto("/app#settings");
    await page.getByRole("tab", { name: "API & Integrations" }).click();
    await page.getByText("No keys yet. Generate one to start automating.").waitFor();
    await page.getByText(`${new URL(BASE).origin}/api/v1`, { exact: true }).waitFor();

    await page.getByRole("button", { name: "Generate key" }).click();
    await page.getByText("Copy your key now — it won't be shown again.").waitFor();
    const key = await page.getByLabel("New API key").inputValue();
    assert.match(key, /^ztv_[A-Za-z0-9_-]{43}$/);
    const row = page.getByRole("list", { name: "API keys" }).getByRole("listitem");
    await row.filter({ hasText: `${key.slice(0, 12)}••••` }).filter({ hasText: "API key · never used" }).waitFor();
    const answer = await me(key);
    assert.equal(answer.status, 200);
    assert.equal((await answer.json()).workspace.id, ws);

    // A fresh visit shows only the prefix: the key itself is never shown again.
    await page.reload();
    await page.getByRole("tab", { name: "API & Integrations" }).click();
    await page.getByText(`${key.slice(0, 12)}••••`).waitFor();
    assert.equal(await page.getByLabel("New API key").count(), 0);
    assert.equal(await page.getByText(key, { exact: false }).count(), 0);

    await page.getByRole("button", { name: `Revoke ${key.slice(0, 12)}••••` }).click();
    await page.getByRole("dialog").getByText("Revoke this key? Apps using it will stop working.").waitFor();
    await page.getByRole("dialog").getByRole("button", { name: "Revoke" }).click();
    await row.filter({ hasText: "· revoked" }).waitFor();
    assert.equal((await me(key)).status, 401);

    // Only a revoked key exists, so the connector is made without a question.
    await page.getByRole("button", { name: "Connect to Claude" }).click();
    await page.getByText("Your private connector URL — copy it now, it won't be shown again.").waitFor();
    const address = await page.getByLabel("Connector URL").inputValue();
    assert.ok(address.startsWith(`${new URL(BASE).origin}/api/mcp?key=ztv_`), address);
    await row.filter({ hasText: "AI assistant (Claude / ChatGPT)" }).waitFor();
    const hello = await fetch(address, {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json, text/event-stream" },
      body: JSON.stringify({
        jsonrpc: "2.0",
        id: 1,
        method: "initialize",
        params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "journey", version: "1" } },
      }),
    });
    assert.equal(hello.status, 200);
    assert.equal((await hello.json()).result.serverInfo.name, "Zentrova");

    // A second connector now asks first, and Cancel makes nothing.
    await page.getByRole("button", { name: "Connect to Claude" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText(/You already have an API key\. A connector needs its own fresh key/).waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "hidden" });
    assert.equal(await row.count(), 2);
  });
});
