// Scraped data: exactly what the crawler found, read-only.
import { useState, type ReactNode } from "react";
import { Card, CardBody, CardHeader } from "../../components/Card";
import { EmptyState } from "../../components/EmptyState";
import { Table } from "../../components/Table";
import { PlatformIcon } from "../../engagement/PlatformIcon";
import type { CrawledPage, SiteScrape } from "./api";

function Meta({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid gap-1 py-2 sm:grid-cols-[8rem_1fr] sm:gap-4">
      <dt className="text-sm font-medium text-muted">{label}</dt>
      <dd className="min-w-0 break-words text-sm">{children}</dd>
    </div>
  );
}

/** Only web addresses become links; anything else found on a page is shown as text. */
function safeHref(url: string): string | undefined {
  return /^https?:\/\//i.test(url) ? url : undefined;
}

function PreviewImage({ src }: { src: string | undefined }) {
  const [broken, setBroken] = useState(false);
  if (!src || broken) return <p className="text-sm text-muted">—</p>;
  return (
    <img
      src={src}
      alt="The site's preview image"
      onError={() => setBroken(true)}
      className="max-h-56 w-full rounded-xl border border-line object-contain"
    />
  );
}

export function ScrapedTab({ scrape }: { scrape: SiteScrape | null }) {
  if (!scrape) return <EmptyState title="Nothing scraped yet" text="Re-scan to crawl the website." />;
  const pages = scrape.pages ?? [];
  const socials = Object.entries(scrape.social_links ?? {}).filter(([, url]) => typeof url === "string" && url);
  const emails = scrape.emails ?? [];
  const phones = scrape.phones ?? [];
  const keywords = scrape.keywords ?? [];
  const tech = scrape.tech ?? [];
  const og = scrape.og_image && safeHref(scrape.og_image);

  return (
    <div className="grid gap-4 lg:grid-cols-2">
      <Card>
        <CardHeader title="Site metadata" subtitle="Exactly what the crawler found" />
        <CardBody>
          <dl className="divide-y divide-line">
            <Meta label="Title">{scrape.site_title || "—"}</Meta>
            <Meta label="Description">{scrape.meta_description || "—"}</Meta>
            <Meta label="Source">
              {scrape.source_url && safeHref(scrape.source_url) ? (
                <a href={scrape.source_url} target="_blank" rel="noopener noreferrer" className="text-accent hover:underline">
                  {scrape.source_url}
                </a>
              ) : (
                scrape.source_url || "—"
              )}
            </Meta>
            {tech.length ? <Meta label="Tech">{tech.join(", ")}</Meta> : null}
          </dl>
          <p className="mt-3 flex flex-wrap gap-x-4 gap-y-1 text-xs text-muted">
            <span>{scrape.duration_ms ?? 0} ms</span>
            <span>{scrape.total_words ?? 0} words</span>
            <span>{scrape.text_length ?? 0} chars of text</span>
          </p>
        </CardBody>
      </Card>
      <Card>
        <CardHeader title="Preview image" subtitle="og:image" />
        <CardBody>
          <PreviewImage key={og} src={og} />
        </CardBody>
      </Card>
      <div className="lg:col-span-2">
        <Card>
          <CardHeader title="Pages crawled" subtitle={`${scrape.pages_crawled ?? pages.length} pages fetched`} />
          <CardBody>
            <Table<CrawledPage & { i: number }>
              caption="Pages crawled"
              rows={pages.map((p, i) => ({ ...p, i }))}
              rowKey={(p) => p.i}
              empty={<p className="text-sm text-muted">—</p>}
              columns={[
                { key: "title", header: "Page", render: (p) => p.title || "—" },
                {
                  key: "url",
                  header: "URL",
                  className: "max-w-80 truncate",
                  render: (p) =>
                    safeHref(p.url) ? (
                      <a href={p.url} target="_blank" rel="noopener noreferrer" className="text-accent hover:underline">
                        {p.url}
                      </a>
                    ) : (
                      p.url
                    ),
                },
                { key: "words", header: "Words", className: "tabular-nums", render: (p) => p.word_count ?? 0 },
                {
                  key: "status",
                  header: "Status",
                  render: (p) => (
                    <span className={p.status_code === 200 ? "text-success" : "text-danger"}>{p.status_code ?? "err"}</span>
                  ),
                },
              ]}
            />
          </CardBody>
        </Card>
      </div>
      <Card>
        <CardHeader title="Contacts & socials" subtitle="Found on the site" />
        <CardBody className="flex flex-col gap-3 text-sm">
          {socials.length === 0 && emails.length === 0 && phones.length === 0 ? (
            <p className="text-muted">No contacts or social links found.</p>
          ) : null}
          {socials.length ? (
            <ul className="flex flex-wrap gap-2">
              {socials.map(([network, url]) => (
                <li key={network}>
                  <a
                    href={safeHref(url)}
                    target="_blank"
                    rel="noopener noreferrer"
                    className="inline-flex items-center gap-1.5 rounded-full border border-line px-2.5 py-1 text-xs font-medium hover:bg-surface-2"
                  >
                    <PlatformIcon platform={network} size={12} />
                    {network}
                  </a>
                </li>
              ))}
            </ul>
          ) : null}
          {emails.length ? (
            <ul className="space-y-0.5">
              {emails.map((e) => (
                <li key={e}>
                  <a href={`mailto:${e}`} className="text-accent hover:underline">
                    {e}
                  </a>
                </li>
              ))}
            </ul>
          ) : null}
          {phones.length ? (
            <ul className="space-y-0.5">
              {phones.map((p) => (
                <li key={p}>{p}</li>
              ))}
            </ul>
          ) : null}
        </CardBody>
      </Card>
      <Card>
        <CardHeader title="Keywords" subtitle="Meta keywords" />
        <CardBody>
          {keywords.length ? (
            <ul className="flex flex-wrap gap-1.5">
              {keywords.map((k, i) => (
                <li key={`${k}-${i}`} className="rounded-full bg-surface-2 px-2.5 py-0.5 text-xs font-medium">
                  {k}
                </li>
              ))}
            </ul>
          ) : (
            <p className="text-sm text-muted">No meta keywords found.</p>
          )}
        </CardBody>
      </Card>
      <div className="lg:col-span-2">
        <Card>
          <CardHeader title="Extracted text" subtitle="Preview of what the AI reads" />
          <CardBody>
            <pre className="max-h-96 overflow-auto whitespace-pre-wrap rounded-xl bg-surface-2 p-3 font-mono text-xs">
              {scrape.text_preview || "—"}
            </pre>
          </CardBody>
        </Card>
      </div>
    </div>
  );
}
