import { toast, toastSnapshot } from "./toast";

const ids = () => toastSnapshot().notices.map((n) => n.id);

describe("toast lifetimes", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
  });

  it("keeps an error 6.5 s and a success 3.8 s", () => {
    const err = toast.error("bad");
    const ok = toast.success("good");
    vi.advanceTimersByTime(3_799);
    expect(ids()).toEqual([err, ok]);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([err]);
    vi.advanceTimersByTime(6_500 - 3_800 - 1);
    expect(ids()).toEqual([err]);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([]);
  });

  it("honours an explicit ttl and gives actions 6 s by default", () => {
    const a = toast.info("short", 1_000);
    const b = toast.action("undo?", { label: "Undo", onAction: () => undefined });
    vi.advanceTimersByTime(1_000);
    expect(ids()).toEqual([b]);
    vi.advanceTimersByTime(5_000);
    expect(ids()).toEqual([]);
    expect(a).toBeLessThan(b);
  });

  it("keeps a loading notice until updated, then 4.2 s (6.5 s for an error)", () => {
    const l = toast.loading("Saving…");
    const e = toast.loading("Sending…");
    vi.advanceTimersByTime(60_000);
    expect(ids()).toEqual([l, e]);
    toast.update(l, { variant: "success", msg: "Saved" });
    toast.update(e, { variant: "error", msg: "Failed" });
    expect(toastSnapshot().notices.find((n) => n.id === l)).toMatchObject({ variant: "success", msg: "Saved", persist: false });
    vi.advanceTimersByTime(4_200);
    expect(ids()).toEqual([e]);
    vi.advanceTimersByTime(2_300);
    expect(ids()).toEqual([]);
  });

  it("removes a dismissed notice at once", () => {
    const l = toast.loading("x");
    toast.dismiss(l);
    expect(ids()).toEqual([]);
  });
});

describe("confirm", () => {
  it("answers the caller and replaces an earlier question, which counts as declined", async () => {
    const first = toast.confirm("Delete A?", { danger: true });
    const second = toast.confirm("Delete B?");
    expect(await first).toBe(false);
    expect(toastSnapshot().confirm?.msg).toBe("Delete B?");
    toastSnapshot().confirm?.answer(true);
    expect(await second).toBe(true);
    expect(toastSnapshot().confirm).toBeNull();
  });
});
