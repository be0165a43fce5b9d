// Download page for the desktop and Android apps.
import { useEffect, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { Apple, Monitor, RefreshCw, ShieldCheck, Smartphone, Zap } from "lucide-react";
import { Badge } from "../components/Badge";
import { PageShell } from "../site/PageShell";
import { serviceOrigin } from "./buildInfo";
import { formatSize, readReleaseManifest, type ReleaseManifest } from "./updates";

function details(m: ReleaseManifest | null, kind: string, fallback: string, tail: string): string {
  if (!m) return fallback;
  const size = formatSize(m.size);
  return `v${m.version}${size ? ` · ${size}` : ""} · ${kind}${tail}`;
}

function PlatformCard({
  icon,
  name,
  requirement,
  detail,
  action,
}: {
  icon: ReactNode;
  name: string;
  requirement: string;
  detail: string;
  action: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-3 rounded-2xl border border-line bg-surface p-6">
      <div className="flex items-center gap-3">
        <span className="flex h-11 w-11 items-center justify-center rounded-xl bg-accent-soft text-accent">{icon}</span>
        <div>
          <h3 className="font-semibold">{name}</h3>
          <p className="text-sm text-muted">{requirement}</p>
        </div>
      </div>
      <p className="text-sm text-muted">{detail}</p>
      <div className="mt-auto">{action}</div>
    </div>
  );
}

const BUTTON = "inline-flex items-center justify-center rounded-xl bg-accent px-4 py-2.5 text-sm font-semibold text-on-accent hover:bg-accent-hover";

export default function Download() {
  const [desktop, setDesktop] = useState<ReleaseManifest | null>(null);
  const [android, setAndroid] = useState<ReleaseManifest | null>(null);
  useEffect(() => {
    readReleaseManifest("desktop").then(setDesktop, () => undefined);
    readReleaseManifest("android").then(setAndroid, () => undefined);
  }, []);
  const origin = serviceOrigin();
  return (
    <PageShell>
      <section className="mx-auto max-w-5xl px-5 py-16">
        <h1 className="text-4xl font-extrabold tracking-tight sm:text-5xl">Get the app</h1>
        <h2 className="mt-10 text-xl font-semibold">Desktop apps</h2>
        <div className="mt-4 grid gap-4 sm:grid-cols-2">
          <PlatformCard
            icon={<Monitor size={20} aria-hidden />}
            name="Windows"
            requirement="Windows 10 / 11 (64-bit)"
            detail={details(desktop, ".exe", ".exe installer · auto-updates", " · auto-updates")}
            action={
              <a className={BUTTON} href={`${origin}/downloads/Zentrova-Setup.exe`}>
                Download for Windows
              </a>
            }
          />
          <PlatformCard
            icon={<Apple size={20} aria-hidden />}
            name="macOS"
            requirement="macOS 12+ (Apple Silicon & Intel)"
            detail=".dmg installer"
            action={<Badge>Coming soon</Badge>}
          />
        </div>
        <h2 className="mt-10 text-xl font-semibold">Mobile apps</h2>
        <div className="mt-4 grid gap-4 sm:grid-cols-2">
          <PlatformCard
            icon={<Smartphone size={20} aria-hidden />}
            name="Android"
            requirement="Android 8.0+ (API 26)"
            detail={details(android, ".apk", "Direct .apk install", "")}
            action={
              <a className={BUTTON} href={`${origin}/downloads/Zentrova.apk`}>
                Download APK
              </a>
            }
          />
          <PlatformCard
            icon={<Apple size={20} aria-hidden />}
            name="iOS"
            requirement="iOS 15.0+"
            detail="App Store"
            action={<Badge>Coming soon</Badge>}
          />
        </div>
        <div className="mt-12 grid gap-4 sm:grid-cols-3">
          {[
            { icon: RefreshCw, title: "Auto-updates", text: "New releases install themselves in the background." },
            { icon: Zap, title: "Native & fast", text: "Starts in a moment and opens links in your browser." },
            { icon: ShieldCheck, title: "Same secure account", text: "Sign in once; your workspace is the same everywhere." },
          ].map(({ icon: Icon, title, text }) => (
            <div key={title} className="rounded-2xl border border-line bg-surface p-5">
              <Icon size={20} className="text-accent" aria-hidden />
              <h3 className="mt-2 font-semibold">{title}</h3>
              <p className="mt-1 text-sm text-muted">{text}</p>
            </div>
          ))}
        </div>
        <div className="mt-12 rounded-2xl border border-line bg-surface p-6 text-sm">
          <h2 className="text-lg font-semibold">Installing</h2>
          <ul className="mt-3 list-disc space-y-2 pl-5 text-muted">
            <li>Windows: run the installer; if SmartScreen asks, choose More info → Run anyway.</li>
            <li>Android: allow installs from your browser when asked, then open the APK.</li>
            <li>Updates: the apps check for new releases and update themselves.</li>
          </ul>
          <p className="mt-3 text-muted">
            Prefer the browser? Install the{" "}
            <Link to="/app" className="font-medium text-accent hover:underline">
              web app (PWA)
            </Link>{" "}
            or add the{" "}
            <Link to="/extension" className="font-medium text-accent hover:underline">
              browser extension
            </Link>
            .
          </p>
        </div>
      </section>
    </PageShell>
  );
}
