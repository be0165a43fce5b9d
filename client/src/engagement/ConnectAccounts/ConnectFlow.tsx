// The way to connect each network: a credential form, a key generator, or a redirect to the
// network's own authorisation page.
import { useState, type ReactNode } from "react";
import { Check, Copy, ExternalLink, KeyRound, Sparkles } from "lucide-react";
import { Button } from "../../components/Button";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import { PlatformIcon } from "../PlatformIcon";
import {
  connectAccount,
  generateNostr,
  oauthUrl,
  reconnectAccount,
  type CredentialBody,
  type SocialAccount,
} from "./api";
import { CredentialForm } from "./CredentialForm";
import { PROVIDER_ERRORS, type ConnectNetwork } from "./networks";

export interface FlowProps {
  network: ConnectNetwork;
  workspaceId: number;
  brandId: number | null;
  /** The account whose credentials are being replaced, in reconnect mode. */
  reconnect: SocialAccount | null;
  onDone: (account: SocialAccount) => void;
}

export const MASTODON_DEFAULT = "https://mastodon.social";
export const MASTODON_SUGGESTIONS = [
  "https://mastodon.social",
  "https://mastodon.online",
  "https://fosstodon.org",
  "https://hachyderm.io",
  "https://mstdn.social",
  "https://techhub.social",
];

/** Sends the whole window to a network's authorisation page. */
export function useRedirect(workspaceId: number, brandId: number | null) {
  const [busy, setBusy] = useState<string | null>(null);
  const start = async (provider: string) => {
    if (busy) return;
    setBusy(provider);
    try {
      const url = await oauthUrl(workspaceId, provider, brandId);
      window.location.assign(url);
    } catch (err) {
      toast.error(errorText(err, PROVIDER_ERRORS[provider] ?? "Couldn't start the connection. Try again."));
      setBusy(null);
    }
  };
  return { busy, start };
}

function Steps({ children }: { children: ReactNode }) {
  return <div className="space-y-2 rounded-xl bg-surface-2 p-3 text-sm text-muted">{children}</div>;
}

function ExternalHelp({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" className="inline-flex items-center gap-1 font-medium text-accent hover:underline">
      {children} <ExternalLink size={12} aria-hidden />
    </a>
  );
}

const REDIRECT_FACTS: Record<string, ReactNode> = {
  x: "Posts go to your X timeline — up to 280 characters each, with images.",
  linkedin:
    "Posts go to your personal LinkedIn profile — text up to 3,000 characters with an image. Company Pages need extra approval from LinkedIn.",
  youtube:
    "YouTube posts are videos: the caption's first line becomes the title and the rest the description. Uploads stay private until the app passes YouTube's audit.",
  pinterest: "Pins go to your first board and always need an image.",
  google_business: "Posts are published as local updates to your first business location.",
  google_drive: (
    <>
      Read-only: nothing is posted to Drive. Your files show up in <strong>Media Library → Add media → Google Drive</strong>.
    </>
  ),
};

function RedirectFlow({ network, workspaceId, brandId }: FlowProps) {
  const { busy, start } = useRedirect(workspaceId, brandId);
  const provider = network.provider ?? network.id;
  const text = network.id === "google_drive" ? "Connect Google Drive" : `Continue with ${network.label}`;
  return (
    <div className="flex flex-col gap-4">
      <Steps>
        <p>{REDIRECT_FACTS[network.id]}</p>
        <p>You'll sign in on {network.label}'s own page and come straight back here. We never see your password.</p>
      </Steps>
      <Button
        onClick={() => void start(provider)}
        disabled={busy !== null}
        icon={<PlatformIcon platform={network.id} size={16} color="currentColor" />}
        block
      >
        {busy ? "Redirecting…" : text}
      </Button>
    </div>
  );
}

/** What every credential form of a flow shares: who it is for, and where it sends. */
function common(p: FlowProps, platform: string, label: string) {
  return {
    label,
    platform,
    brandId: p.brandId,
    reconnect: !!p.reconnect,
    send: (body: CredentialBody) =>
      p.reconnect ? reconnectAccount(p.workspaceId, p.reconnect.id, body) : connectAccount(p.workspaceId, body),
    onDone: p.onDone,
  };
}

