import { installFakeHost } from "../test/fakeHost";
import { decideLink, interceptExternalLinks } from "./externalLinks";

const page = "https://app.zentrova.test/app#composer";
const own = "app.zentrova.test";

describe("external-link decisions", () => {
  it.each([
    ["https://app.zentrova.test/pricing", "desktop", "keep"],
    ["HTTPS://APP.ZENTROVA.TEST/x", "desktop", "keep"],
    ["https://cdn.app.zentrova.test/file.png", "desktop", "keep"],
    ["https://example.com/page", "desktop", "desktop"],
    ["http://example.com", "mobile", "mobile"],
    ["https://example.com/page", "browser", "keep"],
    ["https://notapp.zentrova.test.evil.com/", "desktop", "desktop"],
    ["https://evilapp.zentrova.test/", "desktop", "desktop"],
    ["/relative/path", "desktop", "keep"],
    ["mailto:help@example.com", "desktop", "keep"],
    ["//example.com/protocol-relative", "desktop", "keep"],
    ["https://", "desktop", "keep"],
  ] as const)("%s with host %s → %s", (href, kind, decision) => {
    expect(decideLink(href, page, own, kind)).toBe(decision);
  });

  it("sends an outside link to the shell with the address as written and keeps the window", async () => {
    const host = installFakeHost();
    const stop = interceptExternalLinks();
    const a = document.createElement("a");
    a.setAttribute("href", "https://Example.com/a?b=1");
    a.innerHTML = "<span>go</span>";
    document.body.appendChild(a);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    a.querySelector("span")!.dispatchEvent(click);
    await Promise.resolve();
    expect(click.defaultPrevented).toBe(true);
    expect(host.calls).toEqual([{ cmd: "plugin:shell|open", args: { path: "https://Example.com/a?b=1" } }]);
    stop();
    a.remove();
    host.remove();
  });
});
