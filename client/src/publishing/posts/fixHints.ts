// How to fix a network's publishing error: the first rule whose words appear in the error wins.

function has(text: string, ...words: string[]): boolean {
  return words.some((w) => text.includes(w));
}

export function fixHints(network: string | null | undefined, error: string | null | undefined): string[] {
  const id = (network ?? "").toLowerCase();
  const e = (error ?? "").toLowerCase();
  const name = id ? id[0].toUpperCase() + id.slice(1) : "the network";
  if (has(e, "credits depleted", "402", "payment required")) {
    return [`Your ${name} API credits are used up.`, "Top up your API credits in the X developer dashboard, then hit Retry."];
  }
  if (has(e, "media-upload permission", "media access") || (e.includes("403") && e.includes("media"))) {
    return [
      `Disconnect ${name} in Brands → your brand → Accounts.`,
      "On X's web site, open Settings → Connected apps and revoke Zentrova.",
      `Reconnect ${name} and approve media access, then Retry.`,
    ];
  }
  if (e.includes("needs a video") || (id === "youtube" && e.includes("video"))) {
    return ["YouTube posts must include a video.", "Edit this post, attach a video file, then Retry."];
  }
  if (has(e, "media id", "needs a photo") || (e.includes("needs a") && e.includes("media")) || (id === "instagram" && has(e, "media", "image"))) {
    return ["Instagram can't post text only — it needs an image or video.", "Edit this post, add media, then Retry."];
  }
  if (has(e, "no connected", "account for this brand")) {
    return [`No ${name} account is connected for this brand.`, `Go to Brands → your brand → Accounts, connect ${name}, then Retry.`];
  }
  if (has(e, "expired", "reconnect", "session")) {
    return [`Your ${name} session expired.`, `Reconnect ${name} in Brands → your brand → Accounts, then Retry.`];
  }
  if (has(e, "too long", "character", "length")) {
    return [`The caption is too long for ${name}.`, "Edit the post, shorten the caption, then Retry."];
  }
  if (e.includes("duplicate")) {
    return [`${name} rejected this as a duplicate of a recent post.`, "Edit the caption to make it unique, then Retry."];
  }
  if (has(e, "isn't available yet", "not available yet", "coming soon")) {
    return [`Publishing to ${name} isn't wired up yet.`, "Remove this network from the post, or try another network."];
  }
  return [`Check the ${name} account is connected and the media is valid, then Retry.`];
}
