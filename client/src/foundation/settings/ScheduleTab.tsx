// Posting Schedule: the queue's time zone and the weekly posting slots.
import { useId, useState } from "react";
import { Plus, X } from "lucide-react";
import { Button } from "../../components/Button";
import { Card, CardBody, CardHeader } from "../../components/Card";
import { Input } from "../../components/Input";
import { Switch } from "../../components/Switch";
import { addSlot, WEEKDAYS, type Settings, type Weekday } from "./settingsModel";
import { TimezonePicker } from "./TimezonePicker";

const cap = (d: string) => d.charAt(0).toUpperCase() + d.slice(1);

export function ScheduleTab({ settings, save }: { settings: Settings; save: (p: Record<string, unknown>) => unknown }) {
  const days = settings.posting_schedule?.days ?? {};
  const [day, setDay] = useState<Weekday | "every">("every");
  const [time, setTime] = useState("09:00");
  const dayId = useId();
  const timeId = useId();
  const saveDays = (change: Record<string, unknown>) => save({ posting_schedule: { days: change } });
  return (
    <div className="flex flex-col gap-5">
      <Card>
        <CardHeader
          title="Time Zone"
          subtitle="Used for this channel's scheduling queue."
          actions={
            <TimezonePicker
              label="Queue time zone"
              value={settings.posting_schedule?.timezone || settings.timezone}
              onChange={(z) => save({ posting_schedule: { timezone: z } })}
            />
          }
        />
      </Card>
      <Card>
        <CardHeader title="Posting Slots" subtitle="The next posts you queue will go out in these upcoming slots." />
        <CardBody className="flex flex-col gap-4">
          <div className="flex flex-wrap items-end gap-2 text-sm">
            <label htmlFor={dayId}>Add a posting time for</label>
            <select id={dayId} value={day} onChange={(e) => setDay(e.target.value as Weekday | "every")} className="h-9 rounded-lg border border-line bg-surface px-2">
              <option value="every">Every Day</option>
              {WEEKDAYS.map((d) => (
                <option key={d} value={d}>
                  {cap(d)}
                </option>
              ))}
            </select>
            <label htmlFor={timeId}>at</label>
            <Input id={timeId} type="time" value={time} onChange={(e) => setTime(e.target.value)} className="h-9 w-32" />
            <Button size="sm" icon={<Plus size={14} aria-hidden />} disabled={!/^\d{2}:\d{2}$/.test(time)} onClick={() => saveDays(addSlot(days, day, time) as Record<string, unknown>)}>
              Add Posting Slot
            </Button>
          </div>
          <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
            {WEEKDAYS.map((d) => {
              const on = !!days[d]?.on;
              const slots = days[d]?.slots ?? [];
              return (
                <div key={d} className="rounded-xl border border-line p-3" data-day={d}>
                  <div className="flex items-center justify-between">
                    <p className="text-sm font-semibold">{cap(d)}</p>
                    <Switch checked={on} label={`${cap(d)} on`} onChange={() => saveDays({ [d]: { on: !on, slots } })} />
                  </div>
                  {slots.length === 0 ? (
                    <p className="mt-2 text-xs text-muted">No slots</p>
                  ) : (
                    <ul className="mt-2 flex flex-wrap gap-1.5">
                      {slots.map((s) => (
                        <li key={s} className="flex items-center gap-1 rounded-md bg-surface-2 px-2 py-0.5 text-xs">
                          {s}
                          <button
                            type="button"
                            aria-label={`Remove ${s} on ${cap(d)}`}
                            onClick={() => saveDays({ [d]: { on, slots: slots.filter((x) => x !== s) } })}
                            className="text-muted hover:text-danger cursor-pointer"
                          >
                            <X size={12} aria-hidden />
                          </button>
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
              );
            })}
          </div>
        </CardBody>
      </Card>
    </div>
  );
}
