// Free stock photos (the service answers from Unsplash): a search and a grid, wide for the
// library's tab or compact for the composer's picker. Choosing a photo hands back its address.
import { useEffect, useRef, useState } from "react";
import { Search } from "lucide-react";
import { Button, IconButton } from "../components/Button";
import { cx } from "../components/cx";
import { Input } from "../components/Input";
import { errorText } from "../foundation/api";
import { searchStock, type StockPhoto } from "./media/api";

export function StockPicker({
  onPick,
  layout = "wide",
  initial = "business marketing",
}: {
  onPick: (url: string, photo: StockPhoto) => void;
  layout?: "wide" | "compact";
  initial?: string;
}) {
  const [text, setText] = useState("");
  const [photos, setPhotos] = useState<StockPhoto[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const latest = useRef(0);
  const wide = layout === "wide";

  const search = (q: string) => {
    const n = ++latest.current;
    setBusy(true);
    setError("");
    searchStock(q).then(
      (list) => {
        if (n !== latest.current) return;
        setPhotos(list);
        setBusy(false);
      },
      (err) => {
        if (n !== latest.current) return;
        setPhotos([]);
        setError(errorText(err, "Search failed. Is UNSPLASH_ACCESS_KEY set?"));
        setBusy(false);
      },
    );
  };
  useEffect(() => search(initial), [initial]);

  const placeholders = wide ? 12 : 6;
  return (
    <div className="space-y-3">
      <form
        role="search"
        className="flex gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (text.trim()) search(text.trim());
        }}
      >
        <Input aria-label="Search free photos" placeholder="Search free photos…" value={text} onChange={(e) => setText(e.target.value)} />
        {wide ? (
          <Button type="submit" variant="secondary" icon={<Search size={16} aria-hidden />}>
            Search
          </Button>
        ) : (
          <IconButton type="submit" label="Search">
            <Search size={16} aria-hidden />
          </IconButton>
        )}
      </form>
      {busy ? (
        <div className={cx("grid gap-2", wide ? "grid-cols-2 sm:grid-cols-4" : "grid-cols-3")} aria-busy="true">
          {Array.from({ length: placeholders }, (_, i) => (
            <div key={i} className={cx("animate-pulse rounded-lg bg-surface-2", i % 3 === 0 ? "aspect-[3/4]" : "aspect-square")} />
          ))}
        </div>
      ) : error ? (
        <p role="alert" className="py-6 text-center text-sm text-danger">{error}</p>
      ) : photos.length === 0 ? (
        <p className="py-6 text-center text-sm text-muted">No results — try another search.</p>
      ) : (
        <ul className={cx("grid gap-2", wide ? "grid-cols-2 sm:grid-cols-4" : "grid-cols-3")} aria-label="Stock photos">
          {photos.map((p) => (
            <li key={p.id} className="group relative overflow-hidden rounded-lg bg-surface-2">
              <button
                type="button"
                title={wide ? undefined : `Photo by ${p.author ?? ""}`}
                aria-label={`Use photo by ${p.author ?? "unknown"}`}
                onClick={() => onPick(p.url, p)}
                className="block w-full cursor-pointer"
              >
                <img
                  src={p.thumb}
                  alt={p.alt ?? ""}
                  loading="lazy"
                  className="w-full object-cover"
                  style={wide && p.width && p.height ? { aspectRatio: `${p.width} / ${p.height}` } : { aspectRatio: "1 / 1" }}
                />
              </button>
              {wide ? (
                <div className="flex items-center justify-between gap-2 px-2 py-1.5 text-xs">
                  <span className="truncate text-muted">{p.author}</span>
                  <button type="button" onClick={() => onPick(p.url, p)} className="font-medium text-accent hover:underline cursor-pointer">
                    Use
                  </button>
                </div>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      <p className="text-xs text-muted">Photos from Unsplash — free to use.</p>
    </div>
  );
}
