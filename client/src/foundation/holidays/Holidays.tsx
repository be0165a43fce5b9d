// The section `holidays`: upcoming observance days a workspace can post for, with caption
// starters, an AI-written post per day, and a plan for the next few days at once.
import { useEffect, useMemo, useState } from "react";
import { CalendarPlus, Check, Copy, Sparkles } from "lucide-react";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { EmptyState } from "../../components/EmptyState";
import { HelpPopover } from "../HelpPopover";
import { Select } from "../../components/Select";
import { Switch } from "../../components/Switch";
import { cx } from "../../components/cx";
import { networkLabel } from "../../engagement/PlatformIcon";
import type { SectionProps } from "../shell/sections";
import { toast } from "../toast";
import { copyText, holidayCaption, listBrands, scheduleHolidayPost, type HolidayBrand } from "./api";
import { CATEGORY_LABELS, type DayCategory } from "./days";
import { awayText, CreatePostDialog, DateTile, TONES } from "./CreatePostDialog";
import { captionStarter, postTime, recommended, upcomingDays, windowOf, type Upcoming, type Window } from "./logic";

const WINDOWS: Window[] = ["This week", "This month", "Coming up"];

const WHY = [
  { title: "Plan a week ahead", text: "Schedule special-day posts a few days early so they go out on the morning of the day." },
  { title: "Pick days that fit", text: "Turn on Recommended to keep the days that suit your brand's industry." },
  { title: "Say something real", text: "Tie the day to your brand with a story or an offer instead of a bare greeting." },
  { title: "Add a picture", text: "Posts with an image get far more attention — generate one in the post dialog." },
];

function DayCard({ item, highlight, onCreate }: { item: Upcoming; highlight: boolean; onCreate: () => void }) {
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const copy = async () => {
    if (await copyText(captionStarter(item.day))) {
      toast.success("Caption copied");
      setCopied(true);
      setTimeout(() => setCopied(false), 1400);
    }
  };
  return (
    <Card className={cx("flex flex-col gap-3 p-4", highlight && "ring-2 ring-accent")} aria-label={item.day.name}>
      <div className="flex items-start gap-3">
        <DateTile date={item.date} />
        <div className="min-w-0 flex-1">
          <h3 className="font-semibold">
            {item.day.emoji} {item.day.name}
          </h3>
          <p className="text-xs text-muted">
            {CATEGORY_LABELS[item.day.cat] ?? CATEGORY_LABELS.Fun} · {awayText(item.daysAway)}
            {item.day.movable ? <span title="Date varies each year"> · varies</span> : null}
          </p>
        </div>
      </div>
      <button type="button" className={cx("text-left text-sm text-muted cursor-pointer", !open && "line-clamp-2")} onClick={() => setOpen((o) => !o)} aria-expanded={open}>
        {item.day.detail}
        <span className="ml-1 font-medium text-accent">{open ? "Show less" : "Read more"}</span>
      </button>
      <div className="mt-auto flex flex-wrap gap-2">
        <Button size="sm" variant="secondary" icon={copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />} onClick={() => void copy()}>
          Copy a caption starter
        </Button>
        <Button size="sm" icon={<CalendarPlus size={14} aria-hidden />} onClick={onCreate}>
          Create post
        </Button>
      </div>
    </Card>
  );
}

