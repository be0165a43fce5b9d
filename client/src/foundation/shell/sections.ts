// The section registry: the one list that the sidebar, the command palette, `?go=`,
// the address fragment and the header title all read. Adding a section is one entry
// here plus its module (see client/README.md).
import type { ComponentType } from "react";
import {
  BookOpen,
  Bot,
  Building,
  CalendarDays,
  ChartLine,
  CircleExclamationPoint,
  CircleCheck,
  Clock,
  Copy,
  CreditCard,
  FileText,
  Gift,
  Hash,
  Images,
  Inbox,
  LayoutDashboard,
  Layers,
  Link,
  MessageCircle,
  MessageSquare,
  Megaphone,
  PartyPopper,
  Radar,
  Repeat2,
  Reply,
  Rocket,
  Rss,
  Send,
  Settings,
  Sparkles,
  SquarePen,
  Tags,
  Trash,
  Bell,
  User,
  Users,
  Workflow,
  type LucideIcon,
} from "lucide-react";
import type { Workspace } from "../api/workspaces";

/** What the shell hands every section. */
export interface SectionProps {
  workspaceId: number | null;
  workspace: Workspace | null;
  /** The user's role in the current workspace ("" when unknown). */
  role: string;
  /** Opens another section through the shell (leave guard included), optionally on one of its tabs. */
  go: (key: string, opts?: { tab?: string }) => void;
  /** The tab another page asked this section to open on (Settings → Accounts), else null. */
  tab?: string | null;
  /** A post handed to the composer by a list's "edit". */
  editPost: unknown;
  /** Text handed to the composer by the copilot, repurpose or holidays. */
  prefill: string | null;
  /** Lists call this for "edit": remembers the post and opens the composer. */
  openInComposer: (post: unknown) => void;
  /** Copilot, repurpose and holidays call this to start the composer with a text. */
  composeWith: (text: string) => void;
  /** The composer reports it has taken the prefill. */
  prefillTaken: () => void;
  /** The composer's "done": forgets both hand-offs and opens the drafts. */
  composerDone: () => void;
  /** Extra values the registry entry gives this section (e.g. a list's status filter). */
  options?: Record<string, unknown>;
}

export type SectionModule = { default: ComponentType<SectionProps> };

export interface SectionDef {
  key: string;
  label: string;
  /** Sidebar group label; "" for the first, unlabelled group. */
  group: string;
  icon: LucideIcon;
  isNew?: boolean;
  /** The section's code, fetched on first use. Absent: the section shows "Coming soon." */
  load?: () => Promise<SectionModule>;
  /** Passed to the section as `options`. */
  options?: Record<string, unknown>;
  /** Mounted afresh on every visit. */
  fresh?: boolean;
  /** While the section has no module: a way from its placeholder to where its work happens today. */
  soonAction?: { label: string; go: string; tab?: string };
}

// One module draws the three post lists; one loader keeps it one chunk, fetched once.
const loadPostsList = () => import("../../publishing/PostsList");

export const GROUPS = ["", "Create", "Posts", "Plan", "Engage", "Analyze", "Automate", "Team", "Settings"] as const;

