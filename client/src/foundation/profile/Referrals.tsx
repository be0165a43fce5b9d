// The `referrals` section: the user's referral link, what it has earned, and ways to share it.
import { useEffect, useState } from "react";
import { Copy, Gift, Mail, Share2, Users } from "lucide-react";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Input } from "../../components/Input";
import { Loader } from "../../components/Loader";
import { myReferral, type Referral } from "../api/settings";
import type { SectionProps } from "../shell/sections";

const SHARE_TEXT =
  "I use Zentrova to run my social media on autopilot — 14 networks, AI captions, competitor intelligence. Try it free:";

export function shareLinks(link: string) {
  return {
    whatsapp: `https://wa.me/?text=${encodeURIComponent(`${SHARE_TEXT} ${link}`)}`,
    x: `https://twitter.com/intent/tweet?text=${encodeURIComponent(SHARE_TEXT)}&url=${encodeURIComponent(link)}`,
    email: `mailto:?subject=${encodeURIComponent("You should try Zentrova")}&body=${encodeURIComponent(`${SHARE_TEXT}\n\n${link}`)}`,
  };
}

export default function Referrals(_props: SectionProps) {
  const [ref, setRef] = useState<Referral | null>(null);
  const [failed, setFailed] = useState(false);
  const [copied, setCopied] = useState(false);
  const load = () => {
    setFailed(false);
    myReferral().then(setRef, () => setFailed(true));
  };
  useEffect(load, []);
  if (failed)
    return (
      <div className="flex flex-col items-center gap-3 py-10 text-sm text-muted">
        <p>Couldn't load your referral link.</p>
        <Button variant="secondary" onClick={load}>
          Retry
        </Button>
      </div>
    );
  if (!ref) return <Loader />;
  const links = shareLinks(ref.link);
  const copy = () =>
    void navigator.clipboard.writeText(ref.link).then(() => {
      setCopied(true);
      setTimeout(() => setCopied(false), 1600);
    }, () => undefined);
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-5">
      <Card className="p-6">
        <div className="flex items-center gap-3">
          <Gift size={22} aria-hidden className="text-accent" />
          <h2 className="text-xl font-semibold">Refer &amp; earn</h2>
        </div>
        <p className="mt-2 text-sm text-muted">Love Zentrova? Share it. Every friend who signs up with your link is credited to you.</p>
        <div className="mt-4 flex gap-2">
          <Input readOnly aria-label="Your referral link" value={ref.link} onFocus={(e) => e.currentTarget.select()} />
          <Button icon={<Copy size={15} aria-hidden />} onClick={copy}>
            {copied ? "Copied!" : "Copy link"}
          </Button>
        </div>
        <p className="mt-2 text-sm">
          Your code: <b>{ref.code}</b>
        </p>
      </Card>
      <div className="grid gap-4 sm:grid-cols-3">
        <Card className="p-5">
          <p className="flex items-center gap-1.5 text-sm text-muted">
            <Users size={15} aria-hidden /> People referred
          </p>
          <p className="mt-1 text-2xl font-semibold">{ref.referred_count ?? 0}</p>
        </Card>
        <Card className="p-5">
          <p className="flex items-center gap-1.5 text-sm text-muted">
            <Gift size={15} aria-hidden /> Free days earned
          </p>
          <p className="mt-1 text-2xl font-semibold">{ref.days_earned ?? 0}</p>
        </Card>
        <Card className="p-5">
          <p className="flex items-center gap-1.5 text-sm text-muted">
            <Share2 size={15} aria-hidden /> Share it
          </p>
          <p className="mt-2 flex flex-wrap gap-3 text-sm font-medium text-accent">
            <a href={links.whatsapp} target="_blank" rel="noopener noreferrer">
              WhatsApp
            </a>
            <a href={links.x} target="_blank" rel="noopener noreferrer">
              X
            </a>
            <a href={links.email} className="flex items-center gap-1">
              <Mail size={14} aria-hidden /> Email
            </a>
          </p>
        </Card>
      </div>
      <p className="text-sm text-muted">
        <b>How it works:</b> share your link → a friend signs up through it → you get {ref.reward_days ?? 15} free days and they get{" "}
        {ref.friend_days ?? 15} bonus days, credited automatically. No limit — refer as many friends as you like.
      </p>
    </div>
  );
}
