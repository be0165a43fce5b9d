// The workspace settings: seven tabs over the workspace's settings record. The Accounts tab
// is the accounts manager for the whole workspace; the other tabs are placeholders until
// their controls arrive.
import { useEffect, useState } from "react";
import { Bell, CalendarClock, KeyRound, Palette, ShieldCheck, SlidersHorizontal, Users, type LucideIcon } from "lucide-react";
import { ComingSoonPanel } from "../../components/ComingSoonPanel";
import { Tabs } from "../../components/Tabs";
import { ConnectAccounts } from "../../engagement/ConnectAccounts";
import type { SectionProps } from "../shell/sections";

export interface SettingsTab {
  key: string;
  label: string;
  icon: LucideIcon;
  /** What the tab will hold, shown while it is a placeholder. */
  soon?: string;
}

export const SETTINGS_TABS: SettingsTab[] = [
  {
    key: "preferences",
    label: "Preferences",
    icon: SlidersHorizontal,
    soon: "Time zone, time format, start of week, landing page and default posting action.",
  },
  {
    key: "notifications",
    label: "Notifications",
    icon: Bell,
    soon: "Who gets alert e-mails, and which alerts reach e-mail and this device.",
  },
  {
    key: "schedule",
    label: "Posting Schedule",
    icon: CalendarClock,
    soon: "The weekly posting slots your queue fills, in your chosen time zone.",
  },
  {
    key: "branding",
    label: "Branding",
    icon: Palette,
    soon: "Your own logo, name and accent colour across this workspace.",
  },
  { key: "accounts", label: "Accounts", icon: Users },
  {
    key: "permissions",
    label: "Permissions",
    icon: ShieldCheck,
    soon: "The microphone and notifications this app may use on this device.",
  },
  {
    key: "api",
    label: "API & Integrations",
    icon: KeyRound,
    soon: "API keys, webhooks and the AI-assistant connector.",
  },
];

const TAB_ITEMS = SETTINGS_TABS.map(({ key, label, icon: Icon }) => ({ key, label, icon: <Icon size={16} aria-hidden /> }));

const known = (key: string | null | undefined) => SETTINGS_TABS.some((t) => t.key === key);

export function SettingsHub({ workspaceId, tab }: { workspaceId: number | null; tab?: string | null }) {
  const [current, setCurrent] = useState(() => (known(tab) ? (tab as string) : "preferences"));
  // Another page may send the user to a tab while the settings are already open.
  useEffect(() => {
    if (known(tab)) setCurrent(tab as string);
  }, [tab]);
  const shown = SETTINGS_TABS.find((t) => t.key === current) ?? SETTINGS_TABS[0];
  return (
    <div className="flex flex-col gap-5">
      <Tabs items={TAB_ITEMS} value={shown.key} onChange={setCurrent} label="Settings" />
      <div role="tabpanel" aria-label={shown.label}>
        {shown.key === "accounts" ? (
          <ConnectAccounts workspaceId={workspaceId} embedded />
        ) : (
          <ComingSoonPanel icon={<shown.icon size={24} aria-hidden />} title={shown.label} text={shown.soon ?? "Coming soon."} />
        )}
      </div>
    </div>
  );
}

export default function SettingsSection({ workspaceId, tab }: SectionProps) {
  return <SettingsHub workspaceId={workspaceId} tab={tab} />;
}
