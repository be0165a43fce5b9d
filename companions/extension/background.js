// Background: the "Post to Zentrova" context-menu item and the toolbar badge.
/* global importScripts */
if (typeof importScripts === 'function' && !globalThis.ZtvQuickPost) importScripts('quickpost.js');

chrome.runtime.onInstalled.addListener(() => {
  chrome.contextMenus.create({ id: 'ztv-post', title: 'Post to Zentrova', contexts: ['page', 'selection', 'link', 'image'] });
});

chrome.contextMenus.onClicked.addListener(async (info, tab) => {
  if (info.menuItemId !== 'ztv-post') return;
  await chrome.storage.local.set({ ztv_pending: globalThis.ZtvQuickPost.pendingStash(info, tab) });
  try {
    await chrome.action.openPopup();
  } catch {
    // The browser would not open it from here: mark the icon so the user opens it by hand.
    await chrome.action.setBadgeText({ text: '•' });
    await chrome.action.setBadgeBackgroundColor({ color: '#f24e29' });
  }
});

chrome.runtime.onMessage.addListener((message) => {
  if (message && message.type === 'ztv-popup-open') chrome.action.setBadgeText({ text: '' });
});
