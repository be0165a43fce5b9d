// The library's "Add media" dialog: upload (drop or browse, with progress), Google Drive,
// a link, Unsplash and GIFs. Everything added reloads the library; the dialog stays open.
import { useEffect, useRef, useState } from "react";
import { Cloud, Link2, Search, UploadCloud } from "lucide-react";
import { Button } from "../../components/Button";
import { cx } from "../../components/cx";
import { Dialog } from "../../components/Dialog";
import { Input } from "../../components/Input";
import { Spinner } from "../../components/Loader";
import { Tabs } from "../../components/Tabs";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import {
  driveConnectUrl,
  driveDisconnect,
  driveImport,
  drivePicker,
  driveStatus,
  importUrl,
  searchGifs,
  searchStock,
  uploadFile,
  type Gif,
  type StockPhoto,
} from "./api";
import { openDrivePicker } from "./drivePicker";

const SUGGESTIONS = ["workspace", "minimal gradient", "city life", "coffee shop", "nature calm", "team meeting", "abstract texture", "product flat lay"];

export interface AddMediaProps {
  open: boolean;
  onClose: () => void;
  workspaceId: number;
  brands: Array<{ id: number; name: string }>;
  initialBrand: number | null;
  onAdded: () => void;
}

const stripExt = (name: string) => (name.lastIndexOf(".") > 0 ? name.slice(0, name.lastIndexOf(".")) : name);

function UploadTab({ workspaceId, brand, onAdded }: { workspaceId: number; brand: number | null; onAdded: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const upload = async (files: File[]) => {
    let ok = 0;
    for (const f of files) {
      setProgress(0);
      try {
        await uploadFile(workspaceId, f, { title: stripExt(f.name), brandId: brand, onProgress: setProgress });
        ok += 1;
      } catch (err) {
        toast.error(errorText(err, `Couldn't upload ${f.name}.`));
      }
    }
    setProgress(null);
    if (ok) {
      toast.success(ok === 1 ? "1 file uploaded." : `${ok} files uploaded.`);
      onAdded();
    }
  };
  return (
    <div>
      <button
        type="button"
        onClick={() => input.current?.click()}
        onDragOver={(e) => {
          e.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(e) => {
          e.preventDefault();
          setOver(false);
          void upload(Array.from(e.dataTransfer.files));
        }}
        disabled={progress !== null}
        className={cx(
          "flex w-full flex-col items-center gap-2 rounded-xl border-2 border-dashed px-4 py-10 text-sm cursor-pointer",
          over ? "border-accent bg-accent-soft" : "border-line hover:bg-surface-2",
        )}
      >
        <UploadCloud size={28} aria-hidden className="text-accent" />
        {progress !== null ? (
          <span className="flex w-full max-w-xs flex-col items-center gap-2">
            <span>Uploading…</span>
            <span role="progressbar" aria-label="Upload progress" aria-valuenow={progress} aria-valuemin={0} aria-valuemax={100}
              className="h-1.5 w-full overflow-hidden rounded-full bg-surface-2">
              <span className="block h-full bg-accent transition-all" style={{ width: `${progress}%` }} />
            </span>
          </span>
        ) : (
          <span className="font-medium">{over ? "Drop to upload" : "Drag & drop, or click to browse"}</span>
        )}
        <span className="text-xs text-muted">PNG · JPG · GIF · WEBP · MP4 — up to 25 MB each</span>
      </button>
      <input
        ref={input}
        type="file"
        accept="image/*,video/*"
        multiple
        hidden
        data-testid="library-file-input"
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          e.target.value = "";
          if (files.length) void upload(files);
        }}
      />
    </div>
  );
}

