'use strict';
// Fixture website for the brand crawler and the feed reader: a small shop site with a home page
// rich in metadata, a blog of many pages (for the page budget), robots.txt with a disallowed
// folder, a slow page, a non-HTML file, a redirect to another host and a missing page; and its
// feeds: RSS 2.0 (/feed.xml, named by the home page), Atom, RSS 1.0, a sitemap index, a listing
// page, with ETag / Last-Modified and 304, a permanent move, a removed feed, a busy one and
// broken ones (malformed, entity bomb, external entity, oversized, an image). /feeds/{n}.xml are
// many small feeds for the polling benchmark.
// config.slow_ms: how long /slow waits before answering (default 4000).
// config.feed_items: items in /feed.xml (default 6); config.feed_version: changes its ETag.
// Also media files for posts under /media/ (JPEG, PNG, MP4).

const { send } = require('./common');

const BLOG_POSTS = 24;

function page(title, body, extraHead = '') {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>${title}</title>${extraHead}</head>
<body>${body}</body></html>`;
}

function nav() {
  return `<nav><a href="/">Home</a> <a href="/about">About us</a> <a href="/products">Products</a>
<a href="/blog">Blog</a> <a href="/contact">Contact</a></nav>`;
}

function home(origin) {
  const head = `
<meta name="description" content="Handmade ceramic mugs and bowls from a small studio in Porto.">
<meta name="keywords" content="ceramics, handmade mugs, pottery, Porto studio">
<meta property="og:image" content="${origin}/img/og-cover.jpg">
<meta property="og:title" content="Lumen Pottery">
<meta name="theme-color" content="#c2410c">
<meta name="generator" content="WordPress 6.4">
<link rel="icon" href="/favicon.ico" sizes="32x32">
<link rel="alternate" type="application/rss+xml" title="Studio journal" href="/feed.xml">
<link rel="apple-touch-icon" href="/img/touch-icon.png">
<link rel="stylesheet" href="/wp-content/themes/lumen/style.css">
<style>.hero{background:#c2410c;color:#fff7ed}</style>
<script src="https://www.googletagmanager.com/gtag/js?id=G-TEST"></script>
<script>var shouldNotBeText = "script text is never extracted";</script>`;
  const body = `${nav()}
<header><img class="site-logo" src="/img/logo.svg" alt="Lumen Pottery logo"></header>
<main>
<h1>Lumen Pottery</h1>
<p>We make handmade ceramic mugs &amp; bowls, glazed by hand and fired twice in our Porto studio.</p>
<p>Every piece is unique. Free shipping across Europe on orders over 60 euros.</p>
<a href="/products">Shop the collection</a>
<a href="/private/wholesale">Wholesale</a>
<a href="/catalog">Catalog</a>
<a href="/slow">Studio diary</a>
<a href="/brochure.pdf">Brochure (PDF)</a>
<a href="/away">Our partner shop</a>
<a href="/missing">Old page</a>
<a href="https://elsewhere.example/">Elsewhere</a>
<a href="mailto:hello@lumenpottery.example">hello@lumenpottery.example</a>
<a href="tel:+351 912 345 678">+351 912 345 678</a>
<a href="javascript:void(0)">Nothing</a>
</main>
<footer>
<a href="https://www.instagram.com/lumenpottery/">Instagram</a>
<a href="https://facebook.com/lumenpottery">Facebook</a>
<a href="https://x.com/lumenpottery">X</a>
<a href="https://www.linkedin.com/company/lumen-pottery">LinkedIn</a>
<a href="https://www.youtube.com/@lumenpottery">YouTube</a>
<a href="https://www.tiktok.com/@lumenpottery">TikTok</a>
<a href="https://www.pinterest.com/lumenpottery/">Pinterest</a>
<a href="https://mastodon.social/@lumen">Mastodon</a>
<a href="https://instagram.com/sharer.php?u=x">Share</a>
<p>Write to studio@lumenpottery.example or call +351 220 000 111.</p>
</footer>`;
  return page('Lumen Pottery — Handmade ceramics', body, head);
}

function simple(title, paragraphs) {
  return page(title, `${nav()}<main><h1>${title}</h1>${paragraphs.map((p) => `<p>${p}</p>`).join('\n')}</main>`);
}


const FEED_MODIFIED = 'Mon, 02 Jun 2025 08:00:00 GMT';
const xmlType = { 'content-type': 'application/xml; charset=utf-8' };
const esc = (t) => String(t).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// Answers 304 when the request's validators match; otherwise the body with its validators.
function conditional(req, res, etag, body, headers) {
  const inm = req.headers['if-none-match'];
  const ims = req.headers['if-modified-since'];
  const fresh = inm ? inm.split(',').map((t) => t.trim()).includes(etag)
    : (ims ? Date.parse(ims) >= Date.parse(FEED_MODIFIED) : false);
  const h = { etag, 'last-modified': FEED_MODIFIED, ...headers };
  if (fresh) return send(res, 304, undefined, h);
  return send(res, 200, body, { ...xmlType, ...h });
}

function rss(origin, title, items) {
  const entries = items.map((it) => `<item><title>${esc(it.title)}</title><link>${origin}${it.path}#top</link>
<guid isPermaLink="false">${it.guid}</guid><pubDate>${it.date}</pubDate>
<description>&lt;p&gt;${esc(it.text)}&lt;/p&gt;</description></item>`).join('\n');
  return `<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>${esc(title)}</title><link>${origin}/</link><description>Notes</description>
${entries}
</channel></rss>`;
}

function noteItems(count, prefix = 'lumen-note') {
  const start = Date.parse('2025-06-01T09:00:00Z');
  return Array.from({ length: count }, (_, i) => ({
    title: `Studio note ${i + 1}: ${['a new glaze', 'kiln day', 'market stall', 'slow mornings', 'blue bowls', 'clay orders'][i % 6]}`,
    path: `/blog/${(i % BLOG_POSTS) + 1}`,
    guid: `${prefix}-${i + 1}`,
    date: new Date(start - i * 86400000).toUTCString(),
    text: `Firing log number ${i + 1} from the kiln.`,
  }));
}

function feeds({ req, res, url, config }) {
  const origin = `http://${req.headers.host}`;
  const p = url.pathname;
  if (p === '/feed.xml') {
    const items = noteItems(Number(config.feed_items ?? 6));
    return conditional(req, res, `"journal-v${config.feed_version ?? 1}"`, rss(origin, 'Lumen studio journal', items),
      { 'cache-control': 'max-age=300' });
  }
  const bench = /^\/feeds\/(\d+)\.xml$/.exec(p);
  if (bench) {
    const items = noteItems(20, `bench-${bench[1]}`).map((it, i) => ({ ...it, path: `/blog/${bench[1]}-${i}` }));
    return conditional(req, res, `"bench-${bench[1]}-v1"`, rss(origin, `Feed ${bench[1]}`, items), {});
  }
  if (p === '/atom.xml') {
    const entries = noteItems(3).map((it) => `<entry><title type="html">${esc(it.title)}</title>
<link rel="alternate" href="${it.path}"/><link rel="edit" href="/edit${it.path}"/><id>urn:lumen:${it.guid}</id>
<updated>${new Date(it.date).toISOString()}</updated><summary>${esc(it.text)}</summary></entry>`).join('\n');
    return send(res, 200, `<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xml:base="${origin}/"><title>Lumen (Atom)</title><id>urn:lumen</id>
${entries}</feed>`, { 'content-type': 'application/atom+xml' });
  }
  if (p === '/rdf.xml') {
    const items = noteItems(2).map((it) => `<item rdf:about="${origin}${it.path}"><title>${esc(it.title)}</title>
<link>${origin}${it.path}</link><dc:date>${new Date(it.date).toISOString()}</dc:date></item>`).join('\n');
    return send(res, 200, `<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel rdf:about="${origin}/"><title>Lumen (RDF)</title><link>${origin}/</link></channel>
${items}</rdf:RDF>`, { 'content-type': 'application/rdf+xml' });
  }
  if (p === '/sitemap.xml') {
    return send(res, 200, `<?xml version="1.0" encoding="UTF-8"?>
<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
<sitemap><loc>${origin}/sitemap-posts.xml</loc></sitemap><sitemap><loc>${origin}/sitemap-missing.xml</loc></sitemap>
</sitemapindex>`, xmlType);
  }
  if (p === '/sitemap-posts.xml') {
    const urls = [1, 2, 3, 4].map((n) => `<url><loc>${origin}/blog/spring-sale-${n}</loc><lastmod>2025-05-0${n}</lastmod></url>`).join('');
    return send(res, 200, `<?xml version="1.0" encoding="UTF-8"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">${urls}</urlset>`, xmlType);
  }
  if (p === '/journal') {
    const links = noteItems(5).map((it) => `<article><a href="${it.path}">${esc(it.title)}</a></article>`).join('\n');
    return send(res, 200, page('Journal', `${nav()}<main><h1>Journal</h1>${links}<a href="/about">About</a></main>`),
      { 'content-type': 'text/html; charset=utf-8' });
  }
  if (p === '/old-feed.xml') return send(res, 301, '', { location: '/feed.xml' });
  if (p === '/gone-feed.xml') return send(res, 410, 'Gone', { 'content-type': 'text/plain' });
  if (p === '/busy-feed.xml') return send(res, 429, 'Slow down', { 'content-type': 'text/plain', 'retry-after': '120' });
  if (p === '/broken-feed.xml') {
    return send(res, 200, '<?xml version="1.0"?>\n<rss version="2.0"><channel><title>Broken</title>\n<item><title>Open</item></channel></rss>', xmlType);
  }
  if (p === '/bomb.xml') {
    const lol = ['<!ENTITY lol "lol">', ...Array.from({ length: 9 }, (_, i) => `<!ENTITY lol${i + 1} "${`&lol${i || ''};`.repeat(10)}">`)];
    return send(res, 200, `<?xml version="1.0"?>\n<!DOCTYPE rss [\n${lol.join('\n')}\n]>\n<rss version="2.0"><channel><title>&lol9;</title></channel></rss>`, xmlType);
  }
  if (p === '/xxe.xml') {
    return send(res, 200, '<?xml version="1.0"?>\n<!DOCTYPE rss [<!ENTITY secret SYSTEM "file:///etc/passwd">]>\n<rss version="2.0"><channel><title>&secret;</title><item><title>x</title><link>/a</link></item></channel></rss>', xmlType);
  }
  if (p === '/huge-feed.xml') {
    const kb = Number(config.huge_kb ?? 6000);
    const item = `<item><title>Padding</title><description>${'x'.repeat(1000)}</description></item>\n`;
    return send(res, 200, `<?xml version="1.0"?><rss version="2.0"><channel><title>Huge</title>${item.repeat(kb)}</channel></rss>`, xmlType);
  }
  if (p === '/image.png') {
    return send(res, 200, Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), { 'content-type': 'image/png' });
  }
  return undefined;
}

