// The compose step's AI tools: the strip (Enhance, Ideas, Variations, Hashtags, Quick image,
// Banner, AI Studio), the pick list of offered captions, and "Adapt per platform".
import { useState, type ReactNode } from "react";
import { ChevronDown, ChevronUp, Hash, Image as ImageIcon, Lightbulb, Megaphone, Shuffle, Sparkles, Wand2, Wand, X } from "lucide-react";
import { cx } from "../../components/cx";
import { Spinner } from "../../components/Loader";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import { addImageUrl, bannerText, changeMedia, quickImagePrompt, typeCaption, wordCount } from "./actions";
import { aiAltText, aiEnhance, aiHashtags, aiIdeas, aiQuickBanner, aiQuickImage, aiTune, aiVariations } from "./api";
import { boxText, type ComposerBrand, type ComposerState } from "./model";
import type { StepProps } from "./parts";

type Tool = "enhance" | "ideas" | "variations" | "hashtags" | "image" | "banner";

interface ToolsProps extends StepProps {
  workspaceId: number;
  lead: ComposerBrand | null;
  /** The latest state, read after a request returns. */
  latest: () => ComposerState;
  onStudio: () => void;
}

const TOOLS: Array<{ key: Tool; label: string; icon: ReactNode }> = [
  { key: "enhance", label: "Enhance", icon: <Wand2 size={16} aria-hidden /> },
  { key: "ideas", label: "Ideas", icon: <Lightbulb size={16} aria-hidden /> },
  { key: "variations", label: "Variations", icon: <Shuffle size={16} aria-hidden /> },
  { key: "hashtags", label: "Hashtags", icon: <Hash size={16} aria-hidden /> },
  { key: "image", label: "Quick image", icon: <ImageIcon size={16} aria-hidden /> },
  { key: "banner", label: "Banner", icon: <Megaphone size={16} aria-hidden /> },
];

/** The network the AI writes for: the caption tab's, else the post's active one. */
const activeNetwork = (s: ComposerState) => (s.tab !== "all" ? s.tab : s.active);

