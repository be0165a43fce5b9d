// Sending: turns the composer state into posts (one per brand, or one updated post when
// editing) and creates, queues, schedules or publishes them. The pure pieces are exported for
// tests; `runSend` drives the whole pipeline through an injected environment so the screens
// only supply state, dialogs and navigation.
import { errorText } from "../../foundation/api";
import { wallClockToUtc } from "../../foundation/time";
import { toast } from "../../foundation/toast";
import {
  createPost,
  nextSlots,
  preflight,
  publishBatch,
  publishPost,
  updatePost,
  type BatchEntry,
  type PrepublishIssue,
  type PublishResult,
} from "./api";
import {
  blankNetworks,
  brandNetworks,
  buildVariants,
  plural,
  type ComposerAccount,
  type ComposerState,
  type Post,
  type Slot,
  type UtmValues,
} from "./model";

/** Which button started the send. */
export type Intent = "main" | "approval";
/** What the send does. */
export type SendKind = "approval" | "draft" | "queue" | "now" | "time";

export function sendKind(s: ComposerState, intent: Intent): SendKind {
  if (intent === "approval") return "approval";
  if (s.saveAsDraft) return "draft";
  return s.timing;
}

const LINK = /https?:\/\/\S+/g;

/** Sets the non-empty UTM values on every link that parses; anything else is left as written. */
export function utmRewrite(text: string, utm: UtmValues): string {
  const pairs: Array<[string, string]> = [
    ["utm_source", utm.source],
    ["utm_medium", utm.medium],
    ["utm_campaign", utm.campaign],
  ];
  return text.replace(LINK, (run) => {
    let url: URL;
    try {
      url = new URL(run);
    } catch {
      return run;
    }
    for (const [key, value] of pairs) if (value) url.searchParams.set(key, value);
    return url.toString();
  });
}

/** Fields every post of one send shares. */
export function commonFields(s: ComposerState, kind: SendKind, zone: string): Omit<Post, "brand_id" | "variants"> {
  const post: Omit<Post, "brand_id" | "variants"> = {
    concept: s.caption.slice(0, 60),
    source: "manual",
    pillar_id: s.pillarId,
    campaign_id: s.campaignId,
    evergreen: s.evergreen,
  };
  if (s.expireOn && s.expireAt) {
    const at = wallClockToUtc(s.expireAt, zone);
    if (at) post.expire_at = at;
  }
  if (kind === "approval") post.status = "pending_approval";
  else if (kind === "draft") post.status = "draft";
  if (kind === "time" && s.scheduleAt) {
    const at = wallClockToUtc(s.scheduleAt, zone);
    if (at) post.scheduled_at = at;
  }
  return post;
}

function rewriter(s: ComposerState): ((c: string) => string) | undefined {
  return s.utmOn ? (c) => utmRewrite(c, s.utm) : undefined;
}

/**
 * One post per target brand. A brand posts to the selected networks it has a connected account
 * on and has not switched off; the "no brand" target falls back to every selected network.
 */
export function buildPosts(s: ComposerState, accounts: ComposerAccount[], kind: SendKind, zone: string): Post[] {
  const common = commonFields(s, kind, zone);
  const targets: Array<number | null> = s.brands.length ? s.brands : [null];
  const posts: Post[] = [];
  for (const target of targets) {
    const has = brandNetworks(accounts, target);
    const off = target === null ? [] : (s.skipped[target] ?? []);
    let networks = s.networks.filter((n) => !off.includes(n) && has.has(n));
    if (networks.length === 0 && target === null) networks = [...s.networks];
    if (networks.length === 0) continue;
    posts.push({ ...common, brand_id: target, variants: buildVariants(s, networks, { rewrite: rewriter(s) }) });
  }
  return posts;
}

/** Post i takes slot i, or the last slot when there are fewer slots than posts. */
export function assignSlots(posts: Post[], slots: Slot[]): Post[] {
  return posts.map((p, i) => ({ ...p, scheduled_at: slots[Math.min(i, slots.length - 1)].utc_iso }));
}

export interface BatchSummary {
  created: number;
  published: number;
  allGood: boolean;
  failedNetworks: string[];
  notice: string;
  noticeKind: "success" | "warn" | "error";
  result: string;
}

