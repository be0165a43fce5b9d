// The 18 steps of the guided tour: the place each one points at (`data-tour`) and what it says.
import type { LucideIcon } from "lucide-react";
import {
  BarChart3,
  Bell,
  Bot,
  Building,
  CalendarDays,
  CircleCheck,
  Clock,
  Inbox,
  PartyPopper,
  Plus,
  Rocket,
  Rss,
  Settings,
  Sparkles,
  SquarePen,
  Users,
  UserPlus,
} from "lucide-react";

export interface TourStep {
  target: string | null;
  title: string;
  text: string;
  icon: LucideIcon;
}

export const TOUR_STEPS: TourStep[] = [
  {
    target: null,
    title: "Welcome to Zentrova 👋",
    text: "A quick tour of everything you can do here. It takes ~90 seconds — skip anytime, and replay it later from the How-to-Use guide.",
    icon: Sparkles,
  },
  { target: "brands", title: "1. Add a Brand", text: "Paste a website and Zentrova learns the brand's voice, audience and topics.", icon: Building },
  { target: "social", title: "2. Connect accounts", text: "Link the brand's social profiles so posts have somewhere to go.", icon: Users },
  { target: "composer", title: "3. AI Composer", text: "Write once, tailor for every network, and schedule or publish in one go.", icon: SquarePen },
  { target: "calendar", title: "Content Calendar", text: "See every planned post by day and drag to reschedule.", icon: CalendarDays },
  { target: "scheduled", title: "Your post queues", text: "Scheduled, published, drafts and failed posts each have their own list.", icon: Clock },
  { target: "copilot", title: "AI Copilot", text: "Ask for ideas, drafts or numbers in plain words — by text or by voice.", icon: Bot },
  { target: "autopilothub", title: "Autopilot", text: "Let the AI plan and write a brand's posts; you approve before anything goes out.", icon: Rocket },
  { target: "rss", title: "Automate", text: "Turn feeds and rules into posts without writing each one.", icon: Rss },
  { target: "inbox", title: "Engage", text: "Comments and messages from every network in one inbox.", icon: Inbox },
  { target: "social", title: "Social Accounts", text: "Each connected profile's followers and recent performance.", icon: Users },
  { target: "analytics", title: "Analytics", text: "What worked, where and when — across brands and networks.", icon: BarChart3 },
  { target: "approvals", title: "Approvals", text: "Review drafts from teammates and clients before they are published.", icon: CircleCheck },
  { target: "team", title: "Team & Roles", text: "Invite teammates, give each a role and limit them to the brands they work on.", icon: UserPlus },
  { target: "settings", title: "Settings", text: "Time zone, posting slots, alerts, branding and integrations.", icon: Settings },
  { target: "notifications", title: "Notifications", text: "Failed posts, approvals and news land in the bell — and on your device if you allow it.", icon: Bell },
  { target: "create", title: "Quick Create", text: "Start a new post from anywhere. Press c as a shortcut.", icon: Plus },
  { target: "guide", title: "You're all set! 🎉", text: "The How-to-Use guide has every step in detail, and can replay this tour.", icon: PartyPopper },
];
