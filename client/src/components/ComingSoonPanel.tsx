import type { ReactNode } from "react";
import { Sparkles } from "lucide-react";
import { Badge } from "./Badge";

/** Full-height placeholder for a section that is not open yet. */
export function ComingSoonPanel({
  icon,
  title,
  text,
  action,
  badge = "Coming soon",
}: {
  icon?: ReactNode;
  title?: ReactNode;
  text: ReactNode;
  action?: ReactNode;
  badge?: string;
}) {
  return (
    <div className="flex min-h-[60vh] items-center justify-center p-4">
      <div className="flex w-full max-w-lg flex-col items-center gap-3 rounded-3xl border border-line bg-surface px-8 py-12 text-center shadow-xs">
        <span className="flex h-14 w-14 items-center justify-center rounded-2xl bg-accent-soft text-accent">
          {icon ?? <Sparkles size={24} aria-hidden />}
        </span>
        {badge ? <Badge tone="accent">{badge}</Badge> : null}
        {title ? <h2 className="text-xl font-semibold">{title}</h2> : null}
        <p className="text-sm text-muted">{text}</p>
        {action ? <div className="mt-2">{action}</div> : null}
      </div>
    </div>
  );
}
