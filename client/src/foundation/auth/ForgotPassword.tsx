import { useState, type FormEvent } from "react";
import { Link } from "react-router";
import { MailCheck } from "lucide-react";
import { Button } from "../../components/Button";
import { TextField } from "../../components/Input";
import { errorText } from "../api";
import { forgotPassword } from "../api/auth";
import { AuthShell, FormError, LINK } from "./AuthShell";

export default function ForgotPassword() {
  const [email, setEmail] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setError("");
    setBusy(true);
    try {
      await forgotPassword(email);
      setSent(true);
    } catch (err) {
      setError(errorText(err, "Something went wrong. Try again."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthShell
      title="Forgot password?"
      subtitle="We'll email you a link to set a new one."
      footer={
        <>
          Remembered it?{" "}
          <Link to="/login" className={LINK}>
            Back to log in
          </Link>
        </>
      }
    >
      {sent ? (
        <div role="status" className="rounded-2xl border border-line bg-surface p-5">
          <MailCheck className="text-success" size={22} aria-hidden />
          <h2 className="mt-2 text-lg font-semibold">Check your inbox</h2>
          <p className="mt-1 text-sm text-muted">
            If <strong className="text-fg">{email}</strong> is registered, a reset link is on its way. It expires in 1 hour.
          </p>
        </div>
      ) : (
        <form onSubmit={submit} className="flex flex-col gap-4">
          <FormError text={error} />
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
          <Button type="submit" size="lg" block busy={busy}>
            {busy ? "Sending…" : "Send reset link"}
          </Button>
        </form>
      )}
    </AuthShell>
  );
}
