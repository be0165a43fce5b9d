import { useState, type FormEvent } from "react";
import { Link, useNavigate } from "react-router";
import { Button } from "../../components/Button";
import { PasswordField, TextField } from "../../components/Input";
import { errorText } from "../api";
import { login } from "../api/auth";
import { firstName, saveAuth } from "../session";
import { tab } from "../storage";
import { toast } from "../toast";
import { AuthShell, FormError, LINK } from "./AuthShell";
import { GoogleButton } from "./GoogleButton";

export default function Login() {
  const navigate = useNavigate();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setError("");
    setBusy(true);
    try {
      const auth = await login(email, password);
      saveAuth(auth.access_token, auth.user);
      toast.success(`Welcome back, ${firstName(auth.user, "there")}! 🎉`);
      tab.set("land_after_login", "1");
      navigate("/app");
    } catch (err) {
      setError(errorText(err, "Login failed. Check your credentials."));
      setBusy(false);
    }
  };

  return (
    <AuthShell
      title="Welcome back"
      subtitle="Log in to your Zentrova workspace."
      footer={
        <>
          New here?{" "}
          <Link to="/signup" className={LINK}>
            Create an account
          </Link>
        </>
      }
    >
      <form onSubmit={submit} className="flex flex-col gap-4" noValidate={false}>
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
        <PasswordField
          label="Password"
          name="password"
          autoComplete="current-password"
          placeholder="••••••••"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <div className="-mt-1 text-right text-sm">
          <Link to="/forgot-password" className={LINK}>
            Forgot password?
          </Link>
        </div>
        <Button type="submit" size="lg" block busy={busy}>
          {busy ? " Logging in…" : "Log in"}
        </Button>
      </form>
      <GoogleButton text="signin_with" />
    </AuthShell>
  );
}