const NO_ACCOUNTS = "⚠️ No connected accounts for the selected brand(s)/platform(s).";

export function summariseBatch(results: BatchEntry[], total: number): BatchSummary {
  const created = results.filter((r) => r.post_id != null).length;
  const published = results.filter((r) => r.published === true).length;
  const unpublished = results.filter((r) => r.post_id != null && r.published !== true).length;
  const failedNetworks: string[] = [];
  for (const r of results) for (const n of r.failed_platforms ?? []) if (!failedNetworks.includes(n)) failedNetworks.push(n);
  const allGood = published > 0 && unpublished === 0 && failedNetworks.length === 0;
  let notice = `Published to ${published}/${total} ${total === 1 ? "brand" : "brands"}`;
  if (failedNetworks.length) notice += ` · failed on ${failedNetworks.join(", ")}`;
  else if (unpublished) notice += ` · ${unpublished} failed`;
  if (allGood) notice += " 🎉";
  let result = NO_ACCOUNTS;
  if (created > 0) {
    result = `${allGood ? "✅" : "⚠️"} Published to ${published}/${created} ${created === 1 ? "brand." : "brands."}`;
    if (failedNetworks.length) result += ` — but failed on ${failedNetworks.join(", ")}. Open Published and hit Retry.`;
  }
  return {
    created,
    published,
    allGood,
    failedNetworks,
    notice,
    noticeKind: allGood ? "success" : published > 0 ? "warn" : "error",
    result,
  };
}

/** Networks of a single publish that did not report success. */
export function failedInPublish(answer: PublishResult): string[] {
  const out: string[] = [];
  for (const call of answer.result?.calls ?? []) {
    if (!call || typeof call !== "object") continue;
    for (const [network, value] of Object.entries(call)) {
      if (value == null) continue;
      if (value.ok !== true && !out.includes(network)) out.push(network);
    }
  }
  return out;
}

/** The result line for an error nobody else handled. */
export function failureLine(err: unknown): string {
  const detail = errorText(err, "");
  if (/connect|account|credential/i.test(detail)) return "💾 Saved as draft — connect a social account to publish live.";
  return detail ? `⚠️ ${detail}` : "⚠️ Failed.";
}

/**
 * Copies of the posts with every auto-fixable "too long" caption shortened by the AI. A fix
 * that fails leaves its caption as it was.
 */
export async function autofixPosts(
  posts: Post[],
  issues: PrepublishIssue[],
  fix: (caption: string, platform: string) => Promise<string | null>,
): Promise<Post[]> {
  const copies: Post[] = posts.map((p) => ({ ...p, variants: p.variants.map((v) => ({ ...v })) }));
  for (const issue of issues) {
    if (!issue.autofixable || issue.code !== "too_long") continue;
    const post = copies.find((p) => (p.brand_id ?? null) === (issue.brand_id ?? null));
    const platform = (issue.platform ?? "").toLowerCase();
    const variant = post?.variants.find((v) => v.platform.toLowerCase() === platform);
    if (!variant) continue;
    try {
      const caption = await fix(variant.caption, variant.platform);
      if (caption) variant.caption = caption;
    } catch {
      /* that caption stays as written */
    }
  }
  return copies;
}

export const VIEW_SWITCH_MS = 900;

/** What the pipeline needs from the screen. */
export interface SendEnv {
  workspaceId: number;
  /** Workspace time zone; "" reads wall-clock times as browser time. */
  zone: string;
  accounts: ComposerAccount[];
  now: () => number;
  /** The latest composer state (read after every `patch`). */
  get: () => ComposerState;
  patch: (p: Partial<ComposerState>) => void;
  openReview: (intent: Intent) => void;
  openPrepublish: (posts: Post[], issues: PrepublishIssue[], errors: number) => void;
  /** Opens another view of the app shell. */
  navigate: (view: string) => void;
  /** Leaves the composer (edited posts end here). */
  finish: () => void;
  celebrate: () => void;
  later: (fn: () => void, ms: number) => void;
}

