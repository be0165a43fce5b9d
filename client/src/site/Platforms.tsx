import { SimplePage } from "./PageShell";

export default function Platforms() {
  return (
    <>
      <SimplePage title={"Supported platforms"} lead={"X, LinkedIn, Facebook, Instagram, Threads, Bluesky, Mastodon, YouTube, Pinterest, Google Business, Reddit, Discord and more."} />
    </>
  );
}
