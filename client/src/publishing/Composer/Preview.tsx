// The right column: how the post will look, for the active caption tab.
import { useRef, useState } from "react";
import { ChevronLeft, ChevronRight, ImageOff, Pencil, X } from "lucide-react";
import { Card } from "../../components/Card";
import { cx } from "../../components/cx";
import { toast } from "../../foundation/toast";
import { ImageEditor } from "../ImageEditor";
import { mediaUrl } from "../media/library";
import { changeMedia, removeImageAt, withoutVideo } from "./actions";
import { tabMedia, type ComposerBrand, type ComposerState } from "./model";
import type { StepProps } from "./parts";

const CUT = 125;

function LeadIcon({ brand }: { brand: ComposerBrand }) {
  const [hidden, setHidden] = useState(false);
  const src = brand.favicon_url || brand.logo_url;
  if (!src || hidden) return null;
  return <img src={src} alt="" className="h-8 w-8 rounded-full object-cover" onError={() => setHidden(true)} />;
}

/** Drag distance and flick speed that change the shown image. */
export function swipeStep(dx: number, ms: number): -1 | 0 | 1 {
  const speed = Math.abs(dx) / Math.max(1, ms / 1000);
  if (dx < -60 || (dx < 0 && speed > 400)) return 1;
  if (dx > 60 || (dx > 0 && speed > 400)) return -1;
  return 0;
}

function Carousel({ images, alt, onEdit, onRemove }: { images: string[]; alt: string; onEdit: (i: number) => void; onRemove: (i: number) => void }) {
  const [index, setIndex] = useState(0);
  const [from, setFrom] = useState<"left" | "right" | null>(null);
  const start = useRef<{ x: number; t: number } | null>(null);
  const i = Math.max(0, Math.min(index, images.length - 1));
  const go = (next: number) => {
    if (next < 0 || next >= images.length || next === i) return;
    setFrom(next > i ? "right" : "left");
    setIndex(next);
  };
  return (
    <div className="relative bg-surface-2">
      <div
        className="touch-pan-y select-none"
        onPointerDown={(e) => (start.current = { x: e.clientX, t: e.timeStamp })}
        onPointerUp={(e) => {
          if (!start.current) return;
          const step = swipeStep(e.clientX - start.current.x, e.timeStamp - start.current.t);
          start.current = null;
          if (step) go(i + step);
        }}
      >
        <img key={i} src={mediaUrl(images[i])} alt={alt || `Image ${i + 1} of ${images.length}`} draggable={false}
          className={cx("aspect-square w-full object-cover", from === "right" && "ztv-slide-from-right", from === "left" && "ztv-slide-from-left")} />
      </div>
      <div className="absolute left-2 top-2 flex gap-1">
        <button type="button" aria-label="Edit image" title="Edit image" onClick={() => onEdit(i)} className="rounded-full bg-surface/90 p-1.5 cursor-pointer"><Pencil size={14} aria-hidden /></button>
        <button type="button" aria-label="Remove image" title="Remove image" onClick={() => onRemove(i)} className="rounded-full bg-surface/90 p-1.5 cursor-pointer"><X size={14} aria-hidden /></button>
      </div>
      {images.length > 1 ? (
        <>
          {i > 0 ? (
            <button type="button" aria-label="Previous image" onClick={() => go(i - 1)}
              className="absolute left-2 top-1/2 -translate-y-1/2 rounded-full bg-surface/80 p-1 cursor-pointer"><ChevronLeft size={16} aria-hidden /></button>
          ) : null}
          {i < images.length - 1 ? (
            <button type="button" aria-label="Next image" onClick={() => go(i + 1)}
              className="absolute right-2 top-1/2 -translate-y-1/2 rounded-full bg-surface/80 p-1 cursor-pointer"><ChevronRight size={16} aria-hidden /></button>
          ) : null}
          <span className="absolute right-2 top-2 rounded-full bg-fg/70 px-2 text-xs text-bg">{i + 1}/{images.length}</span>
          <div className="absolute bottom-2 left-0 right-0 flex justify-center gap-1.5">
            {images.map((_, n) => (
              <button key={n} type="button" aria-label={`Image ${n + 1}`} aria-current={n === i} onClick={() => go(n)}
                className={cx("h-2 w-2 rounded-full cursor-pointer", n === i ? "bg-accent" : "bg-surface/80")} />
            ))}
          </div>
        </>
      ) : null}
    </div>
  );
}