/** Checks shared by every send; false when something is wrong (the user has been told). */
/** Why the expiry cannot stand, or null: it must come after the post goes out. */
export function expiryProblem(s: ComposerState, kind: SendKind, zone: string, now: number): string | null {
  if (!s.expireOn || !s.expireAt || kind === "draft" || kind === "approval") return null;
  const expires = Date.parse(wallClockToUtc(s.expireAt, zone) ?? "");
  if (Number.isNaN(expires)) return "Pick a date and time for the post to expire.";
  const out = kind === "time" && s.scheduleAt ? Date.parse(wallClockToUtc(s.scheduleAt, zone) ?? "") : now;
  return expires > out ? null : "The expiry time must be after the post goes out.";
}

function checksPass(env: SendEnv, kind: SendKind): boolean {
  const s = env.get();
  const blank = blankNetworks(s);
  if (blank.length) {
    toast.error(`Add a caption for ${blank.join(", ")} — or fill the shared "All" caption.`);
    return false;
  }
  if (kind === "time") {
    // Saying "Scheduled" for a post that has no time would be untrue.
    if (!s.scheduleAt) {
      toast.error("Pick a date and time to schedule this post.");
      return false;
    }
    const at = wallClockToUtc(s.scheduleAt, env.zone);
    if (!at || Date.parse(at) < env.now() - 60_000) {
      toast.error("That schedule time is in the past. Pick a future date and time.");
      return false;
    }
  }
  const expiry = expiryProblem(s, kind, env.zone, env.now());
  if (expiry) {
    toast.error(expiry);
    return false;
  }
  return true;
}

/** The slots to queue `count` posts into, or null when no slot can be had (the user has been told). */
async function slotsFor(env: SendEnv, count: number): Promise<Slot[] | null> {
  let answer = env.get().slots;
  try {
    answer = await nextSlots(env.workspaceId, Math.max(1, count));
  } catch {
    /* use the slots fetched when the tile was chosen */
  }
  if (!answer?.configured || answer.slots.length === 0) {
    toast.error("No posting slots enabled — set them in Settings → Posting Schedule.");
    return null;
  }
  return answer.slots;
}

function finishNew(env: SendEnv, result: string, view: string) {
  env.patch({ result, done: true });
  env.later(() => env.navigate(view), VIEW_SWITCH_MS);
}

/** Creates posts one after another; a failed create only lowers the count. */
async function createAll(env: SendEnv, posts: Post[]): Promise<{ created: number; lastError: unknown }> {
  let created = 0;
  let lastError: unknown = null;
  for (const post of posts) {
    try {
      await createPost(env.workspaceId, post);
      created += 1;
    } catch (err) {
      lastError = err;
    }
  }
  return { created, lastError };
}

/**
 * Nothing was created. With no post to send the brands lack accounts; when every create was
 * refused, the service's own reason (a role, a plan limit, a bad field) is the truth to show.
 */
function nothingCreated(env: SendEnv, lastError: unknown, toastText: string) {
  const detail = lastError ? errorText(lastError, "") : "";
  if (detail) {
    env.patch({ result: `⚠️ ${detail}` });
    toast.error(detail);
    return;
  }
  env.patch({ result: NO_ACCOUNTS });
  toast.error(toastText);
}

export async function publishPosts(env: SendEnv, posts: Post[]): Promise<void> {
  const n = posts.length;
  env.patch({ busy: "main", result: "", progress: { done: 0, total: n } });
  const notice = toast.loading(`Publishing to ${plural(n, "brand")}…`);
  try {
    const results = await publishBatch(env.workspaceId, posts);
    const sum = summariseBatch(results, n);
    toast.update(notice, { variant: sum.noticeKind, msg: sum.notice });
    env.patch({ progress: { done: n, total: n } });
    if (sum.created === 0) {
      env.patch({ result: sum.result });
      return;
    }
    if (sum.allGood) env.celebrate();
    finishNew(env, sum.result, "published");
  } catch (err) {
    toast.dismiss(notice);
    env.patch({ result: `⚠️ ${errorText(err, "Failed.")}` });
  } finally {
    env.patch({ busy: "", progress: null });
  }
}