export default function Holidays({ workspaceId, composeWith }: SectionProps) {
  const [brands, setBrands] = useState<HolidayBrand[]>([]);
  const [brandId, setBrandId] = useState<number | null>(null);
  const [tone, setTone] = useState("friendly");
  const [category, setCategory] = useState("");
  const [onlyRecommended, setOnlyRecommended] = useState(false);
  const [dialog, setDialog] = useState<Upcoming | null>(null);
  const [planning, setPlanning] = useState(false);

  useEffect(() => {
    if (!workspaceId) return;
    listBrands(workspaceId).then(
      (list) => {
        setBrands(list);
        if (list.length === 1) setBrandId(list[0].id);
      },
      () => setBrands([]),
    );
  }, [workspaceId]);

  const brand = brands.find((b) => b.id === brandId) ?? null;
  const networks = useMemo(
    () => [...new Set((brand ? [brand] : brands).flatMap((b) => b.platforms ?? []))],
    [brand, brands],
  );
  const listed = useMemo(() => upcomingDays(new Date()).filter((u) => windowOf(u.daysAway) !== null), []);
  const counts = useMemo(() => {
    const c = new Map<DayCategory, number>();
    for (const u of listed) c.set(u.day.cat, (c.get(u.day.cat) ?? 0) + 1);
    return c;
  }, [listed]);
  const shown = listed.filter((u) => (!category || u.day.cat === category) && (!onlyRecommended || recommended(u.day, brand?.description)));
  const plan = shown.slice(0, Math.min(5, shown.length));

  const planNext = async () => {
    if (!workspaceId) return;
    if (networks.length === 0) {
      toast.info("Connect an account to a brand first (Brands → Accounts).");
      return;
    }
    const net = networks[0];
    if (!(await toast.confirm(`Generate and schedule ${plan.length} holiday posts to ${networkLabel(net)}?`, { confirmText: "Plan them" }))) return;
    setPlanning(true);
    let made = 0;
    for (const u of plan) {
      let caption = captionStarter(u.day);
      try {
        caption = await holidayCaption({
          holiday: u.day.name,
          idea: u.day.idea,
          tags: u.day.tags,
          platform: net,
          tone,
          workspace_id: workspaceId,
          brand_id: brandId,
        });
      } catch {
        /* the starter goes out instead */
      }
      try {
        await scheduleHolidayPost(workspaceId, {
          concept: u.day.name,
          scheduledAt: postTime(u.date, new Date()),
          brandId,
          platform: net,
          caption,
          tags: u.day.tags,
        });
        made += 1;
      } catch {
        /* skipped; only successes are counted */
      }
    }
    setPlanning(false);
    toast.success(`Scheduled ${made} ${made === 1 ? "holiday post" : "holiday posts"}. Find them in Scheduled Posts.`);
  };

  const categories = (Object.keys(CATEGORY_LABELS) as DayCategory[]).filter((c) => counts.has(c));
  const nearest = shown[0];
  return (
    <div className="space-y-5">
      <div className="flex flex-wrap items-end gap-3">
        {brands.length ? (
          <label className="flex flex-col gap-1 text-sm font-medium">
            Brand
            <Select
              value={brandId === null ? "" : String(brandId)}
              onChange={(e) => setBrandId(e.target.value ? Number(e.target.value) : null)}
              options={[{ value: "", label: "No brand" }, ...brands.map((b) => ({ value: String(b.id), label: b.name || "Untitled brand" }))]}
              className="w-52"
            />
          </label>
        ) : null}
        <label className="flex flex-col gap-1 text-sm font-medium">
          Tone
          <Select value={tone} onChange={(e) => setTone(e.target.value)} options={TONES} className="w-44" />
        </label>
        <label className="flex flex-col gap-1 text-sm font-medium">
          Category
          <Select
            value={category}
            onChange={(e) => setCategory(e.target.value)}
            options={[
              { value: "", label: `All categories (${listed.length})` },
              ...categories.map((c) => ({ value: c, label: `${CATEGORY_LABELS[c]} (${counts.get(c)})` })),
            ]}
            className="w-56"
          />
        </label>
        <span className="flex h-10 items-center gap-2 text-sm" title="Only show days that suit this brand">
          <Switch checked={onlyRecommended} onChange={setOnlyRecommended} label="Recommended" />
          <Sparkles size={14} aria-hidden /> Recommended
        </span>
        <HelpPopover
          label="Why special days matter"
          intro="Posting on special days"
          entries={WHY}
          footer="Festival dates shift each year and vary by region — confirm locally before scheduling."
          align="left"
        />
        <Button
          className="ml-auto"
          title="Generate and schedule the next few upcoming days at once"
          icon={<CalendarPlus size={15} aria-hidden />}
          busy={planning}
          disabled={plan.length === 0}
          onClick={() => void planNext()}
        >
          Plan next {plan.length}
        </Button>
      </div>

      {shown.length === 0 ? (
        <EmptyState
          title="No days match this filter"
          text={onlyRecommended ? "Turn off “Recommended” to see every day." : "Try another category."}
        />
      ) : (
        WINDOWS.map((w) => {
          const days = shown.filter((u) => windowOf(u.daysAway) === w);
          if (!days.length) return null;
          return (
            <section key={w} aria-label={w} className="space-y-3">
              <h2 className="flex items-center gap-2 text-sm font-semibold text-muted">
                {w} <span className="rounded-full bg-surface-2 px-2 text-xs">{days.length}</span>
              </h2>
              <div className="grid gap-3 sm:grid-cols-2 xl:grid-cols-3">
                {days.map((u) => (
                  <DayCard key={u.day.name} item={u} highlight={u === nearest} onCreate={() => setDialog(u)} />
                ))}
              </div>
            </section>
          );
        })
      )}
      {workspaceId ? (
        <CreatePostDialog
          item={dialog}
          workspaceId={workspaceId}
          brandId={brandId}
          networks={networks}
          tone={tone}
          onClose={() => setDialog(null)}
          onComposer={composeWith}
        />
      ) : null}
    </div>
  );
}
