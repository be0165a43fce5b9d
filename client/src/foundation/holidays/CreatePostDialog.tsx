// One day's post: a caption and an image written with AI, scheduled for the morning of the day.
import { useEffect, useId, useRef, useState } from "react";
import { Check, Copy, ImagePlus, PenLine, Sparkles, Wand2, X } from "lucide-react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { Textarea } from "../../components/Input";
import { Select } from "../../components/Select";
import { networkLabel, PlatformIcon } from "../../engagement/PlatformIcon";
import { errorText } from "../api";
import { toast } from "../toast";
import { copyText, enhancePrompt, generateImage, holidayCaption, scheduleHolidayPost } from "./api";
import { CATEGORY_LABELS } from "./days";
import { captionStarter, imagePrompt, MONTHS_SHORT, postTime, type Upcoming } from "./logic";
import { Chip } from "../../components/Chip";

export const TONES = [
  { value: "friendly", label: "Friendly" },
  { value: "professional", label: "Professional" },
  { value: "witty", label: "Witty" },
  { value: "inspirational", label: "Inspirational" },
  { value: "playful", label: "Playful" },
];

export function awayText(daysAway: number): string {
  if (daysAway === 0) return "Today";
  if (daysAway === 1) return "Tomorrow";
  return `in ${daysAway}d`;
}

export function DateTile({ date }: { date: Date }) {
  return (
    <span className="flex h-12 w-12 shrink-0 flex-col items-center justify-center rounded-xl bg-accent-soft text-accent">
      <span className="text-[10px] font-semibold uppercase">{MONTHS_SHORT[date.getMonth()]}</span>
      <span className="text-lg font-bold leading-none">{date.getDate()}</span>
    </span>
  );
}

