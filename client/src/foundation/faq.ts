// The product FAQ: shown by the public FAQ section and described to search engines on "/".
export interface FaqEntry {
  q: string;
  a: string;
}

export const FAQ: FaqEntry[] = [
  {
    q: "What is Zentrova?",
    a: "Zentrova is a social media workspace where AI writes, schedules and publishes posts for each of your brands, and you stay in control of every one.",
  },
  {
    q: "Which networks can I post to?",
    a: "X, LinkedIn, Facebook, Instagram, Threads, Bluesky, Mastodon, YouTube, Pinterest, Google Business, Reddit, Discord and more, all from one composer.",
  },
  {
    q: "How does the AI Autopilot work?",
    a: "Paste your website address, and Autopilot learns your brand, drafts a week of posts and plans them at good times. You approve, edit or let it publish.",
  },
  {
    q: "Is there a free plan?",
    a: "Yes. You can start free with no credit card and upgrade when you need more brands, accounts or team members.",
  },
  {
    q: "Can my team work together?",
    a: "Invite teammates with roles from viewer to manager, restrict them to certain brands, and send posts through approvals before they go out.",
  },
  {
    q: "Is there a desktop app?",
    a: "Yes. The Windows app keeps you signed in, opens links in your browser and updates itself. The web app can also be installed from your browser.",
  },
  {
    q: "Is my data safe?",
    a: "Connections use each network's official sign-in, tokens are encrypted at rest, and you can disconnect any account or delete your workspace at any time.",
  },
];

export function faqJsonLd(): Record<string, unknown> {
  return {
    "@context": "https://schema.org",
    "@type": "FAQPage",
    mainEntity: FAQ.map((f) => ({
      "@type": "Question",
      name: f.q,
      acceptedAnswer: { "@type": "Answer", text: f.a },
    })),
  };
}