export const SIDEBAR: SectionDef[] = [
  { key: "dashboard", label: "Dashboard", group: "", icon: LayoutDashboard },
  { key: "brands", label: "Brands", group: "", icon: Building, fresh: true, load: () => import("../../brands/Brands") },
  { key: "composer", label: "AI Composer", group: "Create", icon: SquarePen, load: () => import("../../publishing/Composer") },
  { key: "copilot", label: "AI Copilot", group: "Create", icon: Bot },
  { key: "repurpose", label: "AI Repurpose", group: "Create", icon: Repeat2, isNew: true, load: () => import("../../publishing/Repurpose") },
  { key: "bulkduplicate", label: "Bulk Duplicate", group: "Create", icon: Copy, isNew: true, load: () => import("../../publishing/BulkDuplicate") },
  { key: "media", label: "Media Library", group: "Create", icon: Images, load: () => import("../../publishing/MediaLibrary") },
  { key: "scheduled", label: "Scheduled", group: "Posts", icon: Clock, options: { statuses: ["scheduled"], empty: "No scheduled posts" }, load: loadPostsList },
  {
    key: "published",
    label: "Published",
    group: "Posts",
    icon: Send,
    options: { statuses: ["published", "failed"], empty: "Nothing published yet", readOnly: true },
    load: loadPostsList,
  },
  { key: "approvals", label: "Approvals", group: "Posts", icon: CircleCheck, load: () => import("../../publishing/Approvals") },
  { key: "drafts", label: "Drafts", group: "Posts", icon: FileText, options: { statuses: ["draft", "approved"], empty: "No drafts yet" }, load: loadPostsList },
  { key: "failed", label: "Failed", group: "Posts", icon: CircleExclamationPoint, load: () => import("../../publishing/FailedPosts") },
  { key: "trash", label: "Trash", group: "Posts", icon: Trash, load: () => import("../../publishing/Trash") },
  { key: "calendar", label: "Content Calendar", group: "Plan", icon: CalendarDays, load: () => import("../../publishing/Calendar") },
  { key: "holidays", label: "Holiday Calendar", group: "Plan", icon: PartyPopper, isNew: true, load: () => import("../holidays/Holidays") },
  { key: "categories", label: "Content Categories", group: "Plan", icon: Tags, load: () => import("../../publishing/Categories") },
  { key: "hashtags", label: "Hashtag Manager", group: "Plan", icon: Hash, load: () => import("../../publishing/Hashtags") },
  { key: "bio", label: "Link in Bio", group: "Plan", icon: Link, load: () => import("../../publishing/LinkInBio") },
  { key: "engagement", label: "Engagement", group: "Engage", icon: MessageCircle },
  { key: "inbox", label: "Social Inbox", group: "Engage", icon: Inbox },
  { key: "messages", label: "Messages", group: "Engage", icon: MessageSquare },
  { key: "autoreply", label: "Auto-Reply", group: "Engage", icon: Reply, isNew: true, load: () => import("../../automation/AutoReply") },
  { key: "analytics", label: "Analytics", group: "Analyze", icon: ChartLine },
  { key: "listening", label: "Listening", group: "Analyze", icon: Radar, isNew: true },
  {
    key: "social",
    label: "Social Accounts",
    group: "Analyze",
    icon: Users,
    // Connection returns land here; the accounts just connected are one step away.
    soonAction: { label: "Manage connected accounts", go: "settings", tab: "accounts" },
  },
  { key: "autopilothub", label: "Autopilot", group: "Automate", icon: Rocket, load: () => import("../../automation/Autopilot") },
  { key: "automation", label: "Automation", group: "Automate", icon: Workflow, isNew: true, load: () => import("../../automation/Automation") },
  { key: "rss", label: "RSS Feeds", group: "Automate", icon: Rss, fresh: true, load: () => import("../../automation/Rss") },
  { key: "campaigns", label: "Campaigns", group: "Automate", icon: Megaphone, load: () => import("../../publishing/Campaigns") },
  { key: "workspaces", label: "Workspaces", group: "Team", icon: Layers, load: () => import("../team/Workspaces") },
  { key: "team", label: "Team Members", group: "Team", icon: Users, load: () => import("../team/Team") },
  { key: "referrals", label: "Refer & Earn", group: "Team", icon: Gift, isNew: true, load: () => import("../profile/Referrals") },
  { key: "notifications", label: "Notifications", group: "Settings", icon: Bell, fresh: true, load: () => import("../profile/Notifications") },
  { key: "guide", label: "How to Use", group: "Settings", icon: BookOpen, load: () => import("../help/Guide") },
  { key: "billing", label: "Billing", group: "Settings", icon: CreditCard },
  { key: "shortlinks", label: "URL Shortener", group: "Settings", icon: Link, load: () => import("../../publishing/ShortLinks") },
  { key: "settings", label: "Settings", group: "Settings", icon: Settings, load: () => import("../settings/SettingsHub") },
];

/** Keys that open a page without a sidebar entry; `same` borrows another entry's module. */
export const HIDDEN: Array<Omit<SectionDef, "group"> & { same?: string; title?: string; text?: string }> = [
  { key: "autopilot", label: "", icon: Rocket, same: "brands", fresh: true },
  { key: "profile", label: "", icon: User, title: "Profile", load: () => import("../profile/ProfilePage") },
  { key: "integrations", label: "", icon: Link, same: "shortlinks" },
  {
    key: "comments",
    label: "Comments",
    icon: MessageCircle,
    text: "Every comment across platforms, in one stream — reply, like, and assign.",
  },
];

const BY_KEY = new Map(SIDEBAR.map((s) => [s.key, s]));

/** `overview` is an old name of the dashboard wherever a key comes from outside. */
export function normaliseKey(key: string | null | undefined): string {
  const k = (key ?? "").trim();
  return k === "overview" ? "dashboard" : k;
}

export function isSidebarKey(key: string): boolean {
  return BY_KEY.has(key);
}

export function sidebarEntry(key: string): SectionDef | undefined {
  return BY_KEY.get(key);
}

/** Header title: the sidebar label, "Profile" / "Notifications", else the key itself. */
export function sectionTitle(key: string): string {
  if (key === "profile") return "Profile";
  if (key === "notifications") return "Notifications";
  return BY_KEY.get(key)?.label ?? key;
}

export interface ResolvedSection {
  key: string;
  /** Module to draw, or none for the placeholder. */
  load?: () => Promise<SectionModule>;
  options?: Record<string, unknown>;
  fresh: boolean;
  /** Placeholder wording when there is no module. */
  placeholderTitle: string;
  placeholderText: string;
  placeholderAction?: SectionDef["soonAction"];
  icon: LucideIcon;
}

export function resolveSection(key: string): ResolvedSection {
  const hidden = HIDDEN.find((h) => h.key === key);
  const base = hidden?.same ? BY_KEY.get(hidden.same) : BY_KEY.get(key);
  const own = hidden ?? base;
  return {
    key,
    load: hidden && !hidden.same ? hidden.load : base?.load,
    options: base?.options,
    fresh: !!(own?.fresh ?? base?.fresh),
    placeholderTitle: hidden?.text ? hidden.label : (base?.label ?? ""),
    placeholderText: hidden?.text ?? "Coming soon.",
    placeholderAction: hidden ? undefined : base?.soonAction,
    icon: own?.icon ?? Sparkles,
  };
}
