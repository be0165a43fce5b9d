// The image editor: rotate, flip, crop to a free or fixed ratio, or pad to a ratio ("Fit"), then
// save the result as a new PNG in the library and hand its address back. The original stays.
// Editing one image of a carousel also lets the user switch images and reorder them.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { FlipHorizontal2, FlipVertical2, Lightbulb, RotateCcw, RotateCw } from "lucide-react";
import { Button } from "../components/Button";
import { cx } from "../components/cx";
import { Dialog } from "../components/Dialog";
import { toast } from "../foundation/toast";
import { FULL, dragBox, isWhole, pixelRect, resetBox, surfaceSize, type Box, type Handle } from "./media/crop";
import { uploadFile } from "./media/api";
import { mediaUrl } from "./media/library";

const RATIOS: Array<{ label: string; value: number }> = [
  { label: "Free", value: 0 },
  { label: "1:1", value: 1 },
  { label: "4:5", value: 4 / 5 },
  { label: "16:9", value: 16 / 9 },
];
const PADS = ["#ffffff", "#000000", "#f1f5f9", "#F24E29"];
const HANDLES: Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];
const HANDLE_POS: Record<string, string> = {
  nw: "left-0 top-0 -translate-x-1/2 -translate-y-1/2 cursor-nwse-resize",
  n: "left-1/2 top-0 -translate-x-1/2 -translate-y-1/2 cursor-ns-resize",
  ne: "right-0 top-0 translate-x-1/2 -translate-y-1/2 cursor-nesw-resize",
  e: "right-0 top-1/2 translate-x-1/2 -translate-y-1/2 cursor-ew-resize",
  se: "right-0 bottom-0 translate-x-1/2 translate-y-1/2 cursor-nwse-resize",
  s: "left-1/2 bottom-0 -translate-x-1/2 translate-y-1/2 cursor-ns-resize",
  sw: "left-0 bottom-0 -translate-x-1/2 translate-y-1/2 cursor-nesw-resize",
  w: "left-0 top-1/2 -translate-x-1/2 -translate-y-1/2 cursor-ew-resize",
};

export interface ImageEditorProps {
  open: boolean;
  src: string;
  workspaceId: number;
  onClose: () => void;
  onApply: (url: string) => void;
  /** The carousel this image belongs to, and its position there. */
  images?: string[];
  index?: number;
  onSelect?: (index: number) => void;
  onReorder?: (images: string[]) => void;
  /** What the saved copy is called and tagged with (editing from the library). */
  saveAs?: { title?: string; brandId?: number | null };
}

