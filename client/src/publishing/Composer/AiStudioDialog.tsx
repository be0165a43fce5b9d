// The composer's AI Studio: an image or a short video from a prompt, saved to the library by the
// service and added to the post on request.
import { useState } from "react";
import { Download, RefreshCw, Sparkles, Wand2 } from "lucide-react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { Textarea } from "../../components/Input";
import { Switch } from "../../components/Switch";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import { aiImage, aiVideo, enhancePrompt } from "../media/api";
import { mediaUrl } from "../media/library";
import { Chip } from "../../components/Chip";

type Kind = "image" | "video";
const ASPECTS: Record<Kind, Array<{ label: string; value: string }>> = {
  image: [
    { label: "Square", value: "1:1" },
    { label: "Portrait", value: "4:5" },
    { label: "Landscape", value: "16:9" },
    { label: "Story", value: "9:16" },
  ],
  video: [
    { label: "Reel / Story", value: "9:16" },
    { label: "Square", value: "1:1" },
    { label: "Landscape", value: "16:9" },
  ],
};
const PRESETS = [
  { label: "Product shot", emoji: "📦", prompt: "Minimalist product shot on a pastel gradient, soft studio light" },
  { label: "Quote card", emoji: "💬", prompt: "Bold quote card, brand colors, modern sans-serif, high contrast" },
  { label: "Workspace flat-lay", emoji: "☕", prompt: "Flat-lay of a workspace with coffee and a laptop, warm morning light" },
  { label: "Abstract 3D", emoji: "🎨", prompt: "Abstract 3D shapes, vibrant gradient, clean and futuristic" },
];


