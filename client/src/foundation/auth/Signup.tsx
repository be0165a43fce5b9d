import { useEffect, useRef, useState, type FormEvent } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { ArrowLeft } from "lucide-react";
import { Button } from "../../components/Button";
import { PasswordField, TextField } from "../../components/Input";
import { errorText } from "../api";
import { startSignup, verifySignup } from "../api/auth";
import { saveAuth } from "../session";
import { toast } from "../toast";
import { AuthShell, FormError, LINK } from "./AuthShell";
import { celebrate } from "./confetti";
import { GoogleButton } from "./GoogleButton";

const RESEND_SECONDS = 30;

/** Keeps the digits of what was typed, at most six. */
export function codeDigits(input: string): string {
  return input.replace(/\D/g, "").slice(0, 6);
}

export default function Signup() {
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const ref = params.get("ref") ?? "";
  const [step, setStep] = useState<"form" | "verify">("form");
  const [name, setName] = useState("");
  const [email, setEmail] = useState(params.get("email") ?? "");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const codeInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (countdown <= 0) return;
    const t = setTimeout(() => setCountdown((c) => c - 1), 1000);
    return () => clearTimeout(t);
  }, [countdown]);

  useEffect(() => {
    if (step === "verify") codeInput.current?.focus();
  }, [step]);

  const start = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setError("");
    if (!name.trim()) return setError("Please enter your name.");
    if (password.length < 8) return setError("Password must be at least 8 characters.");
    setBusy(true);
    try {
      await startSignup({ name, email, password, ref });
      setCode("");
      setStep("verify");
      setCountdown(RESEND_SECONDS);
    } catch (err) {
      setError(errorText(err, "Couldn't start signup. Try again."));
    } finally {
      setBusy(false);
    }
  };

  const verify = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setError("");
    if (code.length !== 6) return setError("Enter the 6-digit code.");
    setBusy(true);
    try {
      const auth = await verifySignup(email, code);
      saveAuth(auth.access_token, auth.user);
      celebrate();
      toast.success("Email verified — welcome to Zentrova! 🎉");
      navigate("/app");
    } catch (err) {
      setError(errorText(err, "That code isn't right."));
      setBusy(false);
    }
  };

  const resend = async () => {
    try {
      await startSignup({ name, email, password, ref });
      setCountdown(RESEND_SECONDS);
      toast.success("New code sent.");
    } catch (err) {
      toast.error(errorText(err, "Couldn't resend. Try again."));
    }
  };

  if (step === "verify") {
    return (
      <AuthShell
        title="Check your email"
        subtitle={
          <>
            We sent a 6-digit code to <strong className="text-fg">{email}</strong>.
          </>
        }
        footer={
          <button
            type="button"
            onClick={() => {
              setError("");
              setStep("form");
            }}
            className="inline-flex items-center gap-1 font-medium text-muted hover:text-fg cursor-pointer"
          >
            <ArrowLeft size={14} aria-hidden /> Use a different email
          </button>
        }
      >
        <form onSubmit={verify} className="flex flex-col gap-4">
          <FormError text={error} />
          <TextField
            ref={codeInput}
            label="Verification code"
            name="code"
            inputMode="numeric"
            autoComplete="one-time-code"
            maxLength={6}
            required
            value={code}
            onChange={(e) => setCode(codeDigits(e.target.value))}
            className="text-center text-2xl font-semibold tracking-[0.5em]"
          />
          <Button type="submit" size="lg" block busy={busy} disabled={code.length !== 6}>
            {busy ? " Verifying…" : "Verify & create account"}
          </Button>
          <p className="text-center text-sm text-muted">
            Didn't get it?{" "}
            {countdown > 0 ? (
              <span>
                Resend in {countdown}s
              </span>
            ) : (
              <button type="button" onClick={resend} className={`${LINK} cursor-pointer`}>
                Resend code
              </button>
            )}
          </p>
        </form>
      </AuthShell>
    );
  }

  return (
    <AuthShell
      title="Create your account"
      subtitle="Free to start — no credit card, no setup."
      footer={
        <>
          Already have an account?{" "}
          <Link to="/login" className={LINK}>
            Log in
          </Link>
        </>
      }
    >
      <form onSubmit={start} className="flex flex-col gap-4">
        <FormError text={error} />
        <TextField
          label="Full name"
          name="name"
          autoComplete="name"
          placeholder="Alex Morgan"
          required
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <TextField
          label="Email"
          type="email"
          name="email"
          autoComplete="email"
          placeholder="you@company.com"
          required
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
        <PasswordField
          label="Password"
          name="password"
          autoComplete="new-password"
          placeholder="At least 8 characters"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <Button type="submit" size="lg" block busy={busy}>
          {busy ? " Sending code…" : "Continue"}
        </Button>
        <p className="text-center text-xs text-muted">
          We'll email you a code to confirm it's you. By continuing you agree to our{" "}
          <Link to="/terms" className={LINK}>
            Terms
          </Link>{" "}
          and{" "}
          <Link to="/privacy" className={LINK}>
            Privacy Policy
          </Link>
          .
        </p>
      </form>
      <GoogleButton text="signup_with" />
    </AuthShell>
  );
}
