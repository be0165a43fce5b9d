// The right column: how the post will look, for the active caption tab.
import { useState } from "react";
import { ChevronLeft, ChevronRight, ImageOff, X } from "lucide-react";
import { Card } from "../../components/Card";
import { toast } from "../../foundation/toast";
import { changeMedia, withoutVideo } from "./actions";
import { tabMedia, type ComposerBrand } from "./model";
import type { StepProps } from "./parts";

const CUT = 125;

function LeadIcon({ brand }: { brand: ComposerBrand }) {
  const [hidden, setHidden] = useState(false);
  const src = brand.favicon_url || brand.logo_url;
  if (!src || hidden) return null;
  return <img src={src} alt="" className="h-8 w-8 rounded-full object-cover" onError={() => setHidden(true)} />;
}

function Carousel({ images, alt }: { images: string[]; alt: string }) {
  const [index, setIndex] = useState(0);
  const i = Math.min(index, images.length - 1);
  return (
    <div className="relative bg-surface-2">
      <img src={images[i]} alt={alt || `Image ${i + 1} of ${images.length}`} className="aspect-square w-full object-cover" />
      {images.length > 1 ? (
        <>
          <button
            type="button"
            aria-label="Previous image"
            disabled={i === 0}
            onClick={() => setIndex(i - 1)}
            className="absolute left-2 top-1/2 -translate-y-1/2 rounded-full bg-surface/80 p-1 disabled:opacity-30 cursor-pointer"
          >
            <ChevronLeft size={16} aria-hidden />
          </button>
          <button
            type="button"
            aria-label="Next image"
            disabled={i === images.length - 1}
            onClick={() => setIndex(i + 1)}
            className="absolute right-2 top-1/2 -translate-y-1/2 rounded-full bg-surface/80 p-1 disabled:opacity-30 cursor-pointer"
          >
            <ChevronRight size={16} aria-hidden />
          </button>
          <span className="absolute right-2 top-2 rounded-full bg-fg/70 px-2 text-xs text-bg">
            {i + 1}/{images.length}
          </span>
        </>
      ) : null}
    </div>
  );
}

export function Preview({ s, patch, lead }: StepProps & { lead: ComposerBrand | null }) {
  const [expanded, setExpanded] = useState(false);
  const media = tabMedia(s);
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
          <video src={media.video} controls className="aspect-video w-full" aria-label={media.alt || "Video"} />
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
        <Carousel images={media.images} alt={media.alt} />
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
    </Card>
  );
}