export function AiToolStrip({ s, patch, workspaceId, lead, latest, onStudio }: ToolsProps) {
  const [open, setOpen] = useState(false);
  const [running, setRunning] = useState<Tool | null>(null);

  const run = async (tool: Tool) => {
    const text = boxText(s);
    const brand_id = lead?.id ?? null;
    const platform = activeNetwork(s);
    if (tool === "image" && wordCount(text) < 3) {
      toast.warn("Write your caption first — Quick image uses it as context for the picture.");
      return;
    }
    if (tool !== "ideas" && tool !== "image" && !text.trim()) {
      toast.warn("Write a caption first — then AI tools can work on it.");
      return;
    }
    setRunning(tool);
    try {
      if (tool === "enhance") {
        const a = await aiEnhance({ caption: text, platform, brand_id });
        if (a.caption) patch(typeCaption(latest(), a.caption));
      } else if (tool === "hashtags") {
        const a = await aiHashtags({ caption: text, platform, n: 10, brand_id });
        patch({ hashtags: (a.hashtags ?? []).map((t) => t.replace(/^#+/, "")).filter(Boolean) });
      } else if (tool === "variations") {
        const a = await aiVariations({ caption: text, platform, n: 3, brand_id });
        patch({ picks: a.variations ?? [] });
      } else if (tool === "ideas") {
        const a = await aiIdeas({ brand_id, platform: s.active, topic: s.caption, n: 4 });
        patch({ picks: a.ideas ?? [] });
      } else if (tool === "image") {
        const prompt = quickImagePrompt(text);
        const a = await aiQuickImage(workspaceId, { prompt, aspect_ratio: "1:1", quality: "medium" });
        if (a.url) {
          const url = a.url;
          patch(changeMedia(latest(), (m) => addImageUrl(m, url)));
          // Alt text follows when it comes; without it the picture stays as it is.
          aiAltText({ caption: prompt }).then(
            (alt) => alt.alt_text && patch(changeMedia(latest(), (m) => ({ ...m, alt: alt.alt_text ?? m.alt }))),
            () => undefined,
          );
        }
      } else if (tool === "banner") {
        const words = bannerText(text);
        const a = await aiQuickBanner(workspaceId, { text: words, brand_id });
        if (a.url) {
          const url = a.url;
          patch(changeMedia(latest(), (m) => ({ ...addImageUrl(m, url), alt: words })));
        }
      }
    } catch (err) {
      toast.error(errorText(err, tool === "ideas" ? "Couldn't generate ideas." : `${tool} failed.`));
    } finally {
      setRunning(null);
    }
  };

  if (!open) {
    return (
      <button type="button" aria-label="Expand AI tools" onClick={() => setOpen(true)}
        className="flex w-full flex-wrap items-center gap-2 rounded-xl border border-line bg-surface-2/60 px-3 py-2 text-sm hover:bg-surface-2 cursor-pointer">
        <Sparkles size={16} aria-hidden className="text-accent" />
        {TOOLS.map((t) => <span key={t.key} className="text-muted">{t.label}</span>)}
        <span className="font-medium text-accent">AI Studio</span>
        <ChevronDown size={15} aria-hidden className="ml-auto text-muted" />
      </button>
    );
  }
  return (
    <div className="space-y-2 rounded-xl border border-line p-3">
      <button type="button" aria-label="Collapse AI tools" onClick={() => setOpen(false)} className="flex w-full items-center gap-2 text-sm font-semibold cursor-pointer">
        <Sparkles size={16} aria-hidden className="text-accent" /> Create With AI
        {s.brands.length ? <span className="rounded-full bg-accent-soft px-2 text-xs font-medium text-accent">{lead?.name ?? "On-brand"}</span> : null}
        <ChevronUp size={15} aria-hidden className="ml-auto text-muted" />
      </button>
      <div className="grid grid-cols-3 gap-2 sm:grid-cols-4">
        {TOOLS.map((t) => (
          <button key={t.key} type="button" disabled={running === t.key} onClick={() => void run(t.key)}
            className="flex flex-col items-center gap-1 rounded-lg border border-line px-2 py-2 text-xs font-medium hover:bg-surface-2 disabled:opacity-60 cursor-pointer">
            {running === t.key ? <Spinner /> : t.icon}
            {t.label}
          </button>
        ))}
        <button type="button" onClick={onStudio}
          className="col-span-2 flex items-center justify-center gap-2 rounded-lg bg-accent px-3 py-2 text-sm font-semibold text-on-accent hover:bg-accent-hover cursor-pointer">
          <Wand size={16} aria-hidden /> AI Studio
        </button>
      </div>
    </div>
  );
}

export function PickList({ s, patch }: StepProps) {
  if (!s.picks.length) return null;
  return (
    <div className="space-y-2 rounded-xl border border-accent/40 bg-accent-soft/40 p-3">
      <div className="flex items-center justify-between">
        <h4 className="text-sm font-semibold">Pick one to use</h4>
        <button type="button" aria-label="Close" onClick={() => patch({ picks: [] })} className="rounded p-1 hover:bg-surface-2 cursor-pointer"><X size={14} aria-hidden /></button>
      </div>
      <ol className="space-y-1.5">
        {s.picks.map((p, i) => (
          <li key={i}>
            <button type="button" onClick={() => { patch({ ...typeCaption(s, p), picks: [] }); toast.success("Variation applied."); }}
              className="flex w-full items-start gap-2 rounded-lg bg-surface px-3 py-2 text-left text-sm hover:bg-surface-2 cursor-pointer">
              <span className="font-semibold text-accent">{i + 1}.</span>
              <span className="flex-1 whitespace-pre-wrap">{p}</span>
              <span className="shrink-0 text-xs font-medium text-accent">Use →</span>
            </button>
          </li>
        ))}
      </ol>
    </div>
  );
}

/** Captions per selected network from the AI; networks it left out fall back to the shared caption. */
export function adaptedCaptions(networks: string[], variants: Record<string, string> | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  for (const n of networks) if (typeof variants?.[n] === "string") out[n] = variants[n];
  return out;
}

export function AdaptButton({ s, patch }: StepProps) {
  const [busy, setBusy] = useState(false);
  const go = async () => {
    if (!s.networks.length) return;
    setBusy(true);
    try {
      const a = await aiTune({ caption: s.caption, platforms: s.networks });
      patch({ captions: adaptedCaptions(s.networks, a.variants), mode: "tailored", reviewed: {}, tab: s.networks[0], active: s.networks[0] });
      toast.success("Tailored a version for each platform — review them before publishing ✨");
    } catch (err) {
      toast.error(errorText(err, "Could not adapt per platform."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <button type="button" title="Rewrite the caption for each selected platform" disabled={busy || !s.caption.trim()} onClick={() => void go()}
      className={cx("ml-1 inline-flex items-center gap-1.5 whitespace-nowrap rounded-lg px-2.5 py-1.5 text-xs font-medium text-accent hover:bg-accent-soft disabled:opacity-50 cursor-pointer")}>
      {busy ? <Spinner /> : <Sparkles size={13} aria-hidden />} Adapt per platform
    </button>
  );
}
