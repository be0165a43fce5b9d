import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ToastHost } from "../../components/ToastHost";
import { fakeService } from "../../test/fakeService";
import { BrandPicker } from "./BrandPicker";
import { invalidateCached } from "./cachedGet";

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
    await new Promise((r) => setTimeout(r, 20));
    expect(container).toBeEmptyDOMElement();
  });
});
