// The bio page as visitors see it; the editor's preview draws the same thing in a phone frame.
import { useState } from "react";
import { ArrowUpRight, Link2 } from "lucide-react";
import { cx } from "../../components/cx";
import type { BioLink, BioPage } from "./api";
import { shownUrl } from "./api";
import { hostOf, iconCandidates, iconLetter, shownLinks, themeOf } from "./bioLogic";

/** A site's icon, trying each candidate in turn; the letter when none loads. */
export function SiteIcon({ url, title, className }: { url: string; title: string; className?: string }) {
  const candidates = iconCandidates(url);
  // Failures are remembered per address, so a new URL starts again from the first candidate.
  const [failed, setFailed] = useState({ url, count: 0 });
  const index = failed.url === url ? failed.count : 0;
  if (!url.trim()) {
    return (
      <span className={cx("flex items-center justify-center", className)} aria-hidden>
        <Link2 size={16} />
      </span>
    );
  }
  if (index >= candidates.length) {
    return (
      <span className={cx("flex items-center justify-center font-semibold", className)} aria-hidden data-icon-letter>
        {iconLetter(url, title)}
      </span>
    );
  }
  return (
    <img
      key={candidates[index]}
      src={candidates[index]}
      alt=""
      aria-hidden
      referrerPolicy="no-referrer"
      className={cx("object-contain", className)}
      onError={() => setFailed({ url, count: index + 1 })}
    />
  );
}

function Avatar({ page, links }: { page: BioPage; links: BioLink[] }) {
  const [brokenSrc, setBrokenSrc] = useState("");
  const broken = brokenSrc !== "" && brokenSrc === page.avatar;
  const ring = "h-24 w-24 rounded-full border-4 border-white/70 shadow-lg bg-white/80 overflow-hidden";
  if (page.avatar && !broken) {
    return <img src={shownUrl(page.avatar)} alt="" className={cx(ring, "object-cover")} onError={() => setBrokenSrc(page.avatar)} />;
  }
  const first = links.find((l) => hostOf(l.url));
  if (first) return <SiteIcon url={first.url} title={first.title} className={cx(ring, "p-4 text-3xl text-slate-700")} />;
  const letter = page.title.trim() ? page.title.trim()[0]!.toUpperCase() : "?";
  return <span className={cx(ring, "flex items-center justify-center text-3xl font-bold text-slate-700")}>{letter}</span>;
}

export function BioPageView({
  page,
  publicPage = false,
  onLinkClick,
  footerHref,
  className,
}: {
  page: BioPage;
  /** The real page: the footer shows and clicks report. */
  publicPage?: boolean;
  onLinkClick?: (link: BioLink) => void;
  footerHref?: string;
  className?: string;
}) {
  const theme = themeOf(page.theme);
  const links = shownLinks(page.links);
  const text = theme.dark ? "text-white" : "text-slate-900";
  const button = theme.dark
    ? "bg-white/15 hover:bg-white/25 border-white/25 text-white"
    : "bg-white/80 hover:bg-white border-black/5 text-slate-900";
  return (
    <div className={cx("flex min-h-full flex-col items-center px-5 py-10", text, className)} style={{ background: theme.background }}
      data-theme={theme.key}>
      <Avatar page={page} links={links} />
      <h1 className="mt-4 text-center text-xl font-bold break-words">{page.title.trim() || "Your Title"}</h1>
      {page.bio.trim() ? <p className="mt-2 max-w-sm text-center text-sm whitespace-pre-line opacity-85">{page.bio}</p> : null}
      <div className="mt-6 flex w-full max-w-sm flex-col gap-3">
        {links.length === 0 ? (
          <>
            {[0, 1, 2].map((i) => (
              <div key={i} className={cx("h-12 rounded-2xl", theme.dark ? "bg-white/15" : "bg-white/60")} aria-hidden />
            ))}
            <p className="text-center text-sm opacity-80">Add links to see them here.</p>
          </>
        ) : (
          links.map((link, i) => (
            <a
              key={i}
              href={link.url.trim() || "#"}
              target="_blank"
              rel="noopener noreferrer"
              onClick={() => onLinkClick?.(link)}
              className={cx("flex items-center gap-3 rounded-2xl border px-4 py-3 font-medium shadow-sm transition-colors", button)}
            >
              <SiteIcon url={link.url} title={link.title} className="h-7 w-7 shrink-0 rounded-lg bg-white/70 p-0.5 text-sm text-slate-700" />
              <span className="min-w-0 flex-1 truncate text-center">{link.title}</span>
              <ArrowUpRight size={16} aria-hidden className="shrink-0 opacity-70" />
            </a>
          ))
        )}
      </div>
      {publicPage ? (
        <a href={footerHref ?? "/"} className="mt-auto pt-10 text-xs font-medium opacity-75 hover:opacity-100">
          Made with Zentrova
        </a>
      ) : null}
    </div>
  );
}