export function AiStudioDialog({ open, onClose, workspaceId, brandId, onAdd }: {
  open: boolean;
  onClose: () => void;
  workspaceId: number;
  brandId: number | null;
  onAdd: (url: string) => void;
}) {
  const [kind, setKind] = useState<Kind>("image");
  const [prompt, setPrompt] = useState("");
  const [aspect, setAspect] = useState("1:1");
  const [quality, setQuality] = useState("high");
  const [allowText, setAllowText] = useState(false);
  const [seconds, setSeconds] = useState(5);
  const [busy, setBusy] = useState(false);
  const [enhancing, setEnhancing] = useState(false);
  const [enhanced, setEnhanced] = useState(false);
  const [result, setResult] = useState("");

  const enhance = async () => {
    if (!prompt.trim()) {
      toast.warn("Write a rough idea first — then Enhance sharpens it.");
      return;
    }
    setEnhancing(true);
    try {
      const p = await enhancePrompt(prompt, kind, brandId);
      if (p) setPrompt(p);
      setEnhanced(true);
      toast.success("Prompt enhanced ✨");
    } catch (err) {
      toast.error(errorText(err, "Couldn't enhance the prompt."));
    } finally {
      setEnhancing(false);
    }
  };

  const generate = async () => {
    if (!prompt.trim()) {
      toast.warn("Describe what to generate first.");
      return;
    }
    setResult("");
    setBusy(true);
    try {
      const body = { prompt: prompt.trim(), aspect, quality, allow_text: allowText, brand_id: brandId };
      const r = kind === "image" ? await aiImage(workspaceId, body) : await aiVideo(workspaceId, { ...body, seconds });
      setResult(r.url);
      toast.success(kind === "image" ? "Image generated — saved to your library ✨" : "Video generated — saved to your library ✨");
    } catch (err) {
      toast.error(errorText(err, "Generation failed. Try a simpler prompt."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open={open} onClose={onClose} title="AI Studio" description="Generate an image or video from a prompt — then drop it into your post." size="lg">
      <div className="grid gap-4 md:grid-cols-2">
        <div className="space-y-3">
          <div className="flex gap-2">
            {(["image", "video"] as Kind[]).map((k) => (
              <Chip key={k} on={kind === k} onClick={() => { setKind(k); setResult(""); setAspect(k === "image" ? "1:1" : "9:16"); }}>
                {k === "image" ? "Image" : "Video"}
              </Chip>
            ))}
          </div>
          <Textarea aria-label="Prompt" rows={4} value={prompt} placeholder={kind === "image" ? "Describe the image you want…" : "Describe the video scene…"}
            onChange={(e) => { setPrompt(e.target.value); setEnhanced(false); }} />
          {enhanced ? <p className="text-xs text-accent">Enhanced by AI — edit freely.</p> : null}
          <div className="flex flex-wrap items-center gap-1.5 text-xs">
            <span className="text-muted">Try:</span>
            {PRESETS.map((p) => (
              <button key={p.label} type="button" title={p.prompt} onClick={() => setPrompt(p.prompt)} className="rounded-full border border-line px-2 py-1 hover:bg-surface-2 cursor-pointer">
                {p.emoji} {p.label}
              </button>
            ))}
          </div>
          <Button variant="secondary" size="sm" busy={enhancing} icon={<Wand2 size={14} aria-hidden />} onClick={() => void enhance()}>Enhance prompt</Button>
          <div className="flex flex-wrap gap-1.5" aria-label="Aspect ratio">
            {ASPECTS[kind].map((a) => <Chip key={a.value} on={aspect === a.value} onClick={() => setAspect(a.value)}>{a.label}</Chip>)}
          </div>
          <div className="flex flex-wrap items-center gap-1.5" aria-label="Quality">
            <Chip on={quality === "medium"} onClick={() => setQuality("medium")}>Standard</Chip>
            <Chip on={quality === "high"} onClick={() => setQuality("high")}>Best</Chip>
            <span className="ml-2 inline-flex items-center gap-2 text-sm">
              <Switch checked={allowText} onChange={setAllowText} label="Include text" /> Include text <span className="text-xs text-muted">(posters / ads)</span>
            </span>
          </div>
          {!allowText ? <p className="text-xs text-muted">Tip: for clean backgrounds we keep images text-free. Turn on Include text for headline/quote/ad creatives.</p> : null}
          {kind === "video" ? (
            <>
              <div className="flex gap-1.5" aria-label="Length">
                {[3, 5, 8].map((n) => <Chip key={n} on={seconds === n} onClick={() => setSeconds(n)}>{n}s</Chip>)}
              </div>
              <p className="text-xs text-muted">Video = an AI image with smooth motion (Ken Burns). Great for Reels &amp; Stories.</p>
            </>
          ) : null}
          <Button icon={<Sparkles size={16} aria-hidden />} busy={busy} disabled={busy || !prompt.trim()} onClick={() => void generate()}>
            {busy ? "Generating…" : kind === "image" ? "Generate image" : "Generate video"}
          </Button>
        </div>
        <div className="space-y-2">
          <h3 className="text-sm font-semibold">Preview</h3>
          <div className="flex aspect-square items-center justify-center overflow-hidden rounded-xl bg-surface-2 text-sm text-muted">
            {busy ? (
              <span role="status">{kind === "image" ? "Painting your image…" : "Rendering your video…"}</span>
            ) : result ? (
              kind === "video" ? <video src={mediaUrl(result)} autoPlay loop muted controls className="h-full w-full object-contain" /> : <img src={mediaUrl(result)} alt="Generated" className="h-full w-full object-contain" />
            ) : (
              "Your result appears here"
            )}
          </div>
          {result ? (
            <div className="flex flex-wrap items-center gap-2">
              <Button size="sm" onClick={() => { onAdd(result); toast.success("Added to your post."); onClose(); }}>Add to post</Button>
              <Button size="sm" variant="secondary" icon={<RefreshCw size={14} aria-hidden />} onClick={() => void generate()}>Regenerate</Button>
              <a href={mediaUrl(result)} download className="inline-flex items-center gap-1 text-sm text-accent hover:underline"><Download size={14} aria-hidden /> Download</a>
              <span className="text-xs text-muted">Saved to Media Library</span>
            </div>
          ) : null}
        </div>
      </div>
    </Dialog>
  );
}