async function sendNew(env: SendEnv, intent: Intent): Promise<void> {
  const s = env.get();
  const kind = sendKind(s, intent);
  env.patch({ busy: intent, result: "" });
  try {
    let posts = buildPosts(s, env.accounts, kind, env.zone);
    if (kind === "queue") {
      const slots = await slotsFor(env, posts.length);
      if (!slots) return;
      posts = assignSlots(posts, slots);
      const { created, lastError } = await createAll(env, posts);
      if (created === 0) return nothingCreated(env, lastError, "Nothing to queue — connect an account for those brands first.");
      const first = slots[0]?.label;
      toast.success(first ? `Queued — first goes out ${first}.` : `Added ${created} to the queue.`);
      return finishNew(env, `🗓️ Added ${plural(created, "post")} to the queue.`, "scheduled");
    }
    if (kind === "now") {
      if (posts.length === 0) return nothingCreated(env, null, "Nothing to post — connect an account for those brands first.");
      let check: Awaited<ReturnType<typeof preflight>> | null = null;
      try {
        check = await preflight(env.workspaceId, posts);
      } catch {
        check = null;
      }
      if (check && check.issues.length > 0) {
        env.openPrepublish(posts, check.issues, check.counts.error);
        return;
      }
      env.patch({ busy: "", progress: null });
      return publishPosts(env, posts);
    }
    const { created, lastError } = await createAll(env, posts);
    if (created === 0) return nothingCreated(env, lastError, "Nothing to post — connect an account for those brands first.");
    if (kind === "approval") {
      toast.success(`Submitted ${created} for approval.`);
      return finishNew(env, `🗳️ Submitted ${plural(created, "post")} for approval.`, "approvals");
    }
    if (kind === "draft") {
      toast.success("Saved as draft.");
      return finishNew(env, `💾 Saved ${plural(created, "draft")}.`, "drafts");
    }
    toast.success("Scheduled.");
    return finishNew(env, `🗓️ Scheduled ${plural(created, "post")}.`, "scheduled");
  } catch (err) {
    env.patch({ result: failureLine(err) });
  } finally {
    if (env.get().busy === intent) env.patch({ busy: "", progress: null });
  }
}

async function saveEdited(env: SendEnv, intent: Intent): Promise<void> {
  const s = env.get();
  const postId = s.editingId as number;
  const kind = sendKind(s, intent);
  env.patch({ busy: intent, result: "" });
  try {
    const post: Post = {
      ...commonFields(s, kind, env.zone),
      brand_id: s.brands[0] ?? null,
      variants: buildVariants(s, s.networks, { rewrite: rewriter(s) }),
    };
    if (kind === "queue") {
      const slots = await slotsFor(env, 1);
      if (!slots) return;
      post.scheduled_at = slots[0].utc_iso;
    }
    const saved = await updatePost(env.workspaceId, postId, post);
    if (kind === "now") {
      const answer = await publishPost(env.workspaceId, saved?.id ?? postId);
      const failed = failedInPublish(answer);
      const count = Number(answer.result?.failed ?? 0);
      if (failed.length || count > 0) {
        const what = failed.length ? failed.join(", ") : `${count} platform(s)`;
        toast.warn(`Published — but failed on ${what}. Open Published and hit Retry.`);
      } else {
        env.celebrate();
        toast.success("Published! 🎉");
      }
    } else if (kind === "approval") toast.success("Submitted for approval.");
    else if (kind === "draft") toast.success("Draft updated.");
    else toast.success("Post scheduled.");
    env.finish();
  } catch (err) {
    env.patch({ result: failureLine(err) });
  } finally {
    env.patch({ busy: "", progress: null });
  }
}

/**
 * Starts a send from the main button or "Approval". `reviewed` is set when the call comes
 * from the tailored review's "Confirm & continue", which must not open the review again.
 */
export async function runSend(env: SendEnv, intent: Intent, reviewed = false): Promise<void> {
  const s = env.get();
  if (s.busy || s.done) return;
  const kind = sendKind(s, intent);
  if (!checksPass(env, kind)) return;
  if (s.mode === "tailored" && s.networks.length > 0 && !reviewed) {
    env.openReview(intent);
    return;
  }
  if (s.editingId !== null) return saveEdited(env, intent);
  return sendNew(env, intent);
}
