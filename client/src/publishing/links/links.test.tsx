import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router";
import { ToastHost } from "../../components/ToastHost";
import { fakeService } from "../../test/fakeService";
import type { SectionProps } from "../../foundation/shell/sections";
import BioPublic from "../BioPublic";
import LinkInBio from "../LinkInBio";
import ShortLinks from "../ShortLinks";
import type { BioPage, PublicBioPage } from "./api";
import { beaconUrl, clickPath, iconCandidates, iconLetter, themeOf } from "./bioLogic";

// Typing through user events takes seconds when the machine is busy.
vi.setConfig({ testTimeout: 30_000 });

let service: ReturnType<typeof fakeService> | undefined;
afterEach(() => {
  cleanup();
  service?.restore();
  service = undefined;
  delete window.__ztvGA4;
  document.head.querySelectorAll("script[src*='googletagmanager']").forEach((s) => s.remove());
});

const props = { workspaceId: 7 } as SectionProps;

/** Clicks a link the way a visitor does, without the test page going anywhere. */
async function clickWithoutLeaving(link: HTMLElement) {
  link.addEventListener("click", (e) => e.preventDefault());
  await userEvent.click(link);
}

describe("bio page logic", () => {
  it("draws unknown themes as Citrus and finds icons for addresses typed without a scheme", () => {
    expect(themeOf("neon").label).toBe("Citrus");
    expect(themeOf(undefined).key).toBe("citrus");
    expect(themeOf("deep")).toMatchObject({ label: "Deep sea", dark: true });
    expect(iconCandidates("www.shop.example/sale")).toEqual([
      "https://www.shop.example/apple-touch-icon.png",
      "https://www.shop.example/favicon-32.png",
      "https://www.shop.example/favicon.ico",
      "https://www.google.com/s2/favicons?domain=shop.example&sz=128",
      "https://icons.duckduckgo.com/ip3/shop.example.ico",
    ]);
    expect(iconCandidates("mailto:hi@shop.example")).toEqual([]);
    expect(iconLetter("www.shop.example", "Shop")).toBe("S");
    expect(iconLetter("", "news")).toBe("N");
    expect(iconLetter("", "")).toBe("?");
  });

  it("reports clicks by title, else URL, else 'link', cut to 80 characters", () => {
    expect(clickPath("ann", { title: "Shop", url: "https://x.test" })).toBe("/bio/ann → Shop");
    expect(clickPath("ann", { title: "", url: "https://x.test" })).toBe("/bio/ann → https://x.test");
    expect(clickPath("ann", { title: "", url: "" })).toBe("/bio/ann → link");
    expect(clickPath("ann", { title: "x".repeat(100), url: "" })).toBe(`/bio/ann → ${"x".repeat(80)}`);
    const u = new URL(beaconUrl("https://svc.test", { k: "ztv_1", p: "/bio/ann → Shop", r: "", s: "linkinbio-click", t: 5 }));
    expect(u.pathname).toBe("/api/px.gif");
    expect(Object.fromEntries(u.searchParams)).toEqual({ k: "ztv_1", p: "/bio/ann → Shop", r: "", s: "linkinbio-click", t: "5" });
  });
});

