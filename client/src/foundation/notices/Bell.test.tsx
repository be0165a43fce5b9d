import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService } from "../../test/fakeService";
import { toastSnapshot } from "../toast";
import { Bell } from "./Bell";

vi.setConfig({ testTimeout: 20_000 });

let service: ReturnType<typeof fakeService>;
afterEach(() => service?.restore());

const item = (id: number, read = false) => ({ id, kind: "failed", title: `Post ${id} failed`, read, push: false, created_at: new Date().toISOString() });

describe("notification bell", () => {
  it("announces only what arrives after its first read, and opens an item's section", async () => {
    const user = userEvent.setup();
    let items = [item(2), item(1)];
    service = fakeService((req) => {
      if (req.url === "/workspaces/3/notifications") return { status: 200, data: { items, unread: items.filter((n) => !n.read).length } };
      if (req.method === "POST") return { status: 204 };
      return undefined;
    });
    const opened: string[] = [];
    const counts: number[] = [];
    render(<Bell workspaceId={3} onOpen={(s) => opened.push(s)} onUnread={(n) => counts.push(n)} />);
    await screen.findByRole("button", { name: "Notifications, 2 unread" });
    expect(toastSnapshot().notices.map((n) => n.msg)).not.toContain("Post 2 failed");

    items = [item(3), ...items];
    act(() => void window.dispatchEvent(new CustomEvent("ztv:notification")));
    await screen.findByRole("button", { name: "Notifications, 3 unread" });
    expect(toastSnapshot().notices.filter((n) => n.msg === "Post 3 failed")).toHaveLength(1);

    await user.click(screen.getByRole("button", { name: "Notifications, 3 unread" }));
    const panel = screen.getByRole("dialog", { name: "Notifications" });
    expect(within(panel).getByText("Today")).toBeInTheDocument();
    await user.click(within(panel).getByRole("button", { name: /Post 3 failed/ }));
    expect(opened).toEqual(["published"]);
    expect(counts.at(-1)).toBe(2);
    await waitFor(() => expect(service.seen.some((r) => r.method === "POST" && r.url === "/workspaces/3/notifications/3/read")).toBe(true));
  });
});
