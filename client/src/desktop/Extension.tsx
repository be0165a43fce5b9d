// Browser-extension download page.
import { Bot, CalendarClock, Image, Keyboard, Link as LinkIcon, MousePointerClick, PanelTop, Sparkles } from "lucide-react";
import { PageShell } from "../site/PageShell";

/** Favicon service used for the browsers' logos; a setting. */
const FAVICON_SERVICE: string = import.meta.env.VITE_FAVICON_SERVICE ?? "https://www.google.com/s2/favicons?sz=64&domain=";

const BROWSERS = [
  { name: "Chrome", logo: FAVICON_SERVICE + "google.com", file: "/zentrova-extension-edge.zip", note: "Load unpacked, or via the Chrome Web Store." },
  { name: "Edge", logo: FAVICON_SERVICE + "microsoft.com", file: "/zentrova-extension-edge.zip", note: "Same package — Edge is Chromium too." },
  { name: "Firefox", logo: "/firefox.svg", file: "/zentrova-extension-firefox.zip", note: "Firefox-signed build (MV3)." },
];

const FEATURES = [
  { icon: Sparkles, title: "AI captions", text: "Write a post about the page you are on." },
  { icon: Image, title: "Image picker", text: "Pick any image on the page to attach." },
  { icon: Bot, title: "Brand-aware posting", text: "Posts in the voice of the brand you choose." },
  { icon: CalendarClock, title: "Schedule with best time", text: "Queue for the next good slot." },
  { icon: LinkIcon, title: "Short links with UTM tags", text: "Tracked links added for you." },
  { icon: MousePointerClick, title: "Right-click posting", text: "Share a selection, link or image." },
  { icon: PanelTop, title: "The popup", text: "Compose without leaving the page." },
  { icon: Keyboard, title: "Keyboard shortcut", text: "Open it anywhere with Alt+Shift+P." },
];

const STEPS = [
  "Download the zip for your browser and unzip it.",
  "Open chrome://extensions (or edge://extensions), turn on Developer mode.",
  "Click ‘Load unpacked’ and select the unzipped folder.",
  "Pin the icon, open any page, sign in and post.",
];

export default function Extension() {
  return (
    <PageShell>
      <section className="mx-auto max-w-5xl px-5 py-16">
        <h1 className="text-4xl font-extrabold tracking-tight sm:text-5xl">Browser Extension</h1>
        <p className="mt-3 text-lg text-muted">Post the page you are reading to every network in a few clicks.</p>
        <div className="mt-10 grid gap-4 sm:grid-cols-3">
          {BROWSERS.map((b) => (
            <div key={b.name} className="flex flex-col gap-3 rounded-2xl border border-line bg-surface p-6">
              <img src={b.logo} alt="" width={32} height={32} className="h-8 w-8" />
              <h2 className="font-semibold">{b.name}</h2>
              <p className="text-sm text-muted">{b.note}</p>
              <a
                href={b.file}
                className="mt-auto inline-flex items-center justify-center rounded-xl bg-accent px-4 py-2.5 text-sm font-semibold text-on-accent hover:bg-accent-hover"
              >
                Download for {b.name}
              </a>
            </div>
          ))}
        </div>
        <div className="mt-12 grid gap-4 sm:grid-cols-2 lg:grid-cols-4">
          {FEATURES.map(({ icon: Icon, title, text }) => (
            <div key={title} className="rounded-2xl border border-line bg-surface p-5">
              <Icon size={20} className="text-accent" aria-hidden />
              <h3 className="mt-2 font-semibold">{title}</h3>
              <p className="mt-1 text-sm text-muted">{text}</p>
            </div>
          ))}
        </div>
        <div className="mt-12 rounded-2xl border border-line bg-surface p-6">
          <h2 className="text-lg font-semibold">Install in four steps</h2>
          <ol className="mt-3 list-decimal space-y-2 pl-5 text-sm text-muted">
            {STEPS.map((s) => (
              <li key={s}>{s}</li>
            ))}
          </ol>
          <p className="mt-4 text-sm text-muted">Store listings are coming soon.</p>
        </div>
      </section>
    </PageShell>
  );
}