function UrlTab({ workspaceId, brand, onAdded }: { workspaceId: number; brand: number | null; onAdded: () => void }) {
  const [url, setUrl] = useState("");
  const [busy, setBusy] = useState(false);
  const go = async () => {
    setBusy(true);
    try {
      await importUrl(workspaceId, url.trim(), "", brand);
      toast.success("Added to your library.");
      setUrl("");
      onAdded();
    } catch (err) {
      toast.error(errorText(err, "Couldn't import that."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className="space-y-3" onSubmit={(e) => { e.preventDefault(); if (url.trim()) void go(); }}>
      <h3 className="text-sm font-semibold">Import from a link</h3>
      <p className="text-sm text-muted">Paste a direct link to an image, GIF or video</p>
      <div className="flex gap-2">
        <Input aria-label="Link" type="url" value={url} placeholder="https://images.example.com/photo.jpg" onChange={(e) => setUrl(e.target.value)} />
        <Button type="submit" busy={busy} disabled={!url.trim()} icon={<Link2 size={16} aria-hidden />}>
          Import
        </Button>
      </div>
    </form>
  );
}

function UnsplashTab({ workspaceId, brand, onAdded }: { workspaceId: number; brand: number | null; onAdded: () => void }) {
  const [suggested] = useState(() => SUGGESTIONS[Math.floor(Math.random() * SUGGESTIONS.length)]);
  const [text, setText] = useState("");
  const [photos, setPhotos] = useState<StockPhoto[] | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [adding, setAdding] = useState(false);
  const search = (q: string) => {
    setBusy(true);
    setError("");
    searchStock(q).then(
      (list) => { setPhotos(list); setBusy(false); },
      (err) => { setPhotos([]); setError(errorText(err, "Search failed (is UNSPLASH_ACCESS_KEY set?).")); setBusy(false); },
    );
  };
  useEffect(() => search(suggested), [suggested]);
  const add = async (p: StockPhoto) => {
    setAdding(true);
    try {
      await importUrl(workspaceId, p.url, "", brand);
      toast.success("Added to your library.");
      onAdded();
    } catch (err) {
      toast.error(errorText(err, "Couldn't import that."));
    } finally {
      setAdding(false);
    }
  };
  return (
    <div className="space-y-3">
      <form className="flex gap-2" onSubmit={(e) => { e.preventDefault(); if (text.trim()) search(text.trim()); }}>
        <Input aria-label="Search free photos" placeholder="Search free photos…" value={text} onChange={(e) => setText(e.target.value)} />
        <Button type="submit" variant="secondary" icon={<Search size={16} aria-hidden />}>Search</Button>
      </form>
      {!text.trim() ? <p className="text-xs text-muted">Suggested · {suggested}</p> : null}
      {busy ? <div className="flex justify-center py-6"><Spinner /></div> : error ? (
        <p role="alert" className="text-sm text-danger">{error}</p>
      ) : photos && photos.length === 0 ? (
        <p className="text-sm text-muted">No results — try another search.</p>
      ) : (
        <ul className="grid grid-cols-3 gap-2" aria-label="Unsplash photos">
          {(photos ?? []).map((p) => (
            <li key={p.id} className="overflow-hidden rounded-lg border border-line">
              <img src={p.thumb} alt={p.alt ?? ""} className="aspect-square w-full object-cover" loading="lazy" />
              <div className="flex items-center justify-between gap-1 px-2 py-1 text-xs">
                <span className="truncate text-muted">{p.author}</span>
                <button type="button" disabled={adding} title={`Photo by ${p.author ?? ""}`} onClick={() => void add(p)}
                  className="font-medium text-accent hover:underline disabled:opacity-50 cursor-pointer">Add</button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function GifTab({ workspaceId, brand, onAdded }: { workspaceId: number; brand: number | null; onAdded: () => void }) {
  const [text, setText] = useState("");
  const [gifs, setGifs] = useState<Gif[] | null>(null);
  const search = (q: string) => searchGifs(q).then(setGifs, () => setGifs([]));
  useEffect(() => void search(""), []);
  const add = async (g: Gif) => {
    try {
      await importUrl(workspaceId, g.url, "", brand);
      toast.success("Added to your library.");
      onAdded();
    } catch (err) {
      toast.error(errorText(err, "Couldn't import that."));
    }
  };
  return (
    <div className="space-y-3">
      <form className="flex gap-2" onSubmit={(e) => { e.preventDefault(); void search(text.trim()); }}>
        <Input aria-label="Search GIFs" placeholder="Search GIFs…" value={text} onChange={(e) => setText(e.target.value)} />
        <Button type="submit" variant="secondary">Search</Button>
      </form>
      {gifs === null ? <div className="flex justify-center py-6"><Spinner /></div> : gifs.length === 0 ? (
        <p className="text-sm text-muted">No GIFs found — try another search.</p>
      ) : (
        <ul className="grid grid-cols-4 gap-2" aria-label="GIFs">
          {gifs.map((g) => (
            <li key={g.id}>
              <button type="button" onClick={() => void add(g)} aria-label={g.title || "GIF"} className="block w-full overflow-hidden rounded-lg cursor-pointer">
                <img src={g.preview} alt={g.title ?? ""} className="aspect-square w-full object-cover" loading="lazy" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function DriveTab({ workspaceId, brand, onAdded }: { workspaceId: number; brand: number | null; onAdded: () => void }) {
  const [state, setState] = useState<{ connected: boolean; email?: string | null } | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    setState(null);
    driveStatus(workspaceId, brand).then(setState, () => setState({ connected: false }));
  }, [workspaceId, brand]);
  const connect = async () => {
    setBusy(true);
    try {
      const url = await driveConnectUrl(workspaceId, brand);
      if (url) window.location.assign(url);
      else setBusy(false);
    } catch (err) {
      toast.error(errorText(err, "Google Drive isn't configured on the server yet."));
      setBusy(false);
    }
  };
  const pick = async () => {
    setBusy(true);
    try {
      const creds = await drivePicker(workspaceId, brand);
      if (!creds.api_key) {
        toast.error("Google Picker key isn't set on the server yet.");
        return;
      }
      const docs = await openDrivePicker(creds);
      if (!docs) return;
      let ok = 0;
      for (const d of docs) {
        try {
          await driveImport(workspaceId, d, brand);
          ok += 1;
        } catch {
          /* the next file goes on */
        }
      }
      if (ok) {
        toast.success(ok === 1 ? "Imported 1 file from Drive." : `Imported ${ok} files from Drive.`);
        onAdded();
      } else {
        toast.error("Couldn't import the selected file(s).");
      }
    } catch (err) {
      toast.error(errorText(err, "Couldn't open the Google Drive picker."));
    } finally {
      setBusy(false);
    }
  };
  const disconnect = async () => {
    if (!window.confirm("Disconnect this Google Drive? You can connect a different account afterwards.")) return;
    try {
      await driveDisconnect(workspaceId, brand);
      toast.success("Google Drive disconnected.");
      setState({ connected: false });
    } catch (err) {
      toast.error(errorText(err, "Couldn't disconnect."));
    }
  };
  if (!state) return <div className="flex justify-center py-8"><Spinner /></div>;
  if (!state.connected) {
    return (
      <div className="flex flex-col items-center gap-3 py-6 text-center">
        <Cloud size={28} aria-hidden className="text-accent" />
        <h3 className="font-semibold">Connect Google Drive</h3>
        <p className="max-w-sm text-sm text-muted">Connect once, then pick images or videos to import. Only the files you pick are shared with Zentrova.</p>
        <Button busy={busy} onClick={() => void connect()}>Connect Google Drive</Button>
      </div>
    );
  }
  return (
    <div className="flex flex-col items-center gap-3 py-6 text-center">
      <Cloud size={28} aria-hidden className="text-accent" />
      <h3 className="font-semibold">Pick from Google Drive</h3>
      <p className="max-w-sm text-sm text-muted">Choose the images or videos you want — only the files you pick are shared with Zentrova.</p>
      <Button busy={busy} onClick={() => void pick()}>Pick files from Drive</Button>
      <p className="text-xs text-muted">
        {state.email ? `Connected as ${state.email}` : "Google Drive"}{" "}
        <button type="button" onClick={() => void disconnect()} className="ml-1 font-medium text-accent hover:underline cursor-pointer">Disconnect</button>
      </p>
    </div>
  );
}

export function AddMedia({ open, onClose, workspaceId, brands, initialBrand, onAdded }: AddMediaProps) {
  const [tab, setTab] = useState("upload");
  const [brand, setBrand] = useState<number | null>(initialBrand);
  useEffect(() => {
    if (open) setBrand(initialBrand);
  }, [open, initialBrand]);
  const props = { workspaceId, brand, onAdded };
  return (
    <Dialog open={open} onClose={onClose} title="Add media" description="Upload, import, or pick a free photo — it all lands in your library" size="lg">
      <div className="space-y-4">
        {brands.length ? (
          <select aria-label="Brand tag" title="Tag what you add to a brand (optional)" value={brand ?? ""}
            onChange={(e) => setBrand(e.target.value ? Number(e.target.value) : null)}
            className="h-9 rounded-lg border border-line bg-surface px-2 text-sm">
            <option value="">No brand</option>
            {brands.map((b) => <option key={b.id} value={b.id}>{b.name}</option>)}
          </select>
        ) : null}
        <Tabs label="Source" value={tab} onChange={setTab}
          items={[{ key: "upload", label: "Upload" }, { key: "drive", label: "Google Drive" }, { key: "url", label: "From URL" }, { key: "unsplash", label: "Unsplash" }, { key: "gifs", label: "GIFs" }]} />
        {tab === "upload" ? <UploadTab {...props} /> : tab === "drive" ? <DriveTab {...props} /> : tab === "url" ? <UrlTab {...props} /> : tab === "unsplash" ? <UnsplashTab {...props} /> : <GifTab {...props} />}
      </div>
    </Dialog>
  );
}