export function Preview({ s, patch, lead, workspaceId, latest }: StepProps & { lead: ComposerBrand | null; workspaceId: number; latest: () => ComposerState }) {
  const [expanded, setExpanded] = useState(false);
  const [editing, setEditing] = useState<number | null>(null);
  const media = tabMedia(s);
  const images = media.images;
  const editIndex = editing === null ? null : editing < images.length ? editing : 0;
  const name = lead?.name ?? "Your brand";
  const long = s.caption.length > CUT;
  const caption = long && !expanded ? s.caption.slice(0, CUT) : s.caption;
  return (
    <Card className="overflow-hidden" aria-label="Preview">
      <div className="flex items-center gap-2 px-4 py-3">
        {lead ? <LeadIcon brand={lead} /> : null}
        <span className="text-sm font-semibold">{name}</span>
        <span className="ml-auto text-xs uppercase tracking-wide text-muted">Preview</span>
      </div>
      {media.video ? (
        <div className="relative bg-black">
          <video src={mediaUrl(media.video)} controls className="aspect-video w-full" aria-label={media.alt || "Video"} />
          <button
            type="button"
            aria-label="Remove video"
            onClick={() => {
              patch(changeMedia(s, withoutVideo));
              toast.success("Video removed.");
            }}
            className="absolute right-2 top-2 rounded-full bg-surface/90 p-1 cursor-pointer"
          >
            <X size={14} aria-hidden />
          </button>
        </div>
      ) : media.images.length ? (
        <Carousel images={media.images} alt={media.alt} onEdit={setEditing} onRemove={(n) => patch(changeMedia(latest(), (m) => removeImageAt(m, n)))} />
      ) : (
        <div className="flex flex-col items-center gap-2 bg-surface-2 px-4 py-10 text-center text-sm text-muted">
          <ImageOff size={22} aria-hidden />
          Text-only post — add media for image networks
        </div>
      )}
      <div className="space-y-2 px-4 py-3 text-sm">
        <p className="whitespace-pre-wrap break-words">
          <span className="font-semibold">{lead?.name ?? "yourbrand"}</span>{" "}
          {s.caption ? (
            <>
              {caption}
              {long ? (
                <button type="button" onClick={() => setExpanded((e) => !e)} className="ml-1 text-muted hover:underline cursor-pointer">
                  {expanded ? "less" : "… more"}
                </button>
              ) : null}
            </>
          ) : (
            <span className="text-muted">Your caption preview…</span>
          )}
        </p>
        {s.hashtags.length ? <p className="text-accent">{s.hashtags.map((t) => `#${t}`).join(" ")}</p> : null}
        {s.firstComment ? <p className="text-muted">💬 {s.firstComment}</p> : null}
      </div>
      {editIndex !== null ? (
        <ImageEditor
          open
          src={images[editIndex] ?? ""}
          workspaceId={workspaceId}
          images={images}
          index={editIndex}
          onClose={() => setEditing(null)}
          onSelect={setEditing}
          onReorder={(next) => {
            const edited = images[editIndex];
            patch(changeMedia(latest(), (m) => ({ ...m, images: next })));
            setEditing(Math.max(0, next.indexOf(edited)));
          }}
          onApply={(url) => {
            patch(changeMedia(latest(), (m) => {
              const list = [...m.images];
              if (list.length === 0) return { ...m, images: [url], video: "" };
              list[Math.min(editIndex, list.length - 1)] = url;
              return { ...m, images: list };
            }));
            setEditing(null);
          }}
        />
      ) : null}
    </Card>
  );
}
