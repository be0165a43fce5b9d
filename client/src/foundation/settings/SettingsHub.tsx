// The workspace settings: seven tabs over the workspace's settings record. The record is read
// once; every control saves its change at once (see useSettings). The Accounts tab is the
// accounts manager for the whole workspace.
import { useEffect, useState, type ReactNode } from "react";
import { Bell, CalendarClock, KeyRound, Palette, ShieldCheck, SlidersHorizontal, Users, type LucideIcon } from "lucide-react";
import { Tabs } from "../../components/Tabs";
import { ConnectAccounts } from "../../engagement/ConnectAccounts";
import { listWorkspaces } from "../api/workspaces";
import { canManage as rankManages } from "../roles";
import type { SectionProps } from "../shell/sections";
import { ApiKeysCard } from "./ApiKeysCard";
import { BrandingTab } from "./BrandingTab";
import { ConnectorCard } from "./ConnectorCard";
import { NotificationsTab } from "./NotificationsTab";
import { PermissionsTab } from "./PermissionsTab";
import { PreferencesTab } from "./PreferencesTab";
import { ScheduleTab } from "./ScheduleTab";
import { ToolsCard } from "./ToolsCard";
import { useSettings } from "./useSettings";
import { WebhooksCard } from "./WebhooksCard";

export interface SettingsTab {
  key: string;
  label: string;
  icon: LucideIcon;
}

export const SETTINGS_TABS: SettingsTab[] = [
  { key: "preferences", label: "Preferences", icon: SlidersHorizontal },
  { key: "notifications", label: "Notifications", icon: Bell },
  { key: "schedule", label: "Posting Schedule", icon: CalendarClock },
  { key: "branding", label: "Branding", icon: Palette },
  { key: "accounts", label: "Accounts", icon: Users },
  { key: "permissions", label: "Permissions", icon: ShieldCheck },
  { key: "api", label: "API & Integrations", icon: KeyRound },
];

const TAB_ITEMS = SETTINGS_TABS.map(({ key, label, icon: Icon }) => ({ key, label, icon: <Icon size={16} aria-hidden /> }));

const known = (key: string | null | undefined) => SETTINGS_TABS.some((t) => t.key === key);

/** Managing by rank (manager, admin, owner), from the workspace list; unknown counts as viewer. */
function useCanManage(workspaceId: number | null): boolean {
  const [manages, setManages] = useState(false);
  useEffect(() => {
    if (workspaceId === null) return;
    listWorkspaces()
      .then((list) => setManages(rankManages(list.find((w) => w.id === workspaceId)?.role)))
      .catch(() => setManages(false));
  }, [workspaceId]);
  return manages;
}

export function SettingsHub({ workspaceId, tab }: { workspaceId: number | null; tab?: string | null }) {
  const [current, setCurrent] = useState(() => (known(tab) ? (tab as string) : "preferences"));
  // Another page may send the user to a tab while the settings are already open.
  useEffect(() => {
    if (known(tab)) setCurrent(tab as string);
  }, [tab]);
  const { settings, save } = useSettings(workspaceId);
  const manages = useCanManage(workspaceId);
  const [keysMade, setKeysMade] = useState(0);
  const shown = SETTINGS_TABS.find((t) => t.key === current) ?? SETTINGS_TABS[0];

  let panel: ReactNode = null;
  if (shown.key === "accounts") panel = <ConnectAccounts workspaceId={workspaceId} embedded />;
  else if (shown.key === "permissions") panel = <PermissionsTab workspaceId={workspaceId} onAlerts={() => setCurrent("notifications")} />;
  else if (!settings || workspaceId === null) panel = <div className="min-h-40" aria-busy="true" />;
  else if (shown.key === "preferences") panel = <PreferencesTab settings={settings} save={save} />;
  else if (shown.key === "notifications")
    panel = <NotificationsTab workspaceId={workspaceId} settings={settings} canManage={manages} save={save} />;
  else if (shown.key === "schedule") panel = <ScheduleTab settings={settings} save={save} />;
  else if (shown.key === "branding") panel = <BrandingTab branding={settings.branding} canManage={manages} save={save} />;
  else if (shown.key === "api")
    panel = (
      <div className="flex flex-col gap-5">
        <ConnectorCard workspaceId={workspaceId} canManage={manages} onKeyMade={() => setKeysMade((n) => n + 1)} />
        <ToolsCard />
        <ApiKeysCard workspaceId={workspaceId} canManage={manages} changed={keysMade} />
        <WebhooksCard workspaceId={workspaceId} canManage={manages} />
      </div>
    );

  return (
    <div className="flex flex-col gap-5">
      <Tabs items={TAB_ITEMS} value={shown.key} onChange={setCurrent} label="Settings" />
      <div role="tabpanel" aria-label={shown.label}>
        {panel}
      </div>
    </div>
  );
}

export default function SettingsSection({ workspaceId, tab }: SectionProps) {
  return <SettingsHub workspaceId={workspaceId} tab={tab} />;
}
