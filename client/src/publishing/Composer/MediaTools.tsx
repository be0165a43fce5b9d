// The compose step's media and text helpers: emoji, GIF and library pickers, attaching files
// from the device (with upload progress), caption templates and saved hashtag sets.
import { useEffect, useRef, useState, type RefObject } from "react";
import { Film, ImagePlus, Paperclip, Smile, X } from "lucide-react";
import { Button } from "../../components/Button";
import { cx } from "../../components/cx";
import { Dialog } from "../../components/Dialog";
import { Input } from "../../components/Input";
import { Tabs } from "../../components/Tabs";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import { StockPicker } from "../StockPicker";
import { listLibrary, searchGifs, uploadFile, type Gif } from "../media/api";
import { mediaUrl, type LibraryFile } from "../media/library";
import { addImageUrl, addMediaUrl, changeMedia, mediaTarget, mergeTags, removeImageAt, typeCaption } from "./actions";
import { deleteTemplate, saveTemplate, type HashtagSet, type Template } from "./api";
import { boxText, type ComposerState } from "./model";
import { useDismiss, type StepProps } from "./parts";

const EMOJI: Array<[string, string, string]> = [
  ["Smileys", "😊", "😀 😃 😄 😁 😆 😅 😂 🤣 😊 🙂 😉 😍 🥰 😘 😎 🤩 🥳 😇 🤔 🤗 😴 😐 🙄 😏 😅 😢 😭 😤 😱 🤯 🥺 😳"],
  ["Gestures", "👍", "👍 👎 👏 🙌 🤝 🙏 💪 ✌️ 🤞 👌 🤙 👋 🫶 ✋ 🖐️ 👈 👉 👆 👇 ☝️ ✍️"],
  ["Hearts", "❤️", "❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💖 💗 💓 💞 💕 💘 💝 ❣️ 💔"],
  ["Objects", "✨", "🔥 ✨ ⭐ 🌟 💫 🎉 🎊 🎁 🏆 🥇 💯 📈 📊 💡 🚀 ⚡ 💥 🎯 ✅ ❌ ⚠️ 📢 🔔 💬 🗓️"],
  ["Nature", "🌿", "🌍 🌞 🌙 ⛅ 🌈 🌊 🌸 🌟 🍀 🌿 🌱 🔆 ❄️ 🎄 🌵"],
  ["Food", "☕", "☕ 🍕 🍔 🍟 🍰 🎂 🍩 🍪 🍫 🥂 🍷 🍹 🍺 🥑 🍎"],
];

const VIDEO_EXT = ["mp4", "mov", "m4v", "webm"];

/** Inserts at the caret of the caption box (replacing a selection), or appends without one. */
export function insertAtCaret(text: string, insert: string, start: number | null, end: number | null): { text: string; caret: number } {
  if (start == null || end == null) return { text: text + insert, caret: text.length + insert.length };
  return { text: text.slice(0, start) + insert + text.slice(end), caret: start + insert.length };
}

