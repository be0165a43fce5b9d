// The quick-post rules that need no browser: what a stashed right-click holds, the caption the
// popup starts with, the AI topic, which networks an account list offers, the short link, the
// answer rule of every service call, and the workspace time-zone conversion. A plain script (the
// popup, the background and Node's tests all load it) that sets globalThis.ZtvQuickPost.
(function (root) {
  'use strict';

  const TRACKING = 'utm_source=social&utm_medium=zentrova';
  const EXPIRED = 'Session expired — sign in again.';

  // Context-menu stash: the selection, else the tab's title, a blank line and the link's (or
  // the tab's) address.
  function pendingStash(info, tab) {
    const url = (info && (info.linkUrl || info.pageUrl)) || (tab && tab.url) || '';
    const selection = info && info.selectionText ? String(info.selectionText) : '';
    const text = (selection || `${(tab && tab.title) || ''}\n\n${url}`).trim();
    return { text, url, image: (info && info.mediaType === 'image' && info.srcUrl) || '' };
  }

  function defaultCaption(pendingText, page) {
    if (pendingText) return pendingText;
    if (page.title && page.url) return `${page.title}\n\n${page.url}`;
    return page.url || page.title || '';
  }

  function topicFor(page, caption, tone) {
    let topic = [page.title, page.desc].filter((s) => s && s.trim()).join('. ').trim();
    if (!topic) topic = (caption || '').slice(0, 200);
    if (!topic) topic = page.url || '';
    return tone ? `${topic} (write in a ${tone} tone)` : topic;
  }

  // Networks of the connected accounts, each once, in order of appearance.
  function networksOf(accounts) {
    const out = [];
    for (const a of Array.isArray(accounts) ? accounts : []) {
      if (!a || a.status !== 'connected' || a.platform === 'google_drive' || !a.platform) continue;
      if (!out.includes(a.platform)) out.push(a.platform);
    }
    return out;
  }

  const networkLabel = (id) => (id === 'x' ? 'X' : id);

  function mediaImages(items, origin) {
    const out = [];
    for (const item of Array.isArray(items) ? items : []) {
      if (!item || typeof item.kind !== 'string' || !item.kind.startsWith('image') || !item.url) continue;
      out.push(item.url.startsWith('/') && !item.url.startsWith('//') ? origin + item.url : item.url);
    }
    return out;
  }

  // The picker's thumbnails: the page's image, the added addresses, the brand's images, each once.
  function imageStrip(pageImage, added, media) {
    const out = [];
    for (const u of [pageImage, ...(added || []), ...(media || [])]) if (u && !out.includes(u)) out.push(u);
    return out;
  }

  function appendHashtags(caption, tags) {
    const list = (Array.isArray(tags) ? tags : []).map((t) => `#${String(t).replace(/^#+/, '')}`).filter((t) => t !== '#');
    return list.length ? `${caption}\n\n${list.join(' ')}` : caption;
  }

  function counter(caption) {
    const n = (caption || '').length;
    return { text: `${n} chars`, warn: n > 280 };
  }

  function trackedTarget(url) {
    return `${url}${url.includes('?') ? '&' : '?'}${TRACKING}`;
  }

  // Where `url` stands as a whole link: not glued to more address characters on either side,
  // so the page address inside a longer address is left alone.
  const startsLink = (c) => c === '' || /[\s([{<"'«“‘]/.test(c);
  const endsLink = (rest) => rest === '' || /^[\s)\]}>"'»”’]/.test(rest) || /^[.,;:!?]+(?:[\s)\]}>"'»”’]|$)/.test(rest);

  function wholeLinkAt(caption, url) {
    const hits = [];
    if (!url) return hits;
    for (let at = caption.indexOf(url); at !== -1; at = caption.indexOf(url, at + url.length)) {
      const before = at === 0 ? '' : caption[at - 1];
      if (startsLink(before) && endsLink(caption.slice(at + url.length))) hits.push(at);
    }
    return hits;
  }

  function replaceWholeLink(caption, url, replacement) {
    const hits = wholeLinkAt(caption, url);
    let out = '';
    let from = 0;
    for (const at of hits) {
      out += caption.slice(from, at) + replacement;
      from = at + url.length;
    }
    return out + caption.slice(from);
  }

  // Every service call's answer: 401 signs out, other failures carry the service's `detail`.
  // The sign-in call itself answers 401 for a wrong password, which is no expired session.
  function answerError(status, body, { signIn = false } = {}) {
    const detail = body && typeof body.detail === 'string' && body.detail ? body.detail : '';
    if (status === 401 && !signIn) return { signOut: true, message: EXPIRED };
    return { signOut: false, message: detail || (signIn ? 'Invalid credentials' : `Request failed (${status})`) };
  }

  // A wall-clock YYYY-MM-DDTHH:MM in `zone` (an IANA name; empty: the browser's zone) as UTC.
  function wallClockToUtc(value, zone) {
    const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(value || '');
    if (!m) return '';
    const [y, mo, d, h, mi] = m.slice(1).map(Number);
    if (!zone) return new Date(y, mo - 1, d, h, mi).toISOString();
    const u = Date.UTC(y, mo - 1, d, h, mi, 0);
    let parts;
    try {
      parts = new Intl.DateTimeFormat('en-US', {
        timeZone: zone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
        hour: '2-digit', minute: '2-digit', second: '2-digit',
      }).formatToParts(new Date(u));
    } catch {
      return new Date(y, mo - 1, d, h, mi).toISOString();
    }
    const get = (t) => Number(parts.find((p) => p.type === t).value);
    const hour = get('hour') === 24 ? 0 : get('hour');
    const offset = Date.UTC(get('year'), get('month') - 1, get('day'), hour, get('minute'), get('second')) - u;
    return new Date(u - offset).toISOString();
  }

  function zoneLabel(zone) {
    if (!zone) return 'local time';
    const place = zone.split('/').pop().replace(/_/g, ' ');
    try {
      const part = new Intl.DateTimeFormat('en-US', { timeZone: zone, timeZoneName: 'shortOffset' })
        .formatToParts(new Date())
        .find((p) => p.type === 'timeZoneName');
      return part ? `${place} (${part.value})` : place;
    } catch {
      return place;
    }
  }

  // The post the composer stores: one variant per network with the final caption.
  function postBody({ caption, brandId, networks, image, mode, scheduledAt }) {
    const variants = networks.map((platform) => {
      const v = { platform, caption };
      if (image) {
        v.image_url = image;
        v.images = [image];
      }
      return v;
    });
    const body = { concept: caption.slice(0, 60), source: 'extension', brand_id: brandId, variants };
    if (mode === 'schedule') {
      body.status = 'scheduled';
      body.scheduled_at = scheduledAt;
    } else {
      // Publish-now is stored as a draft and then published by its own call, so the workspace's
      // default posting action never queues it on the side.
      body.status = 'draft';
    }
    return body;
  }

  const DONE = {
    now: { title: 'Published! 🎉', section: 'published' },
    schedule: { title: 'Scheduled ✅', section: 'scheduled' },
    draft: { title: 'Saved as draft ✅', section: 'drafts' },
  };
  function doneText(mode, count) {
    return { ...DONE[mode], line: `Posted to ${count} network${count === 1 ? '' : 's'}.` };
  }

  const api = {
    EXPIRED, pendingStash, defaultCaption, topicFor, networksOf, networkLabel, mediaImages, imageStrip,
    appendHashtags, counter, trackedTarget, wholeLinkAt, replaceWholeLink, answerError, wallClockToUtc,
    zoneLabel, postBody, doneText,
  };
  root.ZtvQuickPost = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof globalThis !== 'undefined' ? globalThis : this);
