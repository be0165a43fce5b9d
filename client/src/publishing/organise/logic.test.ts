import { AxiosError, AxiosHeaders } from "axios";
import { describe, expect, it } from "vitest";
import { copyText, duplicateMessage, firstWithPosts, latestOnly, mergeTags, parseHashtags, pollGone, sourceProblem } from "./logic";

describe("hashtags", () => {
  it.each([
    ["launch, #launch  growth", ["#launch", "#growth"]],
    [" ,, ", []],
    ["#a #b a", ["#a", "#b"]],
  ])("%j parses to %j", (text, tags) => expect(parseHashtags(text)).toEqual(tags));

  it("keeps existing tags first when merging", () => {
    expect(mergeTags(["#b", "#a"], ["a", "c"])).toEqual(["#b", "#a", "#c"]);
  });
});

describe("bulk duplicate", () => {
  it.each([
    [{ duplicated: 1, as_drafts: 1, scheduled: 0 }, "Duplicated 1 post as a draft."],
    [{ duplicated: 3, as_drafts: 3, scheduled: 0 }, "Duplicated 3 posts as drafts."],
    [{ duplicated: 3, as_drafts: 1, scheduled: 2 }, "Duplicated 3 posts (1 draft, 2 scheduled)."],
    [{ duplicated: 2, as_drafts: 0, scheduled: 2 }, "Duplicated 2 posts."],
  ])("%j reads %s", (r, text) => expect(duplicateMessage(r)).toBe(text));

  it("applies only the newest preview", () => {
    const guard = latestOnly();
    const first = guard.next();
    const second = guard.next();
    expect(guard.current(first)).toBe(false);
    expect(guard.current(second)).toBe(true);
  });

  it("switches to the first status with posts", () => {
    const order = ["scheduled", "published", "draft"] as const;
    expect(firstWithPosts({ scheduled: 0, published: 2, draft: 4 }, [...order])).toBe("published");
    expect(firstWithPosts({}, [...order])).toBeNull();
  });
});

describe("repurpose", () => {
  it("accepts short web addresses and asks for a format", () => {
    expect(sourceProblem("https://a.io", 1)).toBe("");
    expect(sourceProblem("too short", 1)).toBe("Paste a blog, post or URL to repurpose.");
    expect(sourceProblem("x".repeat(25), 0)).toBe("Pick at least one format.");
  });

  it("gives a job up only when the service says it is gone", () => {
    const answer = (status: number) =>
      new AxiosError("x", "ERR", undefined, undefined, { status, statusText: "", headers: {}, config: { headers: new AxiosHeaders() }, data: {} });
    expect(pollGone(answer(404))).toBe(true);
    expect(pollGone(answer(503))).toBe(false);
    expect(pollGone(new Error("offline"))).toBe(false);
  });

  it("copies reels and carousels as lines", () => {
    expect(copyText.reel({ hook: "H", scenes: ["a", "b"], cta: "Go" })).toBe("Hook: H\n1. a\n2. b\nCTA: Go");
    expect(copyText.carousel([{ title: "T", body: "B" }])).toBe("Slide 1: T\nB");
  });
});
