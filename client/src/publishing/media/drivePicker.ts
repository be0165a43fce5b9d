// Google's Picker in the page: its script is loaded on first use (once per page), then a picker
// of images and videos (no folders, several at once) opens with the service's token and keys.
import type { PickerCredentials } from "./api";

export interface PickedDoc {
  id: string;
  name: string;
  mimeType: string;
}

interface PickerGlobal {
  gapi?: { load: (name: string, cb: () => void) => void };
  google?: { picker?: Record<string, unknown> & { [k: string]: unknown } };
}

let loading: Promise<void> | null = null;

function loadPicker(): Promise<void> {
  if (loading) return loading;
  loading = new Promise<void>((resolve, reject) => {
    const s = document.createElement("script");
    s.src = "https://apis.google.com/js/api.js";
    s.async = true;
    s.onload = () => {
      const g = window as unknown as PickerGlobal;
      if (!g.gapi) return reject(new Error("picker unavailable"));
      g.gapi.load("picker", () => resolve());
    };
    s.onerror = () => {
      loading = null;
      reject(new Error("picker unavailable"));
    };
    document.head.appendChild(s);
  });
  return loading;
}

/** The picked documents, or null when the user cancels. */
export async function openDrivePicker(creds: PickerCredentials): Promise<PickedDoc[] | null> {
  await loadPicker();
  /* eslint-disable @typescript-eslint/no-explicit-any */
  const picker = (window as any).google?.picker;
  if (!picker) throw new Error("picker unavailable");
  return new Promise((resolve) => {
    const view = new picker.DocsView(picker.ViewId.DOCS)
      .setMimeTypes("image/png,image/jpeg,image/gif,image/webp,video/mp4,video/quicktime,video/webm")
      .setIncludeFolders(false)
      .setSelectFolderEnabled(false);
    const built = new picker.PickerBuilder()
      .addView(view)
      .enableFeature(picker.Feature.MULTISELECT_ENABLED)
      .setOAuthToken(creds.access_token)
      .setDeveloperKey(creds.api_key)
      .setAppId(creds.app_id)
      .setCallback((data: any) => {
        if (data.action === picker.Action.PICKED) {
          resolve((data.docs ?? []).map((d: any) => ({ id: d.id, name: d.name, mimeType: d.mimeType })));
        } else if (data.action === picker.Action.CANCEL) {
          resolve(null);
        }
      })
      .build();
    built.setVisible(true);
  });
}