export function ImageEditor(props: ImageEditorProps) {
  const { open, src, workspaceId, onClose, onApply, images = [], index = 0, onSelect, onReorder, saveAs } = props;
  const canvas = useRef<HTMLCanvasElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const [img, setImg] = useState<HTMLImageElement | null>(null);
  const [failed, setFailed] = useState(false);
  const [rotation, setRotation] = useState(0);
  const [flipH, setFlipH] = useState(false);
  const [flipV, setFlipV] = useState(false);
  const [mode, setMode] = useState<"crop" | "fit">("crop");
  const [ratio, setRatio] = useState(0);
  const [pad, setPad] = useState(PADS[0]);
  const [box, setBox] = useState<Box>(FULL);
  const [saving, setSaving] = useState(false);
  const [tips, setTips] = useState(false);
  const drag = useRef<{ handle: Handle; x: number; y: number; w: number; h: number; box: Box } | null>(null);

  // A new image starts from the defaults.
  useEffect(() => {
    if (!open) return;
    setRotation(0);
    setFlipH(false);
    setFlipV(false);
    setMode("crop");
    setRatio(0);
    setPad(PADS[0]);
    setBox(FULL);
    setImg(null);
    setFailed(false);
    const el = new Image();
    el.crossOrigin = "anonymous";
    el.onload = () => setImg(el);
    el.onerror = () => setFailed(true);
    el.src = mediaUrl(src);
  }, [open, src]);

  const render = useCallback(() => {
    const c = canvas.current;
    if (!c || !img) return;
    const { w, h } = surfaceSize(img.naturalWidth, img.naturalHeight, rotation, mode === "fit", ratio);
    c.width = w;
    c.height = h;
    const ctx = c.getContext("2d");
    if (!ctx) return;
    ctx.fillStyle = mode === "fit" ? pad : "#ffffff";
    ctx.fillRect(0, 0, w, h);
    ctx.save();
    ctx.translate(w / 2, h / 2);
    ctx.rotate((rotation * Math.PI) / 180);
    ctx.scale(flipH ? -1 : 1, flipV ? -1 : 1);
    ctx.drawImage(img, -img.naturalWidth / 2, -img.naturalHeight / 2);
    ctx.restore();
    return { w, h };
  }, [img, rotation, flipH, flipV, mode, ratio, pad]);

  // Drawn again, and the box reset, whenever the picture or a setting that shapes it changes.
  useEffect(() => {
    const size = render();
    if (size) setBox(resetBox(size.w, size.h, mode === "fit" ? 0 : ratio));
  }, [render, mode, ratio]);

  const onDown = (handle: Handle) => (e: ReactPointerEvent) => {
    if (mode !== "crop") return;
    const rect = frame.current?.getBoundingClientRect();
    if (!rect) return;
    e.preventDefault();
    e.stopPropagation();
    (e.target as Element).setPointerCapture?.(e.pointerId);
    drag.current = { handle, x: e.clientX, y: e.clientY, w: rect.width, h: rect.height, box };
  };
  const onMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const L = ratio ? (ratio * d.h) / d.w : 0;
    setBox(dragBox(d.box, d.handle, (e.clientX - d.x) / d.w, (e.clientY - d.y) / d.h, L));
  };
  const onUp = () => {
    drag.current = null;
  };

  const apply = async () => {
    const c = canvas.current;
    if (!c) return;
    setSaving(true);
    try {
      let out = c;
      if (mode === "crop" && !isWhole(box)) {
        const r = pixelRect(box, c.width, c.height);
        out = document.createElement("canvas");
        out.width = r.sw;
        out.height = r.sh;
        out.getContext("2d")?.drawImage(c, r.sx, r.sy, r.sw, r.sh, 0, 0, r.sw, r.sh);
      }
      const blob = await new Promise<Blob>((resolve, reject) =>
        out.toBlob((b) => (b ? resolve(b) : reject(new Error("no picture"))), "image/png"),
      );
      const file = new File([blob], "edited.png", { type: "image/png" });
      const saved = await uploadFile(workspaceId, file, { title: saveAs?.title, brandId: saveAs?.brandId ?? null });
      onApply(saved.url);
    } catch {
      toast.error("Could not save edited image. (Cross-origin images may block editing.)");
    } finally {
      setSaving(false);
    }
  };

  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const tool = "inline-flex h-9 items-center gap-1.5 rounded-lg border border-line px-2.5 text-sm hover:bg-surface-2 cursor-pointer";

  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Edit image"
      size="lg"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void apply()} busy={saving} disabled={!img}>
            Apply
          </Button>
        </>
      }
    >
      <div className="space-y-3">
        <div className="flex flex-wrap items-center gap-1.5">
          <button type="button" className={tool} onClick={() => setRotation((r) => (r + 270) % 360)} aria-label="Rotate left" title="Rotate left">
            <RotateCcw size={16} aria-hidden />
          </button>
          <button type="button" className={tool} onClick={() => setRotation((r) => (r + 90) % 360)} aria-label="Rotate right" title="Rotate right">
            <RotateCw size={16} aria-hidden />
          </button>
          <button type="button" aria-pressed={flipH} className={cx(tool, flipH && "bg-accent-soft text-accent")} onClick={() => setFlipH((f) => !f)} aria-label="Flip horizontally" title="Flip horizontally">
            <FlipHorizontal2 size={16} aria-hidden />
          </button>
          <button type="button" aria-pressed={flipV} className={cx(tool, flipV && "bg-accent-soft text-accent")} onClick={() => setFlipV((f) => !f)} aria-label="Flip vertically" title="Flip vertically">
            <FlipVertical2 size={16} aria-hidden />
          </button>
          <div role="radiogroup" aria-label="Mode" className="ml-2 flex rounded-lg border border-line p-0.5">
            {(["crop", "fit"] as const).map((m) => (
              <button key={m} type="button" role="radio" aria-checked={mode === m} onClick={() => setMode(m)}
                className={cx("rounded-md px-3 py-1 text-sm cursor-pointer", mode === m ? "bg-accent text-on-accent" : "hover:bg-surface-2")}>
                {m === "crop" ? "Crop" : "Fit"}
              </button>
            ))}
          </div>
          <div role="radiogroup" aria-label="Ratio" className="flex gap-1">
            {RATIOS.map((r) => (
              <button key={r.label} type="button" role="radio" aria-checked={ratio === r.value} onClick={() => setRatio(r.value)}
                className={cx("rounded-md border px-2.5 py-1 text-sm cursor-pointer", ratio === r.value ? "border-accent bg-accent-soft text-accent" : "border-line hover:bg-surface-2")}>
                {r.label}
              </button>
            ))}
          </div>
          <button type="button" className={cx(tool, "ml-auto")} aria-expanded={tips} onClick={() => setTips((t) => !t)}>
            <Lightbulb size={15} aria-hidden /> Editor tips
          </button>
        </div>
        {tips ? (
          <ul className="rounded-lg bg-surface-2 p-3 text-xs text-muted">
            <li>· Drag the crop box or its corner handles to frame the shot</li>
            <li>· Tap a photo below to edit that one</li>
            <li>· Drag thumbnails left/right to reorder the carousel</li>
            <li>· Fit mode pads the image instead of cropping</li>
            <li>· Apply saves a copy — your original stays in the library</li>
          </ul>
        ) : null}
        <div className="flex items-center gap-2 text-sm text-muted">
          <span>{mode === "crop" ? "Drag the box or its handles to frame the shot." : "Whole image, padded — nothing cut off."}</span>
          {mode === "fit" ? (
            <span role="radiogroup" aria-label="Pad colour" className="ml-auto flex gap-1.5">
              {PADS.map((c) => (
                <button key={c} type="button" role="radio" aria-checked={pad === c} aria-label={`Pad colour ${c}`} onClick={() => setPad(c)}
                  className={cx("h-6 w-6 rounded-full border cursor-pointer", pad === c ? "ring-2 ring-accent" : "border-line")}
                  style={{ background: c }} />
              ))}
            </span>
          ) : null}
        </div>
        <div className="flex justify-center rounded-xl bg-surface-2 p-3">
          {failed ? (
            <p className="py-10 text-sm text-muted">Couldn't load this image.</p>
          ) : (
            <div ref={frame} className="relative inline-block select-none touch-none" onPointerMove={onMove} onPointerUp={onUp} onPointerCancel={onUp}>
              <canvas ref={canvas} data-testid="editor-canvas" className="block max-h-[55dvh] max-w-full" />
              {mode === "crop" && img ? (
                <div
                  data-testid="crop-box"
                  className="absolute cursor-move border-2 border-white shadow-[0_0_0_9999px_rgba(0,0,0,0.45)]"
                  style={{ left: `${box.x * 100}%`, top: `${box.y * 100}%`, width: `${box.w * 100}%`, height: `${box.h * 100}%` }}
                  onPointerDown={onDown("move")}
                >
                  {HANDLES.map((h) => (
                    <span key={h} aria-hidden onPointerDown={onDown(h)} className={cx("absolute h-3 w-3 rounded-sm border border-accent bg-white", HANDLE_POS[h])} />
                  ))}
                </div>
              ) : null}
            </div>
          )}
        </div>
        {images.length >= 2 ? (
          <ol aria-label="Carousel" className="flex gap-2 overflow-x-auto">
            {images.map((u, i) => (
              <li
                key={`${u}-${i}`}
                draggable
                onDragStart={() => setDragFrom(i)}
                onDragOver={(e) => e.preventDefault()}
                onDrop={() => {
                  if (dragFrom === null || dragFrom === i || !onReorder) return;
                  const next = [...images];
                  const [moved] = next.splice(dragFrom, 1);
                  next.splice(i, 0, moved);
                  setDragFrom(null);
                  onReorder(next);
                }}
              >
                <button type="button" onClick={() => onSelect?.(i)} aria-label={`Image ${i + 1}`} aria-current={i === index}
                  className={cx("relative block h-16 w-16 overflow-hidden rounded-lg border-2 cursor-pointer", i === index ? "border-accent" : "border-transparent")}>
                  <img src={mediaUrl(u)} alt="" className="h-full w-full object-cover" />
                  <span className="absolute left-1 top-1 rounded bg-fg/70 px-1 text-[10px] text-bg">{i + 1}</span>
                </button>
              </li>
            ))}
          </ol>
        ) : null}
      </div>
    </Dialog>
  );
}