export function EmojiPicker({ s, patch, box, latest }: StepProps & { box: RefObject<HTMLTextAreaElement | null>; latest: () => ComposerState }) {
  const [open, setOpen] = useState(false);
  const [cat, setCat] = useState(0);
  const wrap = useRef<HTMLDivElement>(null);
  useDismiss(open, wrap, () => setOpen(false));
  const pick = (emoji: string) => {
    const el = box.current;
    const cur = latest();
    const { text, caret } = insertAtCaret(boxText(cur), emoji, el ? el.selectionStart : null, el ? el.selectionEnd : null);
    patch(typeCaption(cur, text));
    if (el) {
      requestAnimationFrame(() => {
        el.focus();
        el.setSelectionRange(caret, caret);
      });
    }
  };
  void s;
  return (
    <div ref={wrap} className="relative">
      <Button variant="secondary" size="sm" icon={<Smile size={15} aria-hidden />} aria-expanded={open} onClick={() => setOpen((o) => !o)}>Emoji</Button>
      {open ? (
        <div className="absolute left-0 z-40 mt-1 w-72 rounded-xl border border-line bg-surface p-2 shadow-xl">
          <div role="tablist" aria-label="Emoji categories" className="flex gap-1 border-b border-line pb-1">
            {EMOJI.map(([name, icon], i) => (
              <button key={name} type="button" role="tab" aria-selected={cat === i} aria-label={name} title={name} onClick={() => setCat(i)}
                className={cx("rounded-md px-1.5 py-1 text-lg cursor-pointer", cat === i && "bg-surface-2")}>{icon}</button>
            ))}
          </div>
          <p className="px-1 pt-1 text-xs font-medium text-muted">{EMOJI[cat][0]}</p>
          <div className="grid grid-cols-8 gap-0.5">
            {EMOJI[cat][2].split(" ").map((e, i) => (
              <button key={`${e}-${i}`} type="button" onClick={() => pick(e)} className="rounded p-1 text-lg hover:bg-surface-2 cursor-pointer">{e}</button>
            ))}
          </div>
        </div>
      ) : null}
    </div>
  );
}

