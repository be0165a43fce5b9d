// The toolbar popup: sign-in, then the composer for the page in the active tab.
(() => {
  'use strict';
  const QP = globalThis.ZtvQuickPost;
  // The service origin is the one this copy was packed for (its host permission).
  const ORIGIN = chrome.runtime.getManifest().host_permissions[0].replace(/\/\*$/, '');
  const $ = (id) => document.getElementById(id);

  const state = {
    token: '', workspaceId: null, zone: '', page: { url: '', title: '', image: '', desc: '' },
    networks: [], selected: new Set(), image: '', added: [], media: [], sending: false,
  };

  function show(view) {
    for (const v of ['loading', 'signin', 'compose', 'done']) $(`view-${v}`).hidden = v !== view;
    $('signout').hidden = view === 'signin' || view === 'loading';
  }

  class CallError extends Error {
    constructor(message, signOut) {
      super(message);
      this.signOut = signOut;
    }
  }

  async function call(path, { method = 'GET', body, form, signIn = false } = {}) {
    const headers = {};
    if (state.token && !signIn) headers.Authorization = `Bearer ${state.token}`;
    let payload;
    if (form) {
      headers['Content-Type'] = 'application/x-www-form-urlencoded';
      payload = new URLSearchParams(form).toString();
    } else if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      payload = JSON.stringify(body);
    }
    let res;
    try {
      res = await fetch(`${ORIGIN}/api${path}`, { method, headers, body: payload });
    } catch {
      throw new CallError('Could not reach Zentrova. Check your connection.', false);
    }
    if (res.status === 204) return null;
    let data = null;
    try {
      data = await res.json();
    } catch {
      data = null;
    }
    if (!res.ok) {
      const e = QP.answerError(res.status, data, { signIn });
      if (e.signOut) await forgetToken();
      throw new CallError(e.message, e.signOut);
    }
    return data;
  }

  async function forgetToken() {
    state.token = '';
    try {
      await chrome.storage.local.remove('ztv_token');
    } catch {
      /* storage may be unavailable; the token is gone from memory */
    }
  }

  function showSignin(message = '') {
    show('signin');
    $('signin-msg').textContent = message;
    $('signin').disabled = false;
    $('email').focus();
  }

  // ---- sign-in
  async function signIn(event) {
    event.preventDefault();
    const email = $('email').value.trim();
    const password = $('password').value;
    if (!email || !password) return;
    $('signin').disabled = true;
    $('signin-msg').textContent = '';
    try {
      const answer = await call('/auth/login', { method: 'POST', form: { username: email, password }, signIn: true });
      if (!answer || !answer.access_token) throw new CallError('Invalid credentials', false);
      state.token = answer.access_token;
      await chrome.storage.local.set({ ztv_token: state.token });
      await enterCompose();
    } catch (e) {
      $('signin-msg').textContent = e.message;
      $('signin').disabled = false;
    }
  }

  // ---- compose
  async function readPage() {
    const page = { url: '', title: '', image: '', desc: '' };
    let tab;
    try {
      [tab] = await chrome.tabs.query({ active: true, currentWindow: true });
    } catch {
      return page;
    }
    if (!tab) return page;
    page.url = tab.url || '';
    page.title = tab.title || '';
    try {
      const [run] = await chrome.scripting.executeScript({
        target: { tabId: tab.id },
        func: () => {
          const meta = (sel) => {
            const el = document.querySelector(sel);
            return el ? el.getAttribute('content') || '' : '';
          };
          return {
            image: meta('meta[property="og:image"]') || meta('meta[name="twitter:image"]'),
            desc: meta('meta[property="og:description"]') || meta('meta[name="description"]'),
            title: meta('meta[property="og:title"]') || document.title,
          };
        },
      });
      const r = run && run.result;
      if (r) {
        page.title = r.title || page.title;
        page.desc = r.desc || '';
        if (r.image) page.image = new URL(r.image, page.url).href;
      }
    } catch {
      /* browser pages do not allow scripts; address and title are enough */
    }
    return page;
  }

  async function enterCompose() {
    show('loading');
    state.sending = false;
    setSending(false);
    $('compose-msg').textContent = '';
    try {
      state.page = await readPage();
      const workspaces = await call('/workspaces');
      if (!Array.isArray(workspaces) || workspaces.length === 0) throw new CallError('No workspace found.', false);
      const ws = $('workspace');
      ws.replaceChildren(...workspaces.map((w) => new Option(w.name || 'Workspace', String(w.id))));
      state.workspaceId = workspaces[0].id;
      const { page } = state;
      $('page-card').hidden = !(page.title || page.url);
      $('page-title').textContent = page.title;
      $('page-url').textContent = page.url;
      state.image = page.image;
      state.added = [];
      let pending = null;
      try {
        ({ ztv_pending: pending } = await chrome.storage.local.get('ztv_pending'));
        if (pending) await chrome.storage.local.remove('ztv_pending');
      } catch {
        pending = null;
      }
      $('caption').value = QP.defaultCaption(pending && pending.text, page);
      updateCounter();
      await loadWorkspace();
      show('compose');
      $('caption').focus();
    } catch (e) {
      showSignin(e.message);
    }
  }

  async function loadWorkspace() {
    const ws = state.workspaceId;
    try {
      const settings = await call(`/workspaces/${ws}/settings`);
      state.zone = (settings && settings.timezone) || '';
    } catch (e) {
      if (e.signOut) throw e;
      state.zone = '';
    }
    $('when-note').textContent = `Times are in ${QP.zoneLabel(state.zone)}.`;
    const brand = $('brand');
    const options = [new Option('No brand (whole workspace)', '')];
    try {
      const brands = await call(`/workspaces/${ws}/brands`);
      for (const b of Array.isArray(brands) ? brands : []) options.push(new Option(b.name || b.domain || 'Brand', String(b.id)));
    } catch (e) {
      if (e.signOut) throw e;
    }
    brand.replaceChildren(...options);
    brand.value = options.length > 1 ? options[1].value : '';
    await loadBrand();
  }

  const brandId = () => ($('brand').value ? Number($('brand').value) : null);

  async function loadBrand() {
    const ws = state.workspaceId;
    const b = brandId();
    const q = b ? `?brand_id=${b}` : '';
    const chips = $('chips');
    state.selected = new Set();
    try {
      state.networks = QP.networksOf(await call(`/workspaces/${ws}/accounts${q}`));
      if (state.networks.length === 0) {
        chips.replaceChildren(text('No connected accounts for this brand. Connect one in the app.', 'muted small'));
      } else {
        state.selected.add(state.networks[0]);
        drawChips();
      }
    } catch (e) {
      if (e.signOut) throw e;
      state.networks = [];
      chips.replaceChildren(text(e.message, 'msg'));
    }
    try {
      const items = await call(`/library?workspace_id=${ws}${b ? `&brand_id=${b}` : ''}`);
      state.media = QP.mediaImages(Array.isArray(items) ? items : items && items.items, ORIGIN);
    } catch (e) {
      if (e.signOut) throw e;
      state.media = [];
    }
    drawStrip();
  }

  function text(t, cls) {
    const el = document.createElement('span');
    el.textContent = t;
    el.className = cls;
    return el;
  }

  function drawChips() {
    $('chips').replaceChildren(
      ...state.networks.map((id) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'chip';
        b.textContent = QP.networkLabel(id);
        b.setAttribute('aria-pressed', String(state.selected.has(id)));
        b.addEventListener('click', () => {
          if (state.selected.has(id)) state.selected.delete(id);
          else state.selected.add(id);
          drawChips();
        });
        return b;
      }),
    );
  }

  function drawStrip() {
    const thumbs = QP.imageStrip(state.page.image, state.added, state.media).map((url) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'thumb';
      b.title = url;
      b.setAttribute('aria-pressed', String(state.image === url));
      const img = document.createElement('img');
      img.src = url;
      img.alt = '';
      b.append(img);
      b.addEventListener('click', () => {
        state.image = state.image === url ? '' : url;
        drawStrip();
      });
      return b;
    });
    const plus = document.createElement('button');
    plus.type = 'button';
    plus.className = 'thumb';
    plus.textContent = '+';
    plus.setAttribute('aria-label', 'Add an image by address');
    plus.addEventListener('click', () => {
      $('add-image').hidden = !$('add-image').hidden;
      if (!$('add-image').hidden) $('image-address').focus();
    });
    $('strip').replaceChildren(...thumbs, plus);
    $('image-hint').textContent = state.image ? '· 1 attached' : '· none (tap to add)';
  }

  function addImage() {
    const url = $('image-address').value.trim();
    if (!url) return;
    if (!state.added.includes(url)) state.added.push(url);
    state.image = url;
    $('image-address').value = '';
    $('add-image').hidden = true;
    drawStrip();
  }

  function updateCounter() {
    const c = QP.counter($('caption').value);
    $('counter').textContent = c.text;
    $('counter').classList.toggle('warn', c.warn);
  }

  // ---- AI tools
  const platform = () => [...state.selected][0] || 'instagram';

  async function aiTool(button, run) {
    const label = button.textContent;
    button.textContent = '…';
    button.disabled = true;
    $('compose-msg').textContent = '';
    try {
      await run();
      updateCounter();
    } catch (e) {
      if (e.signOut) return showSignin(e.message);
      $('compose-msg').textContent = e.message;
    } finally {
      button.textContent = label;
      button.disabled = false;
    }
  }

  function needCaption() {
    if (!$('caption').value.trim()) throw new CallError('Write something first.', false);
  }

  const aiWrite = () =>
    aiTool($('ai-write'), async () => {
      const topic = QP.topicFor(state.page, $('caption').value, $('tone').value);
      const r = await call('/ai/ideas', { method: 'POST', body: { brand_id: brandId(), platform: platform(), topic, n: 1 } });
      const first = r && Array.isArray(r.ideas) ? r.ideas[0] : null;
      const idea = typeof first === 'string' ? first : first && (first.caption || first.text);
      if (!idea) throw new CallError('No caption returned.', false);
      $('caption').value = idea;
    });
  const aiEnhance = () =>
    aiTool($('ai-enhance'), async () => {
      needCaption();
      const r = await call('/ai/enhance', {
        method: 'POST',
        body: { caption: $('caption').value, platform: platform(), tone: $('tone').value, brand_id: brandId() },
      });
      if (r && r.caption) $('caption').value = r.caption;
    });
  const aiTags = () =>
    aiTool($('ai-tags'), async () => {
      needCaption();
      const r = await call('/ai/hashtags', {
        method: 'POST',
        body: { caption: $('caption').value, platform: platform(), n: 8, brand_id: brandId() },
      });
      $('caption').value = QP.appendHashtags($('caption').value, r && r.hashtags);
    });

  // ---- scheduling
  function toggleSchedule() {
    const on = $('schedule').checked;
    $('when-row').hidden = !on;
    $('when-note').hidden = !on;
    $('send').textContent = on ? 'Schedule' : 'Publish now';
  }

  async function bestTime() {
    const b = brandId();
    await aiTool($('best-time'), async () => {
      const r = await call(`/workspaces/${state.workspaceId}/analytics/best-slot${b ? `?brand_id=${b}` : ''}`);
      if (r && r.local) {
        $('when').value = String(r.local).slice(0, 16);
        $('when-note').textContent = `Best time: ${r.label || r.local} · ${QP.zoneLabel(state.zone)}`;
      }
    });
  }

  // ---- posting
  function setSending(on) {
    $('save-draft').disabled = on;
    $('send').disabled = on;
  }

  async function send(mode) {
    if (state.sending) return;
    const msg = $('compose-msg');
    let caption = $('caption').value;
    if (!caption.trim()) return void (msg.textContent = 'Write a caption first.');
    if (state.selected.size === 0) return void (msg.textContent = 'Pick at least one network.');
    const when = $('when').value;
    if (mode === 'schedule' && !when) return void (msg.textContent = 'Pick a date & time.');
    msg.textContent = '';
    state.sending = true;
    setSending(true);
    const ws = state.workspaceId;
    try {
      const url = state.page.url;
      if ($('shortlink').checked && url && QP.wholeLinkAt(caption, url).length) {
        try {
          const link = await call(`/workspaces/${ws}/shortlinks`, { method: 'POST', body: { target_url: QP.trackedTarget(url) } });
          if (link && link.code) caption = QP.replaceWholeLink(caption, url, `${ORIGIN}/s/${link.code}`);
          $('caption').value = caption;
        } catch (e) {
          if (e.signOut) throw e;
        }
      }
      const networks = state.networks.filter((n) => state.selected.has(n));
      const body = QP.postBody({
        caption, brandId: brandId(), networks, image: state.image, mode,
        scheduledAt: mode === 'schedule' ? QP.wallClockToUtc(when, state.zone) : null,
      });
      const post = await call(`/workspaces/${ws}/posts`, { method: 'POST', body });
      if (mode === 'now') await call(`/workspaces/${ws}/posts/${post.id}/publish`, { method: 'POST' });
      const done = QP.doneText(mode, networks.length);
      $('done-title').textContent = done.title;
      $('done-line').textContent = done.line;
      $('done-open').href = `${ORIGIN}/app#${done.section}`;
      show('done');
    } catch (e) {
      if (e.signOut) return showSignin(e.message);
      msg.textContent = e.message;
      state.sending = false;
      setSending(false);
    }
  }

  // ---- wiring
  $('signin-form').addEventListener('submit', signIn);
  $('open-app').addEventListener('click', () => chrome.tabs.create({ url: `${ORIGIN}/login` }));
  $('signup').href = `${ORIGIN}/signup`;
  $('signout').addEventListener('click', async () => {
    await forgetToken();
    showSignin();
  });
  $('workspace').addEventListener('change', async () => {
    state.workspaceId = Number($('workspace').value);
    try {
      await loadWorkspace();
    } catch (e) {
      showSignin(e.message);
    }
  });
  $('brand').addEventListener('change', () => loadBrand().catch((e) => showSignin(e.message)));
  $('caption').addEventListener('input', updateCounter);
  $('add-image-btn').addEventListener('click', addImage);
  $('image-address').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      addImage();
    }
  });
  $('ai-write').addEventListener('click', aiWrite);
  $('ai-enhance').addEventListener('click', aiEnhance);
  $('ai-tags').addEventListener('click', aiTags);
  $('schedule').addEventListener('change', toggleSchedule);
  $('best-time').addEventListener('click', bestTime);
  $('save-draft').addEventListener('click', () => send('draft'));
  $('send').addEventListener('click', () => send($('schedule').checked ? 'schedule' : 'now'));
  $('again').addEventListener('click', enterCompose);

  // A sign-in on the web app reaches the popup through the content script's copy.
  chrome.storage.onChanged.addListener((changes, area) => {
    if (area !== 'local' || !changes.ztv_token || !changes.ztv_token.newValue || state.token) return;
    state.token = changes.ztv_token.newValue;
    enterCompose();
  });

  (async () => {
    try {
      chrome.runtime.sendMessage({ type: 'ztv-popup-open' }).catch(() => {});
    } catch {
      /* no background to tell */
    }
    let token = '';
    try {
      ({ ztv_token: token = '' } = await chrome.storage.local.get('ztv_token'));
    } catch {
      token = '';
    }
    state.token = token;
    if (token) await enterCompose();
    else showSignin();
  })();
})();
