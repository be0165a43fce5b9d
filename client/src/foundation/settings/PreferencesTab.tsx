// Preferences: time zone, clock, first day of the week, landing page and default posting action.
import type { ReactNode } from "react";
import { Card } from "../../components/Card";
import { cx } from "../../components/cx";
import type { Settings } from "./settingsModel";
import { TimezonePicker } from "./TimezonePicker";

function Row({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 px-5 py-4">
      <div>
        <p className="text-sm font-semibold">{title}</p>
        <p className="text-xs text-muted">{text}</p>
      </div>
      {children}
    </div>
  );
}

export function Segmented({
  label,
  value,
  options,
  onChange,
  disabled,
}: {
  label: string;
  value: string | undefined;
  options: Array<[string, string]>;
  onChange: (v: string) => void;
  disabled?: boolean;
}) {
  return (
    <div role="radiogroup" aria-label={label} className="inline-flex rounded-lg border border-line p-0.5">
      {options.map(([v, text]) => (
        <button
          key={v}
          type="button"
          role="radio"
          aria-checked={value === v}
          disabled={disabled}
          onClick={() => onChange(v)}
          className={cx("rounded-md px-3 py-1.5 text-sm cursor-pointer disabled:cursor-not-allowed", value === v ? "bg-accent text-on-accent" : "text-muted hover:text-fg")}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

export function PreferencesTab({ settings, save }: { settings: Settings; save: (p: Record<string, unknown>) => unknown }) {
  return (
    <Card className="divide-y divide-line">
      <Row title="Timezone" text="Default timezone for new channels and notifications.">
        <TimezonePicker label="Timezone" value={settings.timezone} onChange={(z) => save({ timezone: z })} />
      </Row>
      <Row title="Time Format" text="Time format for the Calendar and Queue.">
        <Segmented label="Time Format" value={settings.time_format} options={[["12h", "12-hour"], ["24h", "24-hour"]]} onChange={(v) => save({ time_format: v })} />
      </Row>
      <Row title="Start of Week" text="First day of the week for the calendar.">
        <Segmented label="Start of Week" value={settings.week_start} options={[["sunday", "Sunday"], ["monday", "Monday"]]} onChange={(v) => save({ week_start: v })} />
      </Row>
      <Row title="Landing Page" text="Where you land after logging in.">
        <Segmented
          label="Landing Page"
          value={settings.landing_page}
          options={[["overview", "Dashboard"], ["composer", "Composer"], ["calendar", "Calendar"]]}
          onChange={(v) => save({ landing_page: v })}
        />
      </Row>
      <Row title="Default Posting Action" text="Default time to post when none is set.">
        <Segmented
          label="Default Posting Action"
          value={settings.default_posting_action as string | undefined}
          options={[["next_available", "Next Available"], ["custom", "Custom Time"], ["now", "Post Now"]]}
          onChange={(v) => save({ default_posting_action: v })}
        />
      </Row>
    </Card>
  );
}
