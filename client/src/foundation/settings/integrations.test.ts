import { describe, expect, it, vi } from "vitest";
import type { ApiKey } from "../api/settings";
import { CONNECTOR_KEY_LABEL, EXISTING_KEY_QUESTION, connectorUrl, keyRow, publicApiBase, sampleRequest, setUpConnector } from "./integrations";

const key = (over: Partial<ApiKey> = {}): ApiKey => ({ id: 1, prefix: "ztv_AbCdEfGh", label: "API key", revoked: false, last_used_at: null, ...over });

describe("API & Integrations rules", () => {
  it.each([
    ["https://zentrova.example", "https://zentrova.example/api/mcp?key=ztv_a-b_c", "https://zentrova.example/api/v1"],
    ["https://zentrova.example/", "https://zentrova.example/api/mcp?key=ztv_a-b_c", "https://zentrova.example/api/v1"],
    ["http://127.0.0.1:8443//", "http://127.0.0.1:8443/api/mcp?key=ztv_a-b_c", "http://127.0.0.1:8443/api/v1"],
  ])("builds the connector and API addresses from %s", (origin, connector, base) => {
    expect(connectorUrl(origin, "ztv_a-b_c")).toBe(connector);
    expect(publicApiBase(origin)).toBe(base);
  });

  it.each([
    [key(), "API key · never used"],
    [key({ last_used_at: "2026-03-04T10:00:00Z" }), "API key · used 4 March"],
    [key({ revoked: true }), "API key · never used · revoked"],
    [key({ label: "Zap", last_used_at: "2026-03-04T10:00:00Z", revoked: true }), "Zap · used 4 March · revoked"],
  ])("reads a key row", (k, detail) => {
    const row = keyRow(k, (iso) => (iso.startsWith("2026-03-04") ? "4 March" : "?"));
    expect(row).toEqual({ masked: "ztv_AbCdEfGh••••", detail });
  });

  it("samples a request that creates and publishes a post with the key header", () => {
    const text = sampleRequest("https://z.example/api/v1");
    expect(text).toContain("curl -X POST https://z.example/api/v1/posts");
    expect(text).toContain('-H "X-API-Key: ');
    const body = JSON.parse(text.slice(text.indexOf("'") + 1, text.lastIndexOf("'")));
    expect(body).toMatchObject({ platforms: ["x", "linkedin"], publish: true });
    expect(typeof body.caption).toBe("string");
  });
});

describe("connector set-up", () => {
  const steps = (keys: ApiKey[] | Error, answer: boolean) => ({
    listKeys: vi.fn(() => (keys instanceof Error ? Promise.reject(keys) : Promise.resolve(keys))),
    confirm: vi.fn(() => Promise.resolve(answer)),
    createKey: vi.fn(() => Promise.resolve({ key: "ztv_new" })),
  });

  it.each([
    ["no keys", [] as ApiKey[], false, false],
    ["only revoked keys", [key({ revoked: true })], false, false],
    ["an unreadable list", new Error("offline"), false, false],
    ["a live key, confirmed", [key()], true, true],
  ])("with %s makes a fresh connector key", async (_, keys, answer, asked) => {
    const s = steps(keys, answer);
    expect(await setUpConnector("https://z.example", s)).toBe("https://z.example/api/mcp?key=ztv_new");
    expect(s.createKey).toHaveBeenCalledWith(CONNECTOR_KEY_LABEL);
    expect(s.confirm).toHaveBeenCalledTimes(asked ? 1 : 0);
  });

  it("stops when a live key exists and the question is declined", async () => {
    const s = steps([key()], false);
    expect(await setUpConnector("https://z.example", s)).toBeNull();
    expect(s.confirm).toHaveBeenCalledWith(EXISTING_KEY_QUESTION);
    expect(s.createKey).not.toHaveBeenCalled();
  });

  it("lets a failed create reach the caller", async () => {
    const s = steps([], true);
    s.createKey.mockImplementation(() => Promise.reject(new Error("402")));
    await expect(setUpConnector("https://z.example", s)).rejects.toThrow("402");
  });
});
