import { api, errorText, eventsUrl, keepAliveSave } from "./api";
import { consumeHandoff, currentUser, getToken, logout, saveAuth } from "./session";
import { fakeService } from "../test/fakeService";

let service: ReturnType<typeof fakeService>;
let assign: ReturnType<typeof vi.fn>;

beforeEach(() => {
  assign = vi.fn();
  vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, assign, pathname: "/app" } as Location);
});
afterEach(() => {
  service?.restore();
  vi.restoreAllMocks();
});

function setPath(pathname: string) {
  vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, assign, pathname } as Location);
}

describe("session storage", () => {
  it("prefers the tab store's token and user over the local store's", async () => {
    saveAuth("local-token", { name: "Operator" });
    sessionStorage.setItem("token", "tab-token");
    sessionStorage.setItem("user", JSON.stringify({ name: "Customer" }));
    expect(getToken()).toBe("tab-token");
    expect(currentUser()?.name).toBe("Customer");
    service = fakeService(() => ({ status: 200, data: [] }));
    await api.get("/workspaces");
    expect(service.seen[0].headers.Authorization).toBe("Bearer tab-token");
  });

  it("reads the token when sending, so a sign-in without a reload is used at once", async () => {
    service = fakeService(() => ({ status: 200, data: {} }));
    await api.get("/a");
    expect(service.seen[0].headers.Authorization).toBeUndefined();
    saveAuth("fresh", { name: "A" });
    await api.get("/b");
    expect(service.seen[1].headers.Authorization).toBe("Bearer fresh");
  });

  it("yields no user for an unreadable record and clears both stores on logout", () => {
    localStorage.setItem("user", "{not json");
    expect(currentUser()).toBeNull();
    saveAuth("t", { name: "A" });
    sessionStorage.setItem("token", "s");
    logout();
    expect(getToken()).toBeNull();
    expect(localStorage.getItem("user")).toBeNull();
  });
});

describe("401 and 402", () => {
  it("ends the session and loads /login on a 401 outside the sign-in pages", async () => {
    saveAuth("t", { name: "A" });
    service = fakeService(() => ({ status: 401, data: { detail: "Not authenticated" } }));
    await expect(api.get("/workspaces")).rejects.toBeTruthy();
    expect(getToken()).toBeNull();
    expect(assign).toHaveBeenCalledWith("/login");
  });

  it.each(["/login", "/signup"])("leaves storage and the page alone on a 401 at %s", async (path) => {
    setPath(path);
    saveAuth("t", { name: "A" });
    service = fakeService(() => ({ status: 401, data: { detail: "Wrong password." } }));
    const err = await api.post("/auth/login", {}).catch((e: unknown) => e);
    expect(errorText(err, "Login failed. Check your credentials.")).toBe("Wrong password.");
    expect(getToken()).toBe("t");
    expect(assign).not.toHaveBeenCalled();
  });

  it("clears only the hand-off tab's session on a 401 there", async () => {
    saveAuth("operator", { name: "Op" });
    sessionStorage.setItem("token", "customer");
    sessionStorage.setItem("user", "{}");
    service = fakeService(() => ({ status: 401 }));
    await expect(api.get("/workspaces")).rejects.toBeTruthy();
    expect(sessionStorage.getItem("token")).toBeNull();
    expect(sessionStorage.getItem("user")).toBeNull();
    expect(localStorage.getItem("token")).toBe("operator");
  });

  it.each([
    [undefined, "You've reached your plan limit. Upgrade to continue."],
    [{ detail: "Your plan allows 3 brands." }, "Your plan allows 3 brands."],
  ])("raises ztv:upgrade on a 402 (%j)", async (body, message) => {
    const heard = vi.fn();
    window.addEventListener("ztv:upgrade", heard);
    service = fakeService(() => ({ status: 402, data: body }));
    await expect(api.post("/workspaces", { name: "x" })).rejects.toBeTruthy();
    window.removeEventListener("ztv:upgrade", heard);
    expect((heard.mock.calls[0][0] as CustomEvent).detail).toEqual({ message });
  });
});

describe("error words", () => {
  it("shows the service's sentence, else the page's fallback, never a status", () => {
    expect(errorText(new Error("Request failed with status code 500"), "Couldn't save.")).toBe("Couldn't save.");
    expect(errorText(undefined, "Couldn't save.")).toBe("Couldn't save.");
  });
});

describe("operator hand-off", () => {
  it("moves the fragment's token and user into the tab store and drops the fragment without a history entry", () => {
    vi.restoreAllMocks();
    window.history.replaceState(null, "", "/app");
    const user = encodeURIComponent(JSON.stringify({ name: "Customer C" }));
    window.history.pushState(null, "", `/app#imptoken=tok%2B1&impuser=${user}`);
    const length = window.history.length;
    consumeHandoff();
    expect(sessionStorage.getItem("token")).toBe("tok+1");
    expect(currentUser()?.name).toBe("Customer C");
    expect(localStorage.getItem("token")).toBeNull();
    expect(window.location.pathname + window.location.search + window.location.hash).toBe("/app");
    expect(window.history.length).toBe(length);
  });

  it("leaves an ordinary fragment alone", () => {
    vi.restoreAllMocks();
    window.history.replaceState(null, "", "/app#calendar");
    consumeHandoff();
    expect(window.location.hash).toBe("#calendar");
    expect(sessionStorage.getItem("token")).toBeNull();
  });
});

describe("requests outside api", () => {
  it("sends a keep-alive save with the token and JSON body", () => {
    saveAuth("t1", {});
    const fetchSpy = vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response(null, { status: 204 }));
    keepAliveSave("/workspaces/3/posts/draft", { caption: "hi" });
    const [url, init] = fetchSpy.mock.calls[0] as [string, RequestInit];
    expect(url).toBe(`${location.origin}/api/workspaces/3/posts/draft`);
    expect(init).toMatchObject({ method: "POST", keepalive: true, body: '{"caption":"hi"}' });
    expect(init.headers).toMatchObject({ "Content-Type": "application/json", Authorization: "Bearer t1" });
  });

  it("puts the token in the event stream's query", () => {
    expect(eventsUrl()).toBeNull();
    saveAuth("a b/c", {});
    expect(eventsUrl()).toBe(`${location.origin}/api/events?token=a%20b%2Fc`);
  });
});
