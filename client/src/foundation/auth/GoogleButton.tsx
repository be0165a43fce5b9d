// Google sign-in: drawn only when the service has it configured and Google's script loads.
import { useEffect, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { Spinner } from "../../components/Loader";
import { googleConfig, googleSignIn } from "../api/auth";
import { errorText } from "../api";
import { firstName, saveAuth } from "../session";
import { tab } from "../storage";
import { toast } from "../toast";

interface GoogleId {
  initialize: (opts: { client_id: string; callback: (r: { credential?: string }) => void }) => void;
  renderButton: (el: HTMLElement, opts: Record<string, unknown>) => void;
}
type GoogleWindow = Window & { google?: { accounts?: { id?: GoogleId } } };

const SCRIPT = "https://accounts.google.com/gsi/client";
let loading: Promise<void> | null = null;

function loadGoogle(): Promise<void> {
  if ((window as GoogleWindow).google?.accounts?.id) return Promise.resolve();
  if (!loading) {
    loading = new Promise<void>((resolve, reject) => {
      const s = document.createElement("script");
      s.src = SCRIPT;
      s.async = true;
      s.onload = () => resolve();
      s.onerror = () => {
        loading = null;
        reject(new Error("script"));
      };
      document.head.appendChild(s);
    });
  }
  return loading;
}

export function GoogleButton({ text = "continue_with" }: { text?: "signin_with" | "signup_with" | "continue_with" }) {
  const [clientId, setClientId] = useState<string | null>(null);
  const [ready, setReady] = useState(false);
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const ref = params.get("ref") || undefined;

  useEffect(() => {
    let alive = true;
    googleConfig()
      .then((c) => {
        if (alive && c?.enabled && c.client_id) setClientId(c.client_id);
      })
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (!clientId) return;
    let alive = true;
    loadGoogle()
      .then(() => {
        const gid = (window as GoogleWindow).google?.accounts?.id;
        if (!alive || !gid || !box.current) return;
        gid.initialize({
          client_id: clientId,
          callback: async (r) => {
            if (!r.credential) return;
            setBusy(true);
            try {
              const auth = await googleSignIn(r.credential, ref);
              saveAuth(auth.access_token, auth.user);
              toast.success(`Welcome, ${firstName(auth.user, "there")}! 🎉`);
              tab.set("land_after_login", "1");
              navigate("/app");
            } catch (e) {
              toast.error(errorText(e, "Google sign-in failed. Please try again."));
              setBusy(false);
            }
          },
        });
        const width = Math.min(box.current.offsetWidth || 320, 400);
        gid.renderButton(box.current, { theme: "outline", size: "large", text, shape: "pill", logo_alignment: "center", width });
        setReady(true);
      })
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [clientId, navigate, ref, text]);

  if (!clientId) return null;
  return (
    <div className={ready ? "mt-6" : "hidden"}>
      <div className="mb-5 flex items-center gap-3 text-xs uppercase tracking-wider text-muted">
        <span className="h-px flex-1 bg-line" /> or <span className="h-px flex-1 bg-line" />
      </div>
      <div className="relative flex justify-center">
        <div ref={box} className="w-full" />
        {busy ? (
          <div className="absolute inset-0 flex items-center justify-center rounded-full bg-surface/80" aria-busy>
            <Spinner className="text-accent" />
          </div>
        ) : null}
      </div>
    </div>
  );
}