function BlueskyForm(p: FlowProps) {
  return (
    <CredentialForm
      {...common(p, "bluesky", "Bluesky")}
      decoy
      intro={
        <Steps>
          <p>
            Bluesky uses an <strong>app password</strong>, not your main password. Create one in Bluesky under{" "}
            <strong>Settings → App Passwords</strong> and paste it here.
          </p>
          <ExternalHelp href="https://bsky.app/settings/app-passwords">Open App Passwords</ExternalHelp>
        </Steps>
      }
      fields={[
        { key: "handle", label: "Handle", required: true, placeholder: "you.bsky.social", initial: p.reconnect?.handle ?? "", guarded: "new-password" },
        { key: "app_password", label: "App password", type: "password", required: true, placeholder: "xxxx-xxxx-xxxx-xxxx", guarded: "new-password" },
      ]}
      note="Stored encrypted. We verify it with Bluesky before connecting."
      failure="Could not connect. Check your handle and app password."
    />
  );
}

function MastodonForm(p: FlowProps) {
  return (
    <CredentialForm
      {...common(p, "mastodon", "Mastodon")}
      decoy
      intro={
        <Steps>
          <p>
            On your instance, open <strong>Preferences → Development → New application</strong>, give it the{" "}
            <strong>write</strong> (and <strong>read</strong>) scopes, save it and copy <strong>Your access token</strong>.
          </p>
          <p>You can paste your whole handle (like @you@mastodon.social) as the instance.</p>
        </Steps>
      }
      fields={[
        {
          key: "instance",
          label: "Your instance",
          required: true,
          placeholder: MASTODON_DEFAULT,
          initial: MASTODON_DEFAULT,
          guarded: "new-password",
          suggestions: MASTODON_SUGGESTIONS,
        },
        { key: "access_token", label: "Access token", type: "password", required: true },
      ]}
      note="Stored encrypted. We verify it with your instance before connecting."
      failure="Could not connect Mastodon. Check the instance URL and token."
    />
  );
}

function DiscordForm(p: FlowProps) {
  return (
    <CredentialForm
      {...common(p, "discord", "Discord")}
      intro={
        <Steps>
          <p>
            In your server open <strong>Server Settings → Integrations → Webhooks → New Webhook</strong>, pick the channel
            and copy the webhook URL.
          </p>
        </Steps>
      }
      fields={[
        { key: "access_token", label: "Webhook URL", required: true, placeholder: "https://discord.com/api/webhooks/…" },
      ]}
      note="Stored encrypted. We validate it with Discord before connecting. Posts go to that one channel."
      busyLabel="Validating…"
      failure="Could not connect Discord. Check the webhook URL."
    />
  );
}

function DevtoForm(p: FlowProps) {
  return (
    <CredentialForm
      {...common(p, "devto", "Dev.to")}
      intro={
        <Steps>
          <p>
            Create a key under <strong>Settings → Extensions → DEV Community API Keys</strong>.
          </p>
          <p>Posts publish as articles: the first line becomes the title, the rest the body.</p>
          <ExternalHelp href="https://dev.to/settings/extensions">Open Dev.to extensions</ExternalHelp>
        </Steps>
      }
      fields={[{ key: "access_token", label: "API key", type: "password", required: true }]}
      note="Stored encrypted. We verify it with Dev.to before connecting."
      failure="Could not connect Dev.to. Check the API key."
    />
  );
}

function RedditForm(p: FlowProps) {
  return (
    <CredentialForm
      {...common(p, "reddit", "Reddit")}
      decoy
      intro={
        <Steps>
          <p>
            At <strong>reddit.com/prefs/apps</strong> create an app of type <strong>"script"</strong> with the redirect
            address <code>http://localhost:8080</code>, then copy its client id (under the name) and secret.
          </p>
          <p>This login method only works with two-factor sign-in turned off on the Reddit account.</p>
          <ExternalHelp href="https://www.reddit.com/prefs/apps">Open Reddit apps</ExternalHelp>
        </Steps>
      }
      fields={[
        { key: "access_token", label: "Client id", required: true, guarded: "new-password" },
        { key: "instance", label: "Client secret", required: true, guarded: "new-password" },
        { key: "handle", label: "Reddit username", required: true, initial: p.reconnect?.handle ?? "", guarded: "new-password" },
        { key: "app_password", label: "Reddit password", type: "password", required: true, guarded: "new-password" },
        {
          key: "account_ref",
          label: "Target subreddit",
          placeholder: "r/test — leave blank to post to your profile",
          guarded: "new-password",
          hint: (v) =>
            `Where posts go. Blank = your own profile (u/${v.handle.trim() || "you"}). Titles come from the caption's first line. Stored encrypted.`,
        },
      ]}
      failure="Could not connect Reddit. Check your app credentials and login."
    />
  );
}