export function CreatePostDialog({
  item,
  workspaceId,
  brandId,
  networks,
  tone: startTone,
  onClose,
  onComposer,
}: {
  item: Upcoming | null;
  workspaceId: number;
  brandId: number | null;
  networks: string[];
  tone: string;
  onClose: () => void;
  onComposer: (text: string) => void;
}) {
  const choices = networks.length ? networks : ["instagram"];
  const starter = item ? captionStarter(item.day) : "";
  const [platform, setPlatform] = useState(choices[0]);
  const [tone, setTone] = useState(startTone);
  const [caption, setCaption] = useState(starter);
  const [prompt, setPrompt] = useState("");
  const [image, setImage] = useState<string | null>(null);
  const [busy, setBusy] = useState<"" | "caption" | "prompt" | "image" | "schedule">("");
  const [copied, setCopied] = useState(false);
  const captionId = useId();
  const promptId = useId();
  const opened = useRef<Upcoming | null>(null);

  const ask = (silent: boolean, net = platform, withTone = tone) => {
    if (!item) return;
    setBusy("caption");
    holidayCaption({
      holiday: item.day.name,
      idea: item.day.idea,
      tags: item.day.tags,
      platform: net,
      tone: withTone,
      workspace_id: workspaceId,
      brand_id: brandId,
    })
      .then(setCaption, (err) => {
        if (!silent) toast.error(errorText(err, "Couldn't generate a caption."));
      })
      .finally(() => setBusy((b) => (b === "caption" ? "" : b)));
  };

  // Each opening starts from the day's starter and asks for one caption straight away.
  useEffect(() => {
    if (!item || opened.current === item) return;
    opened.current = item;
    setPlatform(choices[0]);
    setTone(startTone);
    setCaption(captionStarter(item.day));
    setPrompt(imagePrompt(item.day));
    setImage(null);
    ask(true, choices[0], startTone);
    // Only a new day restarts the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [item]);

  if (!item) return null;
  const when = postTime(item.date, new Date());
  const whenText = `${MONTHS_SHORT[when.getMonth()]} ${when.getDate()}`;

  const improvePrompt = async () => {
    setBusy("prompt");
    try {
      setPrompt(await enhancePrompt(prompt, brandId));
    } catch (err) {
      toast.error(errorText(err, "Couldn't improve the prompt."));
    }
    setBusy("");
  };
  const makeImage = async () => {
    if (!prompt.trim()) {
      toast.error("Write or recommend an image prompt first.");
      return;
    }
    setBusy("image");
    try {
      setImage(await generateImage(prompt, workspaceId, brandId));
    } catch (err) {
      toast.error(errorText(err, "Couldn't generate an image."));
    }
    setBusy("");
  };
  const copy = async () => {
    if (await copyText(caption)) {
      toast.success("Caption copied");
      setCopied(true);
      setTimeout(() => setCopied(false), 1400);
    }
  };
  const schedule = async () => {
    setBusy("schedule");
    try {
      await scheduleHolidayPost(workspaceId, {
        concept: item.day.name,
        scheduledAt: when,
        brandId,
        platform,
        caption,
        tags: item.day.tags,
        image,
      });
      toast.success(`Scheduled for ${whenText}. See Scheduled Posts.`);
      onClose();
    } catch (err) {
      toast.error(errorText(err, "Couldn't schedule the post."));
    }
    setBusy("");
  };

  return (
    <Dialog
      open
      onClose={onClose}
      label={item.day.name}
      size="lg"
      title={
        <span className="flex items-center gap-3">
          <DateTile date={item.date} />
          <span className="min-w-0">
            <span className="block truncate">
              {item.day.emoji} {item.day.name}
            </span>
            <span className="block text-sm font-normal text-muted">
              {CATEGORY_LABELS[item.day.cat] ?? CATEGORY_LABELS.Fun} · {awayText(item.daysAway)}
            </span>
          </span>
        </span>
      }
      footer={
        <>
          <Button variant="ghost" icon={copied ? <Check size={15} aria-hidden /> : <Copy size={15} aria-hidden />} onClick={() => void copy()}>
            Copy
          </Button>
          <Button
            variant="secondary"
            icon={<PenLine size={15} aria-hidden />}
            onClick={() => {
              onComposer(caption);
              onClose();
            }}
          >
            Open in Composer
          </Button>
          <Button busy={busy === "schedule"} disabled={busy !== "" && busy !== "schedule"} onClick={() => void schedule()}>
            Schedule for {whenText}
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        <div className="flex flex-wrap items-end gap-3">
          <div role="group" aria-label="Platform" className="flex flex-1 flex-wrap gap-1.5">
            <span className="w-full text-sm font-medium">Platform</span>
            {choices.map((n) => (
              <Chip key={n} on={platform === n} onClick={() => setPlatform(n)}>
                <PlatformIcon platform={n} size={14} /> {networkLabel(n)}
              </Chip>
            ))}
          </div>
          <Select aria-label="Tone" value={tone} onChange={(e) => setTone(e.target.value)} options={TONES} className="w-44" />
        </div>
        <div className="space-y-1.5">
          <div className="flex items-center justify-between">
            <label htmlFor={captionId} className="text-sm font-medium">
              Caption
            </label>
            <Button size="sm" variant="secondary" icon={<Sparkles size={14} aria-hidden />} disabled={busy === "caption"} onClick={() => ask(false)}>
              {busy === "caption" ? "Writing…" : caption === starter ? "Generate with AI" : "Regenerate"}
            </Button>
          </div>
          <Textarea id={captionId} rows={7} value={caption} onChange={(e) => setCaption(e.target.value)} />
        </div>
        <div className="space-y-1.5">
          <div className="flex flex-wrap items-center justify-between gap-2">
            <label htmlFor={promptId} className="text-sm font-medium">
              Image prompt <span className="font-normal text-muted">— edit, then generate</span>
            </label>
            <Button
              size="sm"
              variant="ghost"
              title="Rewrite into a vivid, on-brand image prompt (no credit used)"
              icon={<Wand2 size={14} aria-hidden />}
              busy={busy === "prompt"}
              onClick={() => void improvePrompt()}
            >
              Recommend prompt
            </Button>
          </div>
          <Textarea id={promptId} rows={3} value={prompt} placeholder={`Describe the image for ${item.day.name}…`} onChange={(e) => setPrompt(e.target.value)} />
          <div className="flex flex-wrap items-center gap-2">
            <Button size="sm" variant="secondary" icon={<ImagePlus size={14} aria-hidden />} busy={busy === "image"} onClick={() => void makeImage()}>
              {image ? "Regenerate image" : "Generate image"}
            </Button>
            <span className="text-xs text-muted">Uses 1 AI-image credit — the prompt above is used as-is.</span>
          </div>
          {image ? (
            <div className="relative w-40">
              <img src={image} alt={`Image for ${item.day.name}`} className="aspect-square w-40 rounded-xl border border-line object-cover" />
              <Button size="sm" variant="secondary" className="mt-1" icon={<X size={14} aria-hidden />} onClick={() => setImage(null)}>
                Remove image
              </Button>
            </div>
          ) : null}
        </div>
      </div>
    </Dialog>
  );
}