export function GifPicker({ patch, latest }: { patch: StepProps["patch"]; latest: () => ComposerState }) {
  const [open, setOpen] = useState(false);
  const [q, setQ] = useState("");
  const [gifs, setGifs] = useState<Gif[] | null>(null);
  const wrap = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  useDismiss(open, wrap, () => setOpen(false));
  useEffect(() => {
    if (!open) return;
    input.current?.focus();
    setGifs(null);
    const t = setTimeout(() => searchGifs(q.trim()).then(setGifs, () => setGifs([])), q ? 400 : 0);
    return () => clearTimeout(t);
  }, [open, q]);
  return (
    <div ref={wrap} className="relative">
      <Button variant="secondary" size="sm" aria-expanded={open} onClick={() => setOpen((o) => !o)}>Add a GIF</Button>
      {open ? (
        <div className="absolute left-0 z-40 mt-1 w-80 space-y-2 rounded-xl border border-line bg-surface p-2 shadow-xl">
          <div className="flex items-center gap-2">
            <Input ref={input} aria-label="Search GIFs" placeholder="Search GIFs…" value={q} onChange={(e) => setQ(e.target.value)} className="h-8" />
            <span className="text-[10px] font-bold tracking-wider text-muted">GIPHY</span>
          </div>
          {gifs === null ? (
            <div className="grid grid-cols-3 gap-1">{Array.from({ length: 6 }, (_, i) => <div key={i} className="aspect-square animate-pulse rounded bg-surface-2" />)}</div>
          ) : gifs.length === 0 ? (
            <div className="py-4 text-center text-sm"><p className="font-medium">No GIFs found</p><p className="text-muted">Try a different search term.</p></div>
          ) : (
            <ul className="grid max-h-64 grid-cols-3 gap-1 overflow-y-auto" aria-label="GIF results">
              {gifs.map((g) => (
                <li key={g.id}>
                  <button type="button" aria-label={g.title || "GIF"} className="block w-full overflow-hidden rounded cursor-pointer"
                    onClick={() => { patch(changeMedia(latest(), (m) => addImageUrl(m, g.url))); setOpen(false); toast.success("GIF added."); }}>
                    <img src={g.preview} alt="" className="aspect-square w-full object-cover" />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : null}
    </div>
  );
}

export function MediaPicker({ open, onClose, s, patch, workspaceId, latest }: StepProps & {
  open: boolean;
  onClose: () => void;
  workspaceId: number;
  latest: () => ComposerState;
}) {
  const [tab, setTab] = useState("uploads");
  const [items, setItems] = useState<LibraryFile[] | null>(null);
  useEffect(() => {
    if (!open) return;
    setItems(null);
    listLibrary(workspaceId).then(setItems, () => setItems([]));
  }, [open, workspaceId]);
  const { media } = mediaTarget(s);
  const choose = (url: string) => {
    const cur = latest();
    const at = mediaTarget(cur).media.images.indexOf(url);
    if (at >= 0) {
      patch(changeMedia(cur, (m) => removeImageAt(m, at)));
      return;
    }
    patch(changeMedia(cur, (m) => addMediaUrl(m, url)));
    if (/\.(mp4|mov|m4v|webm)(\?.*)?$/i.test(url)) onClose();
  };
  return (
    <Dialog open={open} onClose={onClose} title="Add media" size="lg">
      <Tabs label="Media source" value={tab} onChange={setTab} items={[{ key: "uploads", label: "My uploads" }, { key: "stock", label: "Free stock" }]} />
      <div className="pt-3">
        {tab === "uploads" ? (
          items === null ? (
            <div className="grid grid-cols-3 gap-2">{Array.from({ length: 6 }, (_, i) => <div key={i} className="aspect-square animate-pulse rounded-lg bg-surface-2" />)}</div>
          ) : items.length === 0 ? (
            <div className="flex flex-col items-center gap-2 py-8 text-center">
              <p className="font-semibold">No uploads yet</p>
              <p className="text-sm text-muted">Attach from your device, or grab a free photo.</p>
              <Button variant="secondary" onClick={() => setTab("stock")}>Browse Free stock</Button>
            </div>
          ) : (
            <ul className="grid grid-cols-3 gap-2 sm:grid-cols-4" aria-label="My uploads">
              {items.map((f) => {
                const video = VIDEO_EXT.includes((f.ext ?? "").toLowerCase());
                const pos = media.images.indexOf(f.url);
                return (
                  <li key={f.name}>
                    <button type="button" onClick={() => choose(f.url)} aria-label={f.title || f.name} aria-pressed={pos >= 0}
                      className={cx("relative block w-full overflow-hidden rounded-lg border-2 cursor-pointer", pos >= 0 ? "border-accent" : "border-transparent")}>
                      {video ? (
                        <>
                          <video src={mediaUrl(f.url)} muted className="aspect-square w-full bg-black object-cover" />
                          <span className="absolute left-1 top-1 inline-flex items-center gap-1 rounded bg-fg/70 px-1 text-[10px] text-bg"><Film size={10} aria-hidden /> Video</span>
                        </>
                      ) : (
                        <img src={mediaUrl(f.thumb_url || f.url)} alt="" className="aspect-square w-full object-cover" />
                      )}
                      {pos >= 0 ? <span className="absolute right-1 top-1 flex h-5 w-5 items-center justify-center rounded-full bg-accent text-xs font-bold text-on-accent">{pos + 1}</span> : null}
                    </button>
                  </li>
                );
              })}
            </ul>
          )
        ) : (
          <StockPicker layout="compact" onPick={(url) => choose(url)} />
        )}
      </div>
    </Dialog>
  );
}

const IMAGE_MAX = 10 * 1024 * 1024;
const VIDEO_MAX = 100 * 1024 * 1024;
const stripExt = (name: string) => (name.lastIndexOf(".") > 0 ? name.slice(0, name.lastIndexOf(".")) : name);

/** The first file over its limit, as the error to show; "" when all fit. */
export function oversizeMessage(files: Array<{ name: string; size: number; type: string }>): string {
  for (const f of files) {
    const video = f.type.startsWith("video/");
    if (f.size > (video ? VIDEO_MAX : IMAGE_MAX)) {
      return `"${f.name}"${video ? " is too large — max 100 MB for videos." : " is too large — max 10 MB for images."}`;
    }
  }
  return "";
}

export function AttachFromDevice({ patch, workspaceId, brandId, latest }: {
  patch: StepProps["patch"];
  workspaceId: number;
  brandId: number | null;
  latest: () => ComposerState;
}) {
  const input = useRef<HTMLInputElement>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const attach = async (files: File[]) => {
    const tooBig = oversizeMessage(files);
    if (tooBig) {
      toast.error(tooBig);
      return;
    }
    let done = 0;
    try {
      for (const f of files) {
        setProgress(0);
        const saved = await uploadFile(workspaceId, f, { title: stripExt(f.name), brandId, onProgress: setProgress });
        patch(changeMedia(latest(), (m) => addMediaUrl(m, saved.url)));
        done += 1;
      }
      toast.success(done === 1 ? "File attached." : `${done} files attached.`);
    } catch (err) {
      toast.error(errorText(err, "Upload failed."));
    } finally {
      setProgress(null);
    }
  };
  return (
    <>
      <Button variant="secondary" size="sm" busy={progress !== null} icon={<Paperclip size={15} aria-hidden />} onClick={() => input.current?.click()}>
        Attach from device{progress !== null ? ` ${progress}%` : ""}
      </Button>
      {progress !== null ? (
        <span role="progressbar" aria-label="Upload progress" aria-valuenow={progress} aria-valuemin={0} aria-valuemax={100} className="h-1.5 w-24 overflow-hidden rounded-full bg-surface-2">
          <span className="block h-full bg-accent" style={{ width: `${progress}%` }} />
        </span>
      ) : null}
      <input ref={input} type="file" accept="image/*,video/*" multiple hidden data-testid="attach-input"
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          e.target.value = "";
          if (files.length) void attach(files);
        }} />
    </>
  );
}

export function Templates({ s, patch, workspaceId, templates, setTemplates }: StepProps & {
  workspaceId: number;
  templates: Template[];
  setTemplates: (t: Template[]) => void;
}) {
  const [busy, setBusy] = useState(false);
  const text = boxText(s);
  const save = async () => {
    setBusy(true);
    try {
      const t = await saveTemplate(workspaceId, text);
      setTemplates([t, ...templates]);
      toast.success("Saved as template.");
    } catch {
      toast.error("Couldn't save template.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="space-y-2" aria-label="Templates">
      <div className="flex items-center justify-between">
        <h4 className="text-sm font-semibold">Templates</h4>
        <Button variant="ghost" size="sm" busy={busy} disabled={!text.trim()} onClick={() => void save()}>+ Save current</Button>
      </div>
      {templates.length === 0 ? (
        <p className="text-xs text-muted">Save a caption above to reuse it later.</p>
      ) : (
        <ul className="flex flex-wrap gap-1.5">
          {templates.map((t) => (
            <li key={t.id} className="inline-flex items-center rounded-full border border-line text-sm">
              <button type="button" title={t.body} onClick={() => { patch(typeCaption(s, t.body)); toast.success("Template applied."); }} className="py-1 pl-3 pr-1 hover:text-accent cursor-pointer">
                {t.name}
              </button>
              <button type="button" aria-label={`Remove template ${t.name}`} onClick={() => { void deleteTemplate(workspaceId, t.id).catch(() => undefined); setTemplates(templates.filter((x) => x.id !== t.id)); }}
                className="rounded-full p-1 text-muted hover:text-danger cursor-pointer"><X size={12} aria-hidden /></button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function HashtagSets({ s, patch, sets }: StepProps & { sets: HashtagSet[] }) {
  if (!sets.length) return null;
  return (
    <section className="space-y-2" aria-label="Saved hashtag sets">
      <h4 className="text-sm font-semibold">Saved hashtag sets</h4>
      <ul className="flex flex-wrap gap-1.5">
        {sets.map((set) => (
          <li key={set.id}>
            <button type="button" onClick={() => patch({ hashtags: mergeTags(s.hashtags, set.tags ?? []) })}
              className="rounded-full border border-line px-3 py-1 text-sm hover:bg-surface-2 cursor-pointer">
              + {set.name} ({(set.tags ?? []).length})
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function MediaButton({ onClick }: { onClick: () => void }) {
  return <Button variant="secondary" size="sm" icon={<ImagePlus size={15} aria-hidden />} onClick={onClick}>Add media</Button>;
}