function NostrFlow(p: FlowProps) {
  const [creating, setCreating] = useState(false);
  const [created, setCreated] = useState<{ account: SocialAccount; nsec: string } | null>(null);
  const [copied, setCopied] = useState(false);
  const [saved, setSaved] = useState(false);
  const [paste, setPaste] = useState(false);

  const create = async () => {
    setCreating(true);
    try {
      setCreated(await generateNostr(p.workspaceId, p.brandId, p.reconnect?.id));
    } catch (err) {
      toast.error(errorText(err, "Couldn't create a Nostr account. Try again."));
    } finally {
      setCreating(false);
    }
  };

  const copy = async () => {
    if (!created) return;
    try {
      await navigator.clipboard.writeText(created.nsec);
      setCopied(true);
    } catch {
      toast.error("Couldn't copy — select the key and copy it manually.");
    }
  };

  if (created) {
    const handle = created.account.handle ?? "";
    return (
      <div className="flex flex-col gap-4">
        <p className="flex items-center gap-2 text-sm font-medium text-success">
          <Check size={16} aria-hidden /> Nostr account created — {handle.slice(0, 14)}…
        </p>
        <div className="rounded-xl border border-warn/40 bg-warn-soft p-4">
          <h4 className="text-sm font-semibold">Save your backup key — shown once</h4>
          <p className="mt-1 text-sm text-muted">
            This is the only time we show it. It's your account's password/recovery key. Store it somewhere safe.
          </p>
          <div className="mt-3 flex items-center gap-2">
            <code aria-label="Backup key" className="min-w-0 flex-1 break-all rounded-lg bg-surface px-3 py-2 font-mono text-xs">
              {created.nsec}
            </code>
            <Button size="sm" variant="secondary" icon={copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />} onClick={() => void copy()}>
              {copied ? "Copied" : "Copy"}
            </Button>
          </div>
        </div>
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={saved} onChange={(e) => setSaved(e.target.checked)} className="h-4 w-4 accent-[var(--ztv-accent)]" />
          I've saved my backup key somewhere safe
        </label>
        <Button disabled={!saved} onClick={() => p.onDone(created.account)} block>
          Done — finish connecting
        </Button>
      </div>
    );
  }

  return (
    <div className="flex flex-col gap-4">
      <div className="rounded-xl border border-line p-4">
        <p className="text-sm text-muted">
          {p.reconnect
            ? "This account's old key can't be recovered. Create a fresh key for it in one click (its posting history stays), or paste an existing key below."
            : "New to Nostr? We'll create your account in one click — no key to find or paste. You'll get a backup key to save."}
        </p>
        <Button className="mt-3" onClick={() => void create()} disabled={creating} icon={<Sparkles size={15} aria-hidden />} block>
          {creating ? "Creating your account…" : p.reconnect ? "Create a new Nostr key for this account" : "Create a Nostr account for me"}
        </Button>
      </div>
      <button
        type="button"
        aria-expanded={paste}
        onClick={() => setPaste((v) => !v)}
        className="inline-flex items-center gap-2 self-start text-sm font-medium text-accent hover:underline cursor-pointer"
      >
        <KeyRound size={14} aria-hidden />
        {paste ? "Hide" : "Already have a Nostr key? Paste it instead"}
      </button>
      {paste ? (
        <CredentialForm
          {...common(p, "nostr", "Nostr")}
          decoy
          fields={[
            {
              key: "app_password",
              label: "Private key (nsec)",
              type: "password",
              required: true,
              placeholder: "nsec1…",
              hint: "Stored encrypted. Used only to sign your notes.",
            },
            {
              key: "account_ref",
              label: "Relays (optional, one per line)",
              type: "textarea",
              placeholder: "wss://relay.example.com",
              hint: "Leave blank to use popular default relays.",
            },
          ]}
          busyLabel="Verifying key…"
          failure="Could not connect Nostr. Check your key."
        />
      ) : null}
    </div>
  );
}

