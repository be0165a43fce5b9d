// The how-to articles behind the guide page and the help panel, in the order they are listed.
// A title may start with a step number ("1. "); it is dropped wherever the title stands alone.

export interface Article {
  id: string;
  cat: string;
  icon: string;
  title: string;
  /** Section the article's "Open" button leads to. */
  goto?: string;
  /** The same section on one of its tabs. */
  tab?: string;
  blurb: string;
  steps: string[];
  tips?: string[];
}

export const CATEGORIES: Array<{ key: string; label: string }> = [
  { key: "all", label: "All" },
  { key: "setup", label: "Setup" },
  { key: "create", label: "Create" },
  { key: "engage", label: "Engage" },
  { key: "analyze", label: "Analyze" },
  { key: "automate", label: "Automate" },
  { key: "team", label: "Team" },
  { key: "settings", label: "Settings" },
];

export const ARTICLES: Article[] = [
  {
    id: "brands",
    cat: "setup",
    icon: "🏢",
    title: "1. Add a Brand",
    goto: "brands",
    blurb:
      "A brand is the business you post for. Zentrova reads the brand's website and builds a profile — voice, audience, topics and colours — that every AI feature writes from.",
    steps: [
      "Open Brands from the sidebar.",
      "Choose \"Add brand\" and type the brand's website address.",
      "Wait while Zentrova reads the site; the card shows its progress and you can keep working meanwhile.",
      "Open the finished brand to check its voice, audience and topics, and correct anything that is off.",
      "Repeat for every brand you manage — each keeps its own profile, accounts and posts.",
    ],
    tips: [
      "The better the website, the better the profile: point it at the main site rather than a landing page.",
      "You can edit a brand's profile at any time; new AI drafts use the latest version.",
    ],
  },
  {
    id: "connect",
    cat: "setup",
    icon: "🔗",
    title: "2. Connect your social accounts",
    goto: "settings",
    tab: "accounts",
    blurb:
      "Connect the social accounts you want to publish to. Each connection belongs to the workspace and can be linked to a brand, so posts go out from the right profile.",
    steps: [
      "Open Settings → Accounts.",
      "Choose the network you want to add.",
      "Sign in on the network's own page (or paste the app password or token it asks for) and allow access.",
      "Back in Zentrova, the account appears in the list — pick it in the composer from now on.",
    ],
    tips: ["If a network later says its sign-in expired, reconnect the account from the same list; scheduled posts keep their place."],
  },
  {
    id: "install",
    cat: "setup",
    icon: "📲",
    title: "3. Install it as an app (PWA)",
    blurb:
      "Zentrova can run in its own window like any installed program, with shortcuts straight to the composer, calendar and inbox.",
    steps: [
      "Open Zentrova in a browser that supports installing web apps.",
      "Choose the install button in the header (or \"Install app\" in the browser's menu).",
      "Confirm the browser's prompt.",
      "Start Zentrova from your desktop, start menu or home screen from now on.",
    ],
    tips: ["The desktop app for Windows is already installed as a program — this step is only for browsers and phones."],
  },
  {
    id: "composer",
    cat: "create",
    icon: "✍️",
    title: "AI Composer",
    goto: "composer",
    blurb:
      "Write one post for several networks at once. The AI drafts it in your brand's voice, and each network gets a version that fits its limits.",
    steps: [
      "Open AI Composer (or press C anywhere).",
      "Pick the brand and the accounts to post to.",
      "Type your idea and let the AI write the caption, or write it yourself.",
      "Add images or video from your device or the media library.",
      "Publish now, schedule a time, or save it as a draft.",
    ],
    tips: [
      "Each network's character limit is checked as you type, so nothing is cut off after sending.",
      "Leaving the composer with unsaved changes asks first — you can save them as a draft.",
    ],
  },
  {
    id: "calendar",
    cat: "create",
    icon: "📅",
    title: "Content Calendar",
    goto: "calendar",
    blurb: "See every scheduled and published post by month, week or day, and move posts around by dragging them.",
    steps: [
      "Open Content Calendar.",
      "Switch between month, week and day views, and filter by brand or network.",
      "Drag a scheduled post to another day to reschedule it, or pick an empty day to write a post for it.",
    ],
    tips: ["Published posts stay on the calendar as a record of what went out and when."],
  },
  {
    id: "queues",
    cat: "create",
    icon: "🗂️",
    title: "Scheduled · Published · Drafts",
    goto: "scheduled",
    blurb: "Three lists of your posts by state: waiting to go out, already out (or failed), and not yet scheduled.",
    steps: [
      "Open Scheduled to see what is waiting, with the time each post goes out.",
      "Open Published for what went out, with a link to each post on its network.",
      "Open Drafts for posts still being worked on or waiting for approval.",
      "Edit, reschedule, publish now or delete a post from its row.",
    ],
    tips: ["A post that failed on one network shows the network's reason in Failed, where you can retry it."],
  },
  {
    id: "copilot",
    cat: "create",
    icon: "🤖",
    title: "AI Copilot",
    goto: "copilot",
    blurb:
      "Ask in plain words — \"what failed this week?\", \"write a post about our sale\" — and the Copilot answers from your workspace's own data.",
    steps: [
      "Open the Copilot panel or the AI Copilot page.",
      "Type your question or request.",
      "When the Copilot proposes an action (publish, schedule, delete), check the card and confirm it — nothing happens until you do.",
    ],
    tips: ["The Copilot remembers facts you tell it to remember for this workspace, and you can make it forget them."],
  },
  {
    id: "library",
    cat: "create",
    icon: "🖼️",
    title: "Media Library · Hashtags · Categories · Link in Bio",
    goto: "media",
    blurb: "The building blocks you reuse: stored images and videos, saved hashtag sets, content categories and your link-in-bio page.",
    steps: [
      "Upload images and videos to the Media Library and pick them from the composer.",
      "Save hashtag sets in the Hashtag Manager to add them in one click.",
      "Group posts with Content Categories to keep a healthy mix.",
      "Build a Link in Bio page that gathers your links behind one address.",
    ],
    tips: ["Folders and tags in the media library make large collections easy to search."],
  },
  {
    id: "inbox",
    cat: "engage",
    icon: "📥",
    title: "Social Inbox",
    goto: "inbox",
    blurb: "Comments and mentions from your connected accounts, in one stream you can reply from.",
    steps: [
      "Open Social Inbox.",
      "Filter by network, brand or unread items.",
      "Reply in place — the answer is posted on the network as your account.",
    ],
    tips: ["The inbox refreshes about every minute while the page is open."],
  },
  {
    id: "messages",
    cat: "engage",
    icon: "💬",
    title: "Messages (DMs)",
    goto: "messages",
    blurb: "Direct messages from the networks that allow them, gathered in one place.",
    steps: ["Open Messages.", "Choose a conversation on the left.", "Type your answer and send it."],
    tips: ["Not every network lets other programs read direct messages; those that don't are not listed."],
  },
  {
    id: "engagement",
    cat: "engage",
    icon: "❤️",
    title: "Engagement",
    goto: "engagement",
    blurb: "Likes, replies and shares on your recent posts, so you see what people respond to.",
    steps: ["Open Engagement.", "Choose a post to see who responded and answer from there."],
    tips: ["Pair it with Auto-Reply to answer common questions automatically."],
  },
  {
    id: "analytics",
    cat: "analyze",
    icon: "📊",
    title: "Analytics",
    goto: "analytics",
    blurb: "How your posts perform: reach, engagement and growth by network, brand and period.",
    steps: [
      "Open Analytics.",
      "Pick the period and, if you like, a brand or network.",
      "Open a post to compare its numbers with your average.",
    ],
    tips: ["Numbers come from the networks themselves and can take a while to settle after a post goes out."],
  },
  {
    id: "listening",
    cat: "analyze",
    icon: "📡",
    title: "Social Listening",
    goto: "listening",
    blurb: "Follow what people say about your brand, competitors or topics — even when they don't tag you.",
    steps: [
      "Open Listening.",
      "Add the keywords, names or hashtags to follow.",
      "Read the mentions as they arrive, with their tone.",
      "Open a mention on its network to join the conversation.",
    ],
    tips: [
      "Add common misspellings of your brand name as extra keywords.",
      "Keep keywords specific — very broad words bring in noise.",
    ],
  },
  {
    id: "social",
    cat: "analyze",
    icon: "👥",
    title: "Social Accounts",
    goto: "social",
    blurb: "Each connected account's profile and statistics — followers, posts and growth — side by side.",
    steps: [
      "Open Social Accounts.",
      "Choose an account to see its profile and figures.",
      "Compare accounts over the same period.",
      "Manage the connections themselves in Settings → Accounts.",
    ],
    tips: ["An account whose sign-in expired shows a reconnect prompt instead of stale figures."],
  },
  {
    id: "autopilot",
    cat: "automate",
    icon: "🚀",
    title: "Autopilot",
    goto: "autopilothub",
    blurb: "Let the AI plan and write posts for a brand on a schedule you set, in the brand's voice.",
    steps: [
      "Open Autopilot.",
      "Pick a brand and switch its autopilot on.",
      "Choose the networks, how often to post and which topics to cover.",
      "Decide whether posts go out on their own or wait for your approval.",
      "Check the upcoming posts and edit or remove any of them.",
    ],
    tips: ["Start with approval on; once you like what it writes, let it post on its own."],
  },
  {
    id: "rss",
    cat: "automate",
    icon: "📰",
    title: "RSS Feeds",
    goto: "rss",
    blurb: "Turn new articles from a blog or news feed into posts automatically.",
    steps: ["Open RSS Feeds.", "Add the feed's address and the brand it posts for.", "Choose whether new items become drafts or are scheduled straight away."],
    tips: ["Drafts are the safe choice for feeds you don't control."],
  },
  {
    id: "campaigns",
    cat: "automate",
    icon: "📣",
    title: "Campaigns",
    goto: "campaigns",
    blurb: "Group the posts of a launch, sale or event so you can plan and measure them together.",
    steps: [
      "Open Campaigns and create a campaign with its dates.",
      "Add existing posts to it, or write new ones from the campaign.",
      "Follow its posts on the calendar.",
      "Compare the campaign's results once it has run.",
    ],
    tips: ["Give each campaign a clear goal so its results are easy to judge."],
  },
  {
    id: "ai-assistants",
    cat: "automate",
    icon: "🧠",
    title: "Connect Claude & ChatGPT (AI agents)",
    goto: "settings",
    tab: "api",
    blurb:
      "AI assistants can work in your workspace through Zentrova's tool server — drafting, scheduling and reading results — with a key you create and can revoke.",
    steps: [
      "Open Settings → API & Integrations and create an API key for the assistant.",
      "Download the assistant tool server from the desktop app's downloads.",
      "Add it to your assistant's connectors and paste the key.",
      "Ask the assistant to list your brands to check the connection.",
      "Revoke the key in Settings whenever you want to cut access.",
    ],
    tips: [
      "Create one key per assistant so you can revoke them separately.",
      "The key acts with your rights in the workspace — keep it private.",
      "Ask the assistant to make drafts first and review them in Drafts.",
    ],
  },
  {
    id: "automation-api",
    cat: "automate",
    icon: "🔌",
    title: "n8n, Zapier, Make & the API",
    goto: "settings",
    tab: "api",
    blurb: "Connect Zentrova to your other tools through its API: create posts from a form, a spreadsheet or a shop order.",
    steps: [
      "Open Settings → API & Integrations and create an API key.",
      "In your automation tool, add an HTTP step that calls the Zentrova API with the key.",
      "Create drafts or scheduled posts from your trigger's data.",
      "Check the results in Drafts or Scheduled.",
    ],
    tips: ["Test with drafts before scheduling automatically.", "Revoke a key in Settings the moment it is no longer used."],
  },
  {
    id: "extension",
    cat: "create",
    icon: "🧩",
    title: "Browser extension — post any page",
    blurb: "Share the page you are reading in one click: the extension opens a post about it, ready to edit and schedule.",
    steps: [
      "Download the browser extension from the desktop app's downloads.",
      "Add it to your browser and sign in with your Zentrova account.",
      "On any page, choose the extension's button.",
      "Edit the suggested post, pick accounts, and publish or schedule it.",
    ],
    tips: ["Select text on the page first to quote it in the post.", "Pin the extension to the toolbar to keep it one click away."],
  },
  {
    id: "team",
    cat: "team",
    icon: "🧑‍🤝‍🧑",
    title: "Team Members & Roles",
    goto: "team",
    blurb:
      "Invite teammates and give each a role: owners and admins have full control, managers run brands, accounts and members, publishers and editors create and publish, contributors write drafts for approval, viewers only read.",
    steps: [
      "Open Team Members.",
      "Choose \"Invite\" and enter the teammate's email.",
      "Pick their role: Manager, Publisher or Contributor.",
      "Optionally limit which brands they can work on.",
      "Change a member's role or brand access from their row at any time.",
      "Remove a member when they leave — their posts stay.",
    ],
    tips: [
      "The owner always has full control and cannot be removed.",
      "The activity log shows who did what, and when.",
    ],
  },
  {
    id: "approvals",
    cat: "team",
    icon: "✅",
    title: "Approvals",
    goto: "approvals",
    blurb: "Posts written by contributors wait here until someone with the right to publish approves them.",
    steps: ["Open Approvals.", "Read each waiting post and its networks.", "Approve it to schedule or publish it, or reject it with a note for the writer."],
    tips: ["The writer is notified of the decision."],
  },
  {
    id: "workspaces",
    cat: "team",
    icon: "🗃️",
    title: "Workspaces",
    goto: "workspaces",
    blurb: "Each workspace is a fully separate space with its own team, brands, accounts, posts and analytics.",
    steps: ["Open Workspaces to create a new one or switch to another.", "Invite a different team to each workspace — for example one per client."],
    tips: ["Agencies often keep one workspace per client so nothing mixes."],
  },
  {
    id: "settings",
    cat: "settings",
    icon: "⚙️",
    title: "Settings & Preferences",
    goto: "settings",
    blurb: "Your workspace's preferences: time zone, landing page, connected accounts, branding and more.",
    steps: [
      "Open Settings.",
      "Set the workspace's time zone — schedules use it.",
      "Choose the page that opens after you sign in.",
      "Save your changes.",
    ],
    tips: ["White-label branding replaces Zentrova's name and colours with your own for your team."],
  },
  {
    id: "notifications",
    cat: "settings",
    icon: "🔔",
    title: "Notifications & Email alerts",
    goto: "settings",
    tab: "notifications",
    blurb: "Choose what Zentrova tells you about — failed posts, approvals, new comments — and where: in the app, on this device, or by email.",
    steps: [
      "Open Settings → Notifications.",
      "Switch each kind of notice on or off.",
      "Allow device notifications if you want alerts when Zentrova is in the background.",
      "Turn on email alerts for the notices you never want to miss.",
    ],
    tips: ["The bell in the header keeps every notice, read or not.", "Device notifications are per device — allow them on each one you use."],
  },
  {
    id: "security",
    cat: "settings",
    icon: "🔒",
    title: "Password & account security",
    goto: "profile",
    blurb: "Keep your account safe: change your password and review your profile details.",
    steps: ["Open your profile from the account menu.", "Choose a new password and confirm it.", "Sign out on shared computers when you are done."],
    tips: ["Forgot your password? Use \"Forgot password\" on the sign-in page to get a reset link by email."],
  },
];

