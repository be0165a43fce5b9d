// On the Zentrova web app's pages: copies its sign-in token to the extension, so signing in
// there signs the popup in. Signing out there leaves the extension signed in.
(() => {
  const copy = () => {
    try {
      const token = window.localStorage.getItem('token');
      if (token) chrome.storage.local.set({ ztv_token: token }).catch(() => {});
    } catch {
      /* storage blocked on this page */
    }
  };
  copy();
  window.addEventListener('storage', copy);
  let left = 11;
  const timer = setInterval(() => {
    copy();
    left -= 1;
    if (left === 0) clearInterval(timer);
  }, 1500);
})();