function handler(ctx) {
  const { req, res, url, config } = ctx;
  feeds(ctx);
  if (res.headersSent) return undefined;
  const origin = `http://${req.headers.host}`;
  const p = url.pathname;
  const html = (body, status = 200) => send(res, status, body, { 'content-type': 'text/html; charset=utf-8' });

  if (p === '/robots.txt') {
    return send(res, 200, 'User-agent: *\nDisallow: /private/\n\nUser-agent: BadBot\nDisallow: /\n', { 'content-type': 'text/plain' });
  }
  if (p === '/' || p === '/index.html') return html(home(origin));
  if (p === '/about') return html(simple('About us', ['Lumen Pottery was founded in 2016 by two potters.', 'We believe in slow craft and honest materials.']));
  if (p === '/products') {
    return html(simple('Products', ['Mugs, bowls, plates and vases.', 'Stoneware glazed in ocean blue and terracotta.'])
      .replace('</main>', '<a href="/products/mug">Mug</a> <a href="/products/bowl">Bowl</a></main>'));
  }
  if (p === '/products/mug' || p === '/products/bowl') return html(simple(`The ${p.split('/').pop()}`, ['Holds 350 ml.', 'Dishwasher safe.']));
  if (p === '/contact') return html(simple('Contact', ['Visit us at Rua das Flores 12, Porto.']));
  if (p === '/blog') {
    const links = Array.from({ length: BLOG_POSTS }, (_, i) => `<a href="/blog/${i + 1}">Post ${i + 1}</a>`).join(' ');
    return html(simple('Blog', ['Notes from the studio.']).replace('</main>', `${links}</main>`));
  }
  const blog = /^\/blog\/(\d+)$/.exec(p);
  if (blog && Number(blog[1]) >= 1 && Number(blog[1]) <= BLOG_POSTS) {
    return html(simple(`Studio note ${blog[1]}`, [`Firing log number ${blog[1]} from the kiln.`]));
  }
  if (p.startsWith('/private/')) return html(simple('Wholesale', ['Never to be crawled.']));
  if (p === '/slow') {
    const ms = Number(config.slow_ms ?? 4000);
    const t = setTimeout(() => html(simple('Studio diary', ['Slow but steady.'])), ms);
    res.on('close', () => clearTimeout(t));
    return new Promise((resolve) => { res.on('close', resolve); res.on('finish', resolve); });
  }
  if (p === '/brochure.pdf' || p === '/catalog') {
    return send(res, 200, Buffer.from('%PDF-1.4\n% fixture brochure\n%%EOF\n'), { 'content-type': 'application/pdf' });
  }
  if (p === '/away') {
    // Same port, another host name: a crawler must not follow it.
    const port = req.headers.host.split(':').pop();
    return send(res, 302, '', { location: `http://localhost:${port}/elsewhere` });
  }
  if (p === '/elsewhere') return html(simple('Elsewhere', ['Another host.']));
  if (p === '/go') return send(res, 302, '', { location: url.searchParams.get('to') || '/' });
  if (p === '/moved') return send(res, 301, '', { location: '/about' });
  if (p === '/favicon.ico') return send(res, 200, Buffer.from([0, 0, 1, 0]), { 'content-type': 'image/x-icon' });
  // Media for posts: small stand-ins with the right types (networks look at the type, not the pixels).
  // /media/clip.mp4?bytes=N makes a video of N bytes (default 4 KiB).
  const media = /^\/media\/\w+\.(jpg|png|mp4)$/.exec(p);
  if (media) {
    const type = { jpg: 'image/jpeg', png: 'image/png', mp4: 'video/mp4' }[media[1]];
    const size = media[1] === 'mp4' ? Math.min(Number(url.searchParams.get('bytes') || 4096), 64 << 20) : 1024;
    const head = { jpg: [0xff, 0xd8, 0xff, 0xe0], png: [0x89, 0x50, 0x4e, 0x47], mp4: [0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70] }[media[1]];
    const bytes = Buffer.alloc(size, 0x2a);
    Buffer.from(head).copy(bytes);
    return send(res, 200, bytes, { 'content-type': type });
  }
  return html(simple('Not found', ['Nothing here.']), 404);
}

module.exports = { handler, BLOG_POSTS };
