// The library's AI Studio tab: an image, a text banner or a short video (from a prompt, or an
// image of the library set in motion), made by the service and saved to the library.
import { useEffect, useState } from "react";
import { Download, Sparkles, Wand2 } from "lucide-react";
import { Button } from "../../components/Button";
import { cx } from "../../components/cx";
import { Textarea } from "../../components/Input";
import { Switch } from "../../components/Switch";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import { aiBanner, aiImage, aiVideo, enhancePrompt, type Generated } from "./api";
import { isVideoFile, mediaUrl, type LibraryFile } from "./library";
import { Chip } from "../../components/Chip";

export interface StudioBrand {
  id: number;
  name: string;
  accent_color?: string;
  favicon_url?: string;
  logo_url?: string;
}

type Kind = "image" | "banner" | "video";
const ASPECTS = [
  { value: "1:1", label: "Square" },
  { value: "9:16", label: "Story/Reel" },
  { value: "16:9", label: "Landscape" },
  { value: "4:5", label: "Portrait" },
];
const QUALITIES = [
  { value: "low", label: "Fast", cost: "~1¢" },
  { value: "medium", label: "Standard", cost: "~4¢" },
  { value: "high", label: "Best", cost: "~17¢" },
];
const STYLES = [
  { value: "classic", label: "Classic" },
  { value: "bold", label: "Bold" },
  { value: "quote", label: "Quote" },
  { value: "minimal", label: "Minimal" },
];
const STAGES = ["Imagining the scene…", "Composing…", "Adding detail…", "Almost there…"];


