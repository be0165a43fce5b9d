// Words of the team pages: role labels and rights, activity wording, and the password generator.

export interface RoleInfo {
  label: string;
  rights: string;
}

const ROLES: Record<string, RoleInfo> = {
  owner: { label: "Owner", rights: "Full control — everything, everywhere." },
  admin: { label: "Admin", rights: "Full control — everything, everywhere." },
  manager: { label: "Manager", rights: "Add/remove brands & accounts, invite members, publish." },
  publisher: { label: "Publisher", rights: "Create, schedule & publish posts." },
  editor: { label: "Editor", rights: "Create, schedule & publish posts." },
  contributor: { label: "Contributor", rights: "Create draft content for approval." },
  viewer: { label: "Viewer", rights: "Read-only." },
};

/** Roles a member can be given in the client. */
export const ASSIGNABLE = ["manager", "publisher", "contributor"] as const;

export function roleInfo(role: string | null | undefined): RoleInfo {
  const known = ROLES[(role ?? "").toLowerCase()];
  if (known) return known;
  return { label: role ? role : "—", rights: "" };
}

const ACTION_WORDS: Record<string, string> = {
  "member.add": "added",
  "member.role": "changed the role of",
  "member.remove": "removed",
  "member.reset": "sent a reset link to",
  "member.access": "changed brand access for",
  "brand.add": "added brand",
  "brand.remove": "removed brand",
  "post.publish": "published",
};

export function actionWords(action: string): string {
  return ACTION_WORDS[action] ?? action.replace(/[._]/g, " ");
}

export type ActionIcon = "role" | "reset" | "access" | "remove" | "brand" | "add" | "other";

/** The icon of an activity entry: the first of these words the action contains. */
export function actionIcon(action: string): ActionIcon {
  const a = action.toLowerCase();
  if (a.includes("role")) return "role";
  if (a.includes("reset") || a.includes("password")) return "reset";
  if (a.includes("access")) return "access";
  if (a.includes("remove") || a.includes("delete")) return "remove";
  if (a.includes("brand")) return "brand";
  if (a.includes("add") || a.includes("invite")) return "add";
  return "other";
}

/** Lower case without l and o, upper case without I and O, digits 2 to 9: 56 characters. */
export const PASSWORD_ALPHABET = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

/**
 * Nine characters, each from one random byte. 256 is not a multiple of 56, so bytes of 224 and
 * above are skipped: taking them modulo 56 would make the first 32 characters likelier.
 */
export function generatePassword(randomBytes: (n: number) => Uint8Array = cryptoBytes, length = 9): string {
  let out = "";
  while (out.length < length) {
    for (const b of randomBytes(length * 2)) {
      if (b >= 224) continue;
      out += PASSWORD_ALPHABET[b % 56];
      if (out.length === length) break;
    }
  }
  return out;
}

function cryptoBytes(n: number): Uint8Array {
  const a = new Uint8Array(n);
  crypto.getRandomValues(a);
  return a;
}

export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}
