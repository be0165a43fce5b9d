// Per-route document metadata. Also read at build time to write the prerendered copies
// of the template, so it stays free of browser-only code.
import { faqJsonLd } from "./faq.ts";

export const PRODUCT = "Zentrova";
export const DEFAULT_TITLE = "Zentrova — AI Social Media on Autopilot";
export const DEFAULT_DESCRIPTION =
  "Schedule, publish and analyse your social media from one dashboard — with an AI Autopilot that writes and plans posts for every brand.";
export const DEFAULT_IMAGE = "/og-cover-v2.jpg";
export const ROBOTS_INDEX = "index, follow, max-image-preview:large, max-snippet:-1";
export const ROBOTS_NOINDEX = "noindex, nofollow";

export interface RouteMeta {
  title: string;
  description?: string;
  noindex?: boolean;
  jsonLd?: Record<string, unknown>;
}

export const ROUTE_META: Record<string, RouteMeta> = {
  "/": { title: DEFAULT_TITLE, description: DEFAULT_DESCRIPTION, jsonLd: faqJsonLd() },
  "/features": { title: "Features", description: "Everything Zentrova does: AI composer, scheduling, calendar, inbox, analytics and Autopilot." },
  "/compare": { title: "Compare", description: "How Zentrova compares with other social media tools, feature by feature." },
  "/download": { title: "Download the app", description: "Get Zentrova for Windows and Android, with automatic updates." },
  "/extension": { title: "Browser Extension", description: "Post the page you are reading to every network with the Zentrova browser extension." },
  "/integrations": { title: "Integrations — n8n, Zapier & Make", description: "Drive Zentrova from your automations with the public API and webhooks." },
  "/why-us": { title: "Why Zentrova", description: "Why teams choose Zentrova to run their social media." },
  "/how-it-works": { title: "How it works", description: "From your website to a week of approved posts, step by step." },
  "/autopilot": { title: "AI Autopilot — paste a URL, approve a week of posts", description: "Autopilot learns your brand from its website and plans posts for you to approve." },
  "/platforms": { title: "Supported platforms", description: "Every social network Zentrova publishes to." },
  "/pricing": { title: "Pricing", description: "Simple plans that grow with your brands and team. Start free." },
  "/about": { title: "About", description: "The people and ideas behind Zentrova." },
  "/contact": { title: "Contact", description: "Questions, partnerships or support — get in touch with the Zentrova team." },
  "/careers": { title: "Careers", description: "Help us build the calmest way to run social media." },
  "/changelog": { title: "What's new — product changelog", description: "Every Zentrova release, newest first." },
  "/blog": { title: "Blog", description: "Guides and ideas for social media that runs itself." },
  "/help": { title: "Help Center", description: "Answers and how-to guides for every part of Zentrova." },
  "/tools": { title: "27 free social media tools — no signup", description: "Free generators, calculators, resizers and mockups for social media." },
  "/sitemap": { title: "Sitemap", description: "Every page and free tool on the Zentrova site." },
  "/privacy": { title: "Privacy Policy", description: "How Zentrova collects, uses and protects your data." },
  "/security": { title: "Security", description: "How Zentrova keeps your accounts and data safe." },
  "/terms": { title: "Terms of Service", description: "The terms that govern your use of Zentrova." },
  "/login": { title: "Log in", description: "Log in to your Zentrova workspace.", noindex: true },
  "/signup": { title: "Create your account", description: "Create a free Zentrova account.", noindex: true },
  "/forgot-password": { title: "Reset your password", noindex: true },
  "/reset-password": { title: "Set a new password", noindex: true },
  "/admin": { title: "Admin", description: "Zentrova staff console.", noindex: true },
};

/** Free-tool slugs under /tools, each with its own prerendered page. */
export const TOOL_SLUGS = [
  "caption-generator", "hashtag-generator", "bio-generator", "hook-generator", "thread-writer",
  "emoji-picker", "character-counter", "line-break-formatter", "font-generator", "username-generator",
  "post-idea-generator", "content-calendar-template", "best-time-to-post", "engagement-rate-calculator",
  "follower-growth-calculator", "roi-calculator", "ad-budget-calculator", "reading-time-calculator",
  "image-resizer", "instagram-resizer", "linkedin-banner-resizer", "youtube-thumbnail-resizer",
  "x-header-resizer", "facebook-cover-resizer", "pinterest-pin-resizer", "story-resizer",
  "profile-picture-cropper", "instagram-post-mockup", "x-post-mockup", "linkedin-post-mockup",
  "facebook-post-mockup", "tiktok-caption-mockup", "youtube-title-checker", "utm-builder",
  "qr-code-generator", "link-preview-checker", "headline-analyzer", "alt-text-writer", "grid-splitter",
];

/** " · Zentrova" is added to a title that does not already name the product. */
export function composeTitle(title?: string): string {
  if (!title) return DEFAULT_TITLE;
  return title.includes(PRODUCT) ? title : `${title} · ${PRODUCT}`;
}

/**
 * Metadata the route layer writes for a path: the table row, or for the workspace, the
 * staff console and bio pages the default title with noindex, or nothing at all.
 */
export function metaForPath(path: string): RouteMeta | null {
  const row = ROUTE_META[path];
  if (row) return row;
  if (path.startsWith("/app") || path.startsWith("/bio/") || path.startsWith("/admin")) {
    return { title: "", noindex: true };
  }
  return null;
}

/** Absolute address of a social-card image. */
export function absoluteImage(origin: string, image?: string): string {
  if (!image) return origin + DEFAULT_IMAGE;
  return /^https?:\/\//i.test(image) ? image : origin + (image.startsWith("/") ? image : `/${image}`);
}
