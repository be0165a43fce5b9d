'use strict';
// Fixture website for the brand crawler: a small shop site with a home page rich in metadata,
// a blog of many pages (for the page budget), robots.txt with a disallowed folder, a slow page,
// a non-HTML file, a redirect to another host and a missing page.
// config.slow_ms: how long /slow waits before answering (default 4000). Also media files for posts
// under /media/ (JPEG, PNG, MP4).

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

function handler({ req, res, url, config }) {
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
