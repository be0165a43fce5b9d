// The `profile` section: the signed-in user's name and password, and signing out.
import { useState } from "react";
import { useNavigate } from "react-router";
import { Check, LogOut, Save } from "lucide-react";
import { Badge } from "../../components/Badge";
import { Button } from "../../components/Button";
import { Card, CardBody, CardHeader } from "../../components/Card";
import { PasswordField, TextField } from "../../components/Input";
import { errorText } from "../api";
import { updateProfile } from "../api/auth";
import { currentUser, logout, setStoredUser, type User } from "../session";
import type { SectionProps } from "../shell/sections";

export default function ProfilePage(_props: SectionProps) {
  const navigate = useNavigate();
  const [user, setUser] = useState<User | null>(() => currentUser());
  const [name, setName] = useState(user?.name ?? "");
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);

  const save = async () => {
    setError("");
    if (password && password.length < 8) {
      setError("Password must be at least 8 characters.");
      return;
    }
    setBusy(true);
    try {
      const updated = await updateProfile(password ? { name: name.trim(), password } : { name: name.trim() });
      setStoredUser(updated);
      setUser(updated);
      setPassword("");
      setDone(true);
      setTimeout(() => setDone(false), 2500);
    } catch (err) {
      setError(errorText(err, "Could not save. Try again."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-5">
      <Card className="flex items-center gap-4 p-5">
        <span className="flex h-12 w-12 items-center justify-center rounded-full bg-accent text-lg font-semibold text-on-accent">
          {(user?.name || user?.email || "?").slice(0, 1).toUpperCase()}
        </span>
        <div className="min-w-0 flex-1">
          <p className="truncate font-semibold">{user?.name}</p>
          <p className="truncate text-sm text-muted">{user?.email}</p>
        </div>
        <Badge>{user?.role || "member"}</Badge>
      </Card>
      <Card>
        <CardHeader title="Edit profile" subtitle="Update your account details." />
        <CardBody>
          <form
            className="flex flex-col gap-4"
            onSubmit={(e) => {
              e.preventDefault();
              void save();
            }}
          >
            <TextField label="Full name" required value={name} hint="Shown across your workspace and activity." onChange={(e) => setName(e.target.value)} />
            <TextField label="Email" readOnly value={user?.email ?? ""} hint="Your sign-in address — contact support to change it." />
            <PasswordField
              label="Password"
              autoComplete="new-password"
              value={password}
              hint="At least 8 characters. Leave blank to keep the current one."
              onChange={(e) => setPassword(e.target.value)}
            />
            {error ? (
              <p role="alert" className="text-sm text-danger">
                {error}
              </p>
            ) : null}
            <div className="flex items-center gap-3">
              <Button type="submit" busy={busy} disabled={!name.trim()} icon={<Save size={15} aria-hidden />}>
                Save changes
              </Button>
              {done ? (
                <span role="status" className="flex items-center gap-1 text-sm text-success">
                  <Check size={15} aria-hidden /> Profile updated.
                </span>
              ) : null}
            </div>
          </form>
        </CardBody>
      </Card>
      <Card>
        <CardHeader
          title="Account"
          subtitle="Sign out of your Zentrova account."
          actions={
            <Button
              variant="secondary"
              icon={<LogOut size={15} aria-hidden />}
              onClick={() => {
                logout();
                navigate("/login", { replace: true });
              }}
            >
              Log out
            </Button>
          }
        />
      </Card>
    </div>
  );
}
