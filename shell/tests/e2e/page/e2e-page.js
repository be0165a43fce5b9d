// Runs in the shell's window on the service origin: calls the bridge, reports what it got, then
// waits for the harness to click the _blank link and finally moves on to the app scheme.
(function () {
  const post = (body) => fetch(window.E2E.report, { method: 'POST', body: JSON.stringify(body) });
  const internals = window.__MOLVEN_INTERNALS__;
  const call = (cmd, args) => internals.invoke(cmd, args).then((ok) => ({ ok }), (rejected) => ({ rejected }));

  async function main() {
    const report = {
      kind: 'service-page',
      url: location.href,
      bridge: typeof internals,
      members: internals ? Object.keys(internals).sort() : [],
    };
    if (internals) {
      report.version = await call('plugin:app|version');
      report.inner = await call('plugin:window|inner_size');
      report.title = await call('plugin:window|title');
      report.close = await call('plugin:window|close');
      report.badOpen = await call('plugin:shell|open', { path: 'file:///etc/passwd' });
      report.unknown = await call('plugin:tray|new');
      report.forged = await new Promise((resolve) => {
        // A direct message without the bridge's key: the host must not take it for this page.
        window.webkit.messageHandlers.ztv
          .postMessage(JSON.stringify({ cmd: 'plugin:app|version', args: {} }))
          .then((text) => resolve(JSON.parse(text)), (e) => resolve({ error: String(e) }));
      });
    }
    // The service origin may show desktop notifications without a prompt (the bell's alerts).
    report.notification = typeof Notification === 'undefined' ? 'missing' : Notification.permission;
    report.notificationAsked =
      typeof Notification === 'undefined' ? 'missing' : await Notification.requestPermission().catch((e) => String(e));
    await post(report);
  }

  // Bubbling listener on window: runs after the shell's link interception on body.
  window.addEventListener('click', (event) => {
    const link = event.target.closest && event.target.closest('a');
    if (!link) return;
    post({ kind: 'click', defaultPrevented: event.defaultPrevented, href: link.href }).then(() => {
      location.href = 'ztv://localhost/#e2e=' + encodeURIComponent(window.E2E.report);
    });
  });

  main().catch((e) => post({ kind: 'service-page', error: String(e) }));
})();