describe("ShortLinks", () => {
  it("totals clicks and sends the alias only when one was typed", async () => {
    let links = [
      { id: 1, code: "abc1234", target_url: "https://a.test/", clicks: 2 },
      { id: 2, code: "def5678", target_url: "https://b.test/", clicks: 0 },
      { id: 3, code: "sale", target_url: "https://c.test/", clicks: 5 },
    ];
    service = fakeService((req) => {
      if (req.method === "GET" && req.url === "/workspaces/7/shortlinks") return { status: 200, data: links };
      if (req.method === "POST") {
        const body = JSON.parse(String(req.data));
        if (body.code === "taken") return { status: 409, data: { detail: "That alias is already taken. Try another one." } };
        links = [{ id: 4, code: body.code ?? "new1234", target_url: body.target_url, clicks: 0 }, ...links];
        return { status: 201, data: links[0] };
      }
      return undefined;
    });
    const user = userEvent.setup();
    render(
      <>
        <ToastHost />
        <ShortLinks {...props} />
      </>,
    );
    expect(await screen.findByText("7 total clicks")).toBeInTheDocument();
    expect(screen.getByLabelText("2 clicks")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Shorten" })).toBeDisabled();

    await user.click(screen.getByLabelText("Long URL"));
    await user.paste("shop.example/x");
    await user.click(screen.getByRole("button", { name: "Shorten" }));
    expect(await screen.findByText("Short link created.")).toBeInTheDocument();
    const posts = service.seen.filter((r) => r.method === "POST").map((r) => JSON.parse(String(r.data)));
    expect(posts[0]).toEqual({ target_url: "shop.example/x" });
    expect(screen.getByLabelText("Long URL")).toHaveValue("");

    await user.click(screen.getByLabelText("Long URL"));
    await user.paste("https://x.test");
    await user.click(screen.getByLabelText("Optional custom alias"));
    await user.paste("taken");
    await user.click(screen.getByRole("button", { name: "Shorten" }));
    expect(await screen.findByText("That alias is already taken. Try another one.")).toBeInTheDocument();
    expect(screen.getByLabelText("Optional custom alias")).toHaveValue("taken");
  });
});

describe("LinkInBio", () => {
  const page: BioPage = {
    slug: "ann",
    title: "Ann",
    bio: "",
    avatar: "",
    theme: "",
    links: [
      { title: "Shop", url: "shop.example" },
      { title: "", url: "https://draft.example" },
      { title: "Blog", url: "" },
    ],
  };

  it("moves links within their ends, counts titled ones and saves all six fields", async () => {
    service = fakeService((req) => {
      if (req.method === "GET" && req.url === "/workspaces/7/bio") return { status: 200, data: page };
      if (req.method === "PUT") return { status: 200, data: { ...JSON.parse(String(req.data)), slug: "ann-2" } };
      return undefined;
    });
    const user = userEvent.setup();
    render(<LinkInBio {...props} />);
    expect(await screen.findByText("Links (2)")).toBeInTheDocument();
    const ups = screen.getAllByRole("button", { name: "Move up" });
    const downs = screen.getAllByRole("button", { name: "Move down" });
    expect(ups[0]).toBeDisabled();
    expect(downs[2]).toBeDisabled();
    await user.click(downs[0]!);
    expect(screen.getByLabelText("Label of link 2")).toHaveValue("Shop");

    const preview = screen.getByRole("region", { name: "Preview" });
    expect(within(preview).queryByText("https://draft.example")).toBeNull();
    expect(within(preview).getAllByRole("link").map((a) => a.textContent)).toEqual(["Shop", "Blog"]);

    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("button", { name: "Saved" })).toBeInTheDocument();
    const put = service.seen.find((r) => r.method === "PUT")!;
    expect(Object.keys(JSON.parse(String(put.data))).sort()).toEqual(["avatar", "bio", "links", "slug", "theme", "title"]);
    expect(screen.getByLabelText("Handle")).toHaveValue("ann-2");
  });
});

describe("BioPublic", () => {
  const loaded: string[] = [];
  class RecordingImage {
    referrerPolicy = "";
    set src(v: string) {
      loaded.push(v);
    }
  }
  beforeEach(() => {
    loaded.length = 0;
    vi.stubGlobal("Image", RecordingImage);
  });
  afterEach(() => vi.unstubAllGlobals());

  function open(answer: Partial<PublicBioPage> | null) {
    service = fakeService((req) => {
      if (req.url !== "/public/bio/ann") return undefined;
      if (!answer) return { status: 404, data: { detail: "This page doesn't exist." } };
      return { status: 200, data: { slug: "ann", title: "Ann", bio: "", avatar: "", theme: "neon", links: [], ...answer } };
    });
    render(
      <MemoryRouter initialEntries={["/bio/ann"]}>
        <Routes>
          <Route path="/bio/:slug" element={<BioPublic />} />
        </Routes>
      </MemoryRouter>,
    );
  }

  it("counts the view and each click, shows only titled links and loads the GA4 tag once", async () => {
    open({ analytics_key: "ztv_k", ga4_id: "G-TEST123", links: [{ title: "Shop", url: "https://shop.example" }, { title: "", url: "https://x.example" }] });
    const link = await screen.findByRole("link", { name: "Shop" });
    expect(screen.getByText("Made with Zentrova")).toBeInTheDocument();
    expect(screen.getAllByRole("link")).toHaveLength(2); // the link and the footer
    expect(document.querySelector("[data-theme]")).toHaveAttribute("data-theme", "citrus");
    const views = loaded.filter((u) => u.includes("/api/px.gif")).map((u) => Object.fromEntries(new URL(u).searchParams));
    expect(views).toEqual([expect.objectContaining({ k: "ztv_k", p: "/bio/ann", s: "linkinbio" })]);
    await clickWithoutLeaving(link);
    const click = Object.fromEntries(new URL(loaded.at(-1)!).searchParams);
    expect(click).toMatchObject({ k: "ztv_k", p: "/bio/ann → Shop", s: "linkinbio-click", r: window.location.href });
    expect(document.head.querySelectorAll("script[src*='googletagmanager']")).toHaveLength(1);
    expect(window.dataLayer?.length).toBeGreaterThanOrEqual(2);
  });

  it("sends nothing and loads no tag without a key or an id, and says when the page is missing", async () => {
    open({ links: [{ title: "Shop", url: "https://shop.example" }] });
    await clickWithoutLeaving(await screen.findByRole("link", { name: "Shop" }));
    expect(loaded.filter((u) => u.includes("/api/px.gif"))).toEqual([]);
    expect(document.head.querySelector("script[src*='googletagmanager']")).toBeNull();
    cleanup();
    service?.restore();
    open(null);
    expect(await screen.findByText("This page doesn't exist.")).toBeInTheDocument();
  });
});