export function AiStudio({ workspaceId, brands, initialBrand, files, onSaved }: {
  workspaceId: number;
  brands: StudioBrand[];
  initialBrand: number | null;
  files: LibraryFile[];
  onSaved: () => void;
}) {
  const [kind, setKind] = useState<Kind>("image");
  const [source, setSource] = useState<"prompt" | "animate">("prompt");
  const [brand, setBrand] = useState<number | null>(initialBrand);
  const [text, setText] = useState("");
  const [style, setStyle] = useState("classic");
  const [aspect, setAspect] = useState("1:1");
  const [seconds, setSeconds] = useState(5);
  const [quality, setQuality] = useState("high");
  const [allowText, setAllowText] = useState(false);
  const [imageName, setImageName] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [enhancing, setEnhancing] = useState(false);
  const [stage, setStage] = useState(0);
  const [result, setResult] = useState<Generated | null>(null);

  useEffect(() => {
    if (!busy) return;
    setStage(0);
    const t = setInterval(() => setStage((s) => (s + 1) % STAGES.length), 1600);
    return () => clearInterval(t);
  }, [busy]);

  const animate = kind === "video" && source === "animate";
  const images = files.filter((f) => !isVideoFile(f)).slice(0, 12);
  const brandName = brands.find((b) => b.id === brand)?.name;
  const cost = QUALITIES.find((q) => q.value === quality)?.cost ?? "~17¢";
  const ready = !busy && (animate ? !!imageName : text.trim().length > 2);
  let step = 1;

  const enhance = async () => {
    if (!text.trim()) {
      toast.info("Write a rough idea first — Enhance sharpens it (and uses the brand).");
      return;
    }
    setEnhancing(true);
    try {
      const p = await enhancePrompt(text, kind === "video" ? "video" : "image", brand);
      if (p) setText(p);
      toast.success("Prompt enhanced ✨");
    } catch (err) {
      toast.error(errorText(err, "Couldn't enhance the prompt."));
    } finally {
      setEnhancing(false);
    }
  };

  const generate = async () => {
    setBusy(true);
    setResult(null);
    try {
      let r: Generated;
      if (kind === "image") r = await aiImage(workspaceId, { prompt: text.trim(), aspect, quality, allow_text: allowText, brand_id: brand });
      else if (kind === "banner") r = await aiBanner(workspaceId, { text: text.trim(), template: style, brand_id: brand });
      else if (animate) r = await aiVideo(workspaceId, { image_name: imageName, aspect, seconds, brand_id: brand });
      else r = await aiVideo(workspaceId, { prompt: text.trim(), aspect: aspect === "1:1" ? "9:16" : aspect, seconds, quality, allow_text: allowText, brand_id: brand });
      setResult(r);
      toast.success("Saved to your library ✨");
      onSaved();
    } catch (err) {
      toast.error(errorText(err, "Generation failed."));
    } finally {
      setBusy(false);
    }
  };

  const heading = (title: string) => (
    <h3 className="flex items-center gap-2 text-sm font-semibold">
      <span className="flex h-6 w-6 items-center justify-center rounded-full bg-accent-soft text-xs text-accent">{step++}</span>
      {title}
    </h3>
  );

  return (
    <div className="grid gap-6 lg:grid-cols-[minmax(0,1fr)_360px]">
      <div className="space-y-5">
        <section className="space-y-2">
          {heading("What do you want to make?")}
          <div className="flex flex-wrap gap-2">
            {(["image", "banner", "video"] as Kind[]).map((k) => (
              <Chip key={k} on={kind === k} onClick={() => { setKind(k); setResult(null); }}>
                {k === "image" ? "Image" : k === "banner" ? "Text banner" : "Video"}
              </Chip>
            ))}
          </div>
          {kind === "video" ? (
            <div className="flex gap-2">
              <Chip on={source === "prompt"} onClick={() => setSource("prompt")}>From a prompt</Chip>
              <Chip on={source === "animate"} onClick={() => setSource("animate")}>Animate an image</Chip>
            </div>
          ) : null}
        </section>
        {brands.length ? (
          <section className="space-y-2">
            {heading("Whose brand is this for?")}
            <div className="flex flex-wrap gap-2">
              <Chip on={brand === null} onClick={() => setBrand(null)}>No brand</Chip>
              {brands.map((b) => (
                <Chip key={b.id} on={brand === b.id} onClick={() => setBrand(b.id)}>
                  {b.favicon_url || b.logo_url ? (
                    <img src={b.favicon_url || b.logo_url} alt="" className="h-4 w-4 rounded" />
                  ) : (
                    <span aria-hidden className="flex h-4 w-4 items-center justify-center rounded text-[9px] font-bold text-white" style={{ background: b.accent_color || "#6366f1" }}>
                      {b.name.slice(0, 1).toUpperCase()}
                    </span>
                  )}
                  {b.name}
                </Chip>
              ))}
            </div>
            <p className="text-xs text-muted">{brandName ? `Using ${brandName}'s colours, voice & themes` : "Optional — a brand keeps colours and tone consistent"}</p>
          </section>
        ) : null}
        {!animate ? (
          <section className="space-y-2">
            {heading(kind === "banner" ? "Banner headline text" : kind === "video" ? "Describe the video" : "Describe the image you want")}
            <Textarea aria-label={kind === "banner" ? "Banner headline text" : "Prompt"} rows={kind === "banner" ? 2 : 3} value={text} onChange={(e) => setText(e.target.value)}
              placeholder={kind === "banner" ? "Stop juggling ten tabs to manage your social media" : "e.g. a cozy coffee shop flat-lay, warm morning light, top-down"} />
            {kind !== "banner" ? (
              <Button variant="secondary" size="sm" busy={enhancing} icon={<Wand2 size={14} aria-hidden />} onClick={() => void enhance()}>Enhance</Button>
            ) : (
              <div className="flex flex-wrap gap-2" aria-label="Style">
                {STYLES.map((s) => <Chip key={s.value} on={style === s.value} onClick={() => setStyle(s.value)}>{s.label}</Chip>)}
              </div>
            )}
            {kind !== "banner" && !allowText ? (
              <p className="text-xs text-muted">Describe a scene or photo. Want a headline baked in? Turn on Include text below, or use the Text banner type for crisp typography.</p>
            ) : null}
          </section>
        ) : (
          <section className="space-y-2">
            {heading("Pick an image to animate")}
            {images.length === 0 ? (
              <p className="text-sm text-muted">No images in your library yet — generate one first, or switch to “From a prompt”.</p>
            ) : (
              <ul className="grid grid-cols-4 gap-2 sm:grid-cols-6">
                {images.map((f) => (
                  <li key={f.name}>
                    <button type="button" aria-pressed={imageName === f.name} onClick={() => setImageName(f.name)} aria-label={f.title || f.name}
                      className={cx("block overflow-hidden rounded-lg border-2 cursor-pointer", imageName === f.name ? "border-accent" : "border-transparent")}>
                      <img src={mediaUrl(f.thumb_url || f.url)} alt="" className="aspect-square w-full object-cover" />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </section>
        )}
        {kind !== "banner" ? (
          <section className="space-y-2">
            {heading("Output settings")}
            <div className="flex flex-wrap gap-2" aria-label="Aspect ratio">
              {ASPECTS.map((a) => <Chip key={a.value} on={aspect === a.value} onClick={() => setAspect(a.value)}>{a.value} {a.label}</Chip>)}
            </div>
            {kind === "video" ? (
              <div className="flex gap-2" aria-label="Length">
                {[3, 5, 8].map((s) => <Chip key={s} on={seconds === s} onClick={() => setSeconds(s)}>{s}s</Chip>)}
              </div>
            ) : null}
            {!animate ? (
              <div className="flex flex-wrap items-center gap-2" aria-label="Quality">
                {QUALITIES.map((q) => <Chip key={q.value} on={quality === q.value} onClick={() => setQuality(q.value)}>{q.label} <span className="text-xs text-muted">{q.cost}</span></Chip>)}
                <span className="ml-2 inline-flex items-center gap-2 text-sm"><Switch checked={allowText} onChange={setAllowText} label="Include text" /> Include text</span>
              </div>
            ) : null}
          </section>
        ) : null}
        <div className="space-y-1">
          <Button icon={<Sparkles size={16} aria-hidden />} disabled={!ready} busy={busy} onClick={() => void generate()}>
            {busy ? (kind === "video" ? "Rendering video…" : "Generating…") : kind === "image" ? "Generate image" : kind === "banner" ? "Generate banner" : "Generate video"}
          </Button>
          <p className="text-xs text-muted">
            {kind === "banner" ? "Free" : kind === "video" ? `${cost} (image) + free motion` : `${cost} per image`}
            {kind === "banner" ? "" : " · counts toward your plan's monthly AI limit"}
          </p>
        </div>
      </div>
      <aside className="space-y-3 rounded-2xl border border-line p-4" aria-label="Result">
        <h3 className="text-sm font-semibold">Result</h3>
        {busy ? (
          <div className="flex aspect-square flex-col items-center justify-center gap-2 rounded-xl bg-surface-2 text-sm text-muted" role="status">
            <Sparkles className="animate-pulse text-accent" aria-hidden />
            <span>{kind === "video" ? "Rendering your video…" : kind === "banner" ? "Designing your banner…" : "Generating your image…"}</span>
            <span className="text-xs">{STAGES[stage]}</span>
          </div>
        ) : result ? (
          <>
            {result.kind === "video" ? (
              <video src={mediaUrl(result.url)} controls autoPlay loop muted className="w-full rounded-xl" />
            ) : (
              <img src={mediaUrl(result.url)} alt="Generated result" className="w-full rounded-xl" />
            )}
            <div className="flex items-center justify-between">
              <a href={mediaUrl(result.url)} download className="inline-flex items-center gap-1.5 text-sm font-medium text-accent hover:underline">
                <Download size={15} aria-hidden /> Download
              </a>
              <span className="text-xs text-muted">Saved to library</span>
            </div>
          </>
        ) : (
          <div className="flex aspect-square flex-col items-center justify-center gap-1 rounded-xl bg-surface-2 text-center text-sm text-muted">
            <span className="font-medium text-fg">Nothing generated yet</span>
            <span>Your image, banner or video will show up here</span>
          </div>
        )}
      </aside>
    </div>
  );
}