export interface Answer {
  q: string;
  a: string;
}

export const ANSWERS: Answer[] = [
  {
    q: "Do I need to keep the app open for scheduled posts to publish?",
    a: "No. Scheduled posts are published by the Zentrova service, not by this window, so they go out on time even when the app is closed or your computer is off.",
  },
  {
    q: "Which networks are fully working right now?",
    a: "Publishing works for Bluesky, Mastodon, Nostr, X, LinkedIn, YouTube, Discord, Dev.to, Reddit, Instagram, Facebook, Threads and Google Business. Pinterest can't be connected yet. Networks that sign in on their own page need the service to be set up with that network's app first; if it isn't, connecting says so.",
  },
  {
    q: "Will Autopilot post things without my approval?",
    a: "Only if you let it. Each brand's autopilot can either wait for your approval or post on its own — you choose, and you can switch at any time. Upcoming autopilot posts can always be edited or removed before they go out.",
  },
  {
    q: "How do email notifications work?",
    a: "Choose in Settings → Notifications which notices should also reach you by email — for example failed posts or posts waiting for approval. Every notice still appears under the bell in the app.",
  },
  {
    q: "What can each team role do?",
    a: "Owner and Admin: full control — everything, everywhere. Manager: add and remove brands and accounts, invite members, publish. Publisher and Editor: create, schedule and publish posts. Contributor: create draft content for approval. Viewer: read-only.",
  },
  {
    q: "Are my social credentials safe?",
    a: "Yes. Zentrova never sees the passwords you type on a network's own sign-in page; it keeps only the access the network grants, stored encrypted by the service, and you can disconnect an account at any time to remove it.",
  },
  {
    q: "Can Claude or ChatGPT post for me?",
    a: "Yes, through the assistant tool server and an API key you create in Settings. The assistant acts with your rights in the workspace; ask it to make drafts if you want to review posts first, and revoke the key to stop it.",
  },
  {
    q: "Is there an API / Zapier / n8n integration?",
    a: "Yes. Create an API key in Settings and call the Zentrova API from n8n, Zapier, Make or your own code to create drafts and scheduled posts.",
  },
];