const META_REF: Record<string, { label: string; required: boolean; hint: string; help: string }> = {
  facebook: {
    label: "Page ID",
    required: true,
    hint: "e.g. 1029384756",
    help: "Post to a Facebook Page. You need a Page access token and the Page's ID.",
  },
  instagram: {
    label: "Instagram Business account ID",
    required: true,
    hint: "e.g. 17841400000000000",
    help: "Post to an Instagram Business/Creator account (linked to a Facebook Page). Instagram requires an image, and media must be publicly reachable.",
  },
  threads: {
    label: "Threads user ID (optional)",
    required: false,
    hint: "me",
    help: "Post to Threads. Leave the ID as “me” if unsure.",
  },
};

function MetaFlow(p: FlowProps) {
  const { busy, start } = useRedirect(p.workspaceId, p.brandId);
  const id = p.network.id;
  const ref = META_REF[id];
  const button = (provider: string, text: string, busyText = "Redirecting…") => (
    <Button
      key={provider}
      onClick={() => void start(provider)}
      disabled={busy !== null}
      icon={<PlatformIcon platform={provider === "meta" ? "facebook" : provider} size={16} color="currentColor" />}
      block
    >
      {busy === provider ? busyText : text}
    </Button>
  );
  return (
    <div className="flex flex-col gap-4">
      {id === "threads" ? (
        <div className="space-y-2">
          {button("threads", "Continue with Threads")}
          <p className="text-xs text-muted">Recommended — logs in via your Threads (Instagram) account with a long-lived token.</p>
        </div>
      ) : null}
      {id === "facebook" ? (
        <div className="space-y-2">
          {button("meta", "Continue with Facebook", "Connecting…")}
          <p className="text-xs text-muted">Recommended — connects your Pages with a long-lived token (no re-connecting).</p>
        </div>
      ) : null}
      {id === "instagram" ? (
        <div className="space-y-2">
          {button("meta", "Professional — via Facebook")}
          {button("instagram", "Professional — via Instagram")}
          <p className="text-xs text-muted">
            Via Facebook needs your IG linked to a Page. Via Instagram logs in directly — no Facebook Page required.
          </p>
        </div>
      ) : null}
      <div className="flex items-center gap-3 text-xs uppercase tracking-wide text-muted" role="separator">
        <span className="h-px flex-1 bg-line" />
        or paste a token
        <span className="h-px flex-1 bg-line" />
      </div>
      <CredentialForm
        {...common(p, id, p.network.label)}
        decoy
        intro={
          <Steps>
            <p>{ref.help}</p>
            <p>
              Get a long-lived token from Meta's <strong>Graph API Explorer</strong>. While your Meta app is in "Development
              mode", posting to your own accounts needs no App Review.
            </p>
            <ExternalHelp href="https://developers.facebook.com/tools/explorer/">Open Graph API Explorer</ExternalHelp>
          </Steps>
        }
        fields={[
          {
            key: "access_token",
            label: `${p.network.label} access token`,
            type: "password",
            required: true,
            guarded: "off",
            hint: "Stored encrypted. We verify it with Meta before connecting.",
          },
          { key: "account_ref", label: ref.label, required: ref.required, placeholder: ref.hint, guarded: "off" },
        ]}
        failure={`Could not connect ${p.network.label}. Check the token and ID.`}
      />
    </div>
  );
}

/** The connection flow for one network. */
export function ConnectFlow(p: FlowProps) {
  switch (p.network.kind) {
    case "bluesky":
      return <BlueskyForm {...p} />;
    case "mastodon":
      return <MastodonForm {...p} />;
    case "nostr":
      return <NostrFlow {...p} />;
    case "discord":
      return <DiscordForm {...p} />;
    case "devto":
      return <DevtoForm {...p} />;
    case "reddit":
      return <RedditForm {...p} />;
    case "meta":
      return <MetaFlow {...p} />;
    default:
      return <RedirectFlow {...p} />;
  }
}
