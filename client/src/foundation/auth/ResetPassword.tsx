import { useState, type FormEvent } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { Button } from "../../components/Button";
import { PasswordField } from "../../components/Input";
import { errorText } from "../api";
import { resetPassword } from "../api/auth";
import { saveAuth } from "../session";
import { toast } from "../toast";
import { AuthShell, FormError, LINK } from "./AuthShell";
import { celebrate } from "./confetti";

const footer = (
  <>
    Back to{" "}
    <Link to="/login" className={LINK}>
      log in
    </Link>
  </>
);

export default function ResetPassword() {
  const [params] = useSearchParams();
  const token = params.get("token") ?? "";
  const navigate = useNavigate();
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  if (!token) {
    return (
      <AuthShell title="Invalid link" subtitle="This reset link is missing or broken." footer={footer}>
        <p className="text-sm text-muted">
          The link you followed is incomplete. Request a new one from{" "}
          <Link to="/forgot-password" className={LINK}>
            Forgot password
          </Link>
          .
        </p>
      </AuthShell>
    );
  }

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setError("");
    if (password.length < 8) return setError("Password must be at least 8 characters.");
    if (password !== confirm) return setError("Passwords don't match.");
    setBusy(true);
    try {
      const auth = await resetPassword(token, password);
      saveAuth(auth.access_token, auth.user);
      celebrate();
      toast.success("Password set! You're logged in. 🎉");
      navigate("/app");
    } catch (err) {
      setError(errorText(err, "This link is invalid or expired."));
      setBusy(false);
    }
  };

  return (
    <AuthShell title="Set a new password" subtitle="Choose a strong password for your account." footer={footer}>
      <form onSubmit={submit} className="flex flex-col gap-4">
        <FormError text={error} />
        <PasswordField
          label="New password"
          name="password"
          autoComplete="new-password"
          placeholder="••••••••"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <PasswordField
          label="Confirm password"
          name="confirm"
          autoComplete="new-password"
          placeholder="••••••••"
          required
          value={confirm}
          onChange={(e) => setConfirm(e.target.value)}
        />
        <Button type="submit" size="lg" block busy={busy}>
          {busy ? "Saving…" : "Set password & log in"}
        </Button>
      </form>
    </AuthShell>
  );
}
