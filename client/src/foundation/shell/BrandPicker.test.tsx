import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ToastHost } from "../../components/ToastHost";
import { fakeService } from "../../test/fakeService";
import { BrandPicker } from "./BrandPicker";
import { cachedGet, invalidateCached } from "./cachedGet";
import * as accounts from "../../engagement/ConnectAccounts/api";
import * as brandCalls from "../../brands/Brands/api";

let service: ReturnType<typeof fakeService>;
afterEach(() => {
  service?.restore();
  invalidateCached("/workspaces/");
});

function serve(brands: unknown, accounts: { status: number; data?: unknown }) {
  service = fakeService((req) => {
    if (req.url === "/workspaces/5/brands") return { status: 200, data: brands };
    if (req.url === "/workspaces/5/accounts") return accounts;
    return undefined;
  });
}

describe("BrandPicker", () => {
  const brands = [
    { id: 1, name: "Quiet Co", account_count: 0 },
    { id: 2, name: "Loud Co", account_count: 3, favicon_url: "/f.png" },
  ];

  it("greys a brand without a connected account and only warns when it is chosen", async () => {
    const user = userEvent.setup();
    serve(brands, { status: 200, data: [{ status: "connected", brand_id: 2 }, { status: "expired", brand_id: 1 }] });
    const onChange = vi.fn();
    render(
      <>
        <ToastHost />
        <BrandPicker workspaceId={5} value={null} onChange={onChange} />
      </>,
    );
    await user.click(await screen.findByRole("button", { name: "All brands" }));
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["All brands", "Loud Co", expect.stringMatching(/Quiet Co\s*no accounts$/)]);
    await user.click(screen.getByTitle("No social account connected yet"));
    expect(
      await screen.findByText("No social account connected for Quiet Co yet — connect one in Brands → Accounts."),
    ).toBeInTheDocument();
    expect(onChange).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: /Loud Co/ }));
    expect(onChange).toHaveBeenCalledWith(2);
  });

  it("greys nothing when the accounts cannot be read, and draws nothing without brands", async () => {
    const user = userEvent.setup();
    serve(brands, { status: 500 });
    const { unmount } = render(<BrandPicker workspaceId={5} value={1} onChange={() => undefined} />);
    await user.click(await screen.findByRole("button", { name: "Quiet Co" }));
    expect(screen.queryByText("no accounts")).toBeNull();
    unmount();
    service.restore();
    invalidateCached("/workspaces/");
    serve([], { status: 200, data: [] });
    const { container } = render(<BrandPicker workspaceId={5} value={null} onChange={() => undefined} />);
    // The picker's own read is the one pending here; once it has answered, the picker has drawn.
    await act(() => cachedGet("/workspaces/5/brands"));
    expect(service.seen.filter((r) => r.url === "/workspaces/5/brands")).toHaveLength(1);
    expect(container).toBeEmptyDOMElement();
  });
});

describe("BrandPicker after changes elsewhere", () => {
  const brand = { brand: { id: 1, name: "Quiet Co" } };
  const changes: Array<[string, () => Promise<unknown>]> = [
    ["connecting an account", () => accounts.connectAccount(5, { platform: "mastodon", brand_id: 1 })],
    ["reconnecting an account", () => accounts.reconnectAccount(5, 9, { platform: "mastodon", brand_id: 1 })],
    ["creating a Nostr account", () => accounts.generateNostr(5, 1)],
    ["reassigning an account", () => accounts.moveAccount(5, 9, 1)],
    ["re-checking an account", () => accounts.verifyAccount(5, 9)],
    ["disconnecting an account", () => accounts.disconnectAccount(5, 9, true)],
    ["creating a brand", () => brandCalls.createBrand(5, "https://quiet.test/", 8)],
    ["changing a brand", () => brandCalls.patchBrand(5, 1, { accent_color: "#112233" })],
    ["re-scanning a brand, which may rename it", () => brandCalls.rescanBrand(5, 1, 8)],
    ["starring a brand", () => brandCalls.toggleFavorite(5, 1)],
    ["deleting a brand", () => brandCalls.deleteBrand(5, 1)],
  ];

  it.each(changes)("reads brands and accounts afresh after %s, whether or not the service agreed", async (_, change) => {
    for (const refused of [false, true]) {
      service = fakeService((req) => {
        if (req.method === "GET") return { status: 200, data: [] };
        return refused ? { status: 403, data: { detail: "No." } } : { status: 200, data: brand };
      });
      const reads = () => service.seen.filter((r) => r.method === "GET").map((r) => r.url);
      await cachedGet("/workspaces/5/brands");
      await cachedGet("/workspaces/5/accounts");
      await cachedGet("/workspaces/6/accounts");
      await change().catch(() => undefined);
      await cachedGet("/workspaces/5/brands");
      await cachedGet("/workspaces/5/accounts");
      await cachedGet("/workspaces/6/accounts");
      // Another workspace's lists stay remembered.
      expect(reads()).toEqual([
        "/workspaces/5/brands",
        "/workspaces/5/accounts",
        "/workspaces/6/accounts",
        "/workspaces/5/brands",
        "/workspaces/5/accounts",
      ]);
      service.restore();
      invalidateCached("/workspaces/");
    }
  });

  it("greys a brand whose only account was just disconnected", async () => {
    const user = userEvent.setup();
    let list = [{ id: 9, status: "connected", brand_id: 1 }];
    service = fakeService((req) => {
      if (req.url === "/workspaces/5/brands") return { status: 200, data: [{ id: 1, name: "Quiet Co" }] };
      if (req.url === "/workspaces/5/accounts") return { status: 200, data: list };
      if (req.method === "DELETE") {
        list = [];
        return { status: 204 };
      }
      return undefined;
    });
    const first = render(<BrandPicker workspaceId={5} value={null} onChange={() => undefined} />);
    await user.click(await screen.findByRole("button", { name: "All brands" }));
    expect(screen.queryByText("no accounts")).toBeNull();
    first.unmount();
    await accounts.disconnectAccount(5, 9, false);
    render(<BrandPicker workspaceId={5} value={null} onChange={() => undefined} />);
    await user.click(await screen.findByRole("button", { name: "All brands" }));
    expect(await screen.findByText("no accounts")).toBeInTheDocument();
  });
});
