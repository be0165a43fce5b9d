// Calls of the holiday calendar.
import { api } from "../api";

export interface HolidayBrand {
  id: number;
  name: string;
  description?: string;
  platforms?: string[];
  favicon_url?: string;
  logo_url?: string;
  accent_color?: string;
}

export async function listBrands(workspaceId: number): Promise<HolidayBrand[]> {
  const data = (await api.get(`/workspaces/${workspaceId}/brands`)).data as unknown;
  const list = Array.isArray(data) ? data : (data as { items?: unknown })?.items;
  return Array.isArray(list) ? (list as HolidayBrand[]) : [];
}

export interface CaptionRequest {
  holiday: string;
  idea: string;
  tags: string[];
  platform: string;
  tone: string;
  workspace_id: number;
  brand_id: number | null;
}

export async function holidayCaption(req: CaptionRequest): Promise<string> {
  const data = (await api.post("/ai/holiday-caption", req)).data as { caption?: unknown } | null;
  if (typeof data?.caption !== "string" || !data.caption.trim()) throw new Error("no caption");
  return data.caption;
}

export async function enhancePrompt(prompt: string, brandId: number | null): Promise<string> {
  const data = (await api.post("/ai/enhance-prompt", { prompt, kind: "image", brand_id: brandId })).data as { prompt?: unknown } | null;
  if (typeof data?.prompt !== "string" || !data.prompt.trim()) throw new Error("no prompt");
  return data.prompt;
}

export async function generateImage(prompt: string, workspaceId: number, brandId: number | null): Promise<string> {
  const data = (await api.post("/ai/image", { prompt, aspect_ratio: "1:1", workspace_id: workspaceId, brand_id: brandId })).data as {
    url?: unknown;
  } | null;
  if (typeof data?.url !== "string" || !data.url) throw new Error("no image");
  return data.url;
}

export interface HolidayPost {
  concept: string;
  scheduledAt: Date;
  brandId: number | null;
  platform: string;
  caption: string;
  tags: string[];
  image?: string | null;
}

export async function scheduleHolidayPost(workspaceId: number, p: HolidayPost): Promise<void> {
  await api.post(`/workspaces/${workspaceId}/posts`, {
    concept: p.concept,
    status: "scheduled",
    scheduled_at: p.scheduledAt.toISOString(),
    brand_id: p.brandId,
    source: "holiday",
    variants: [{ platform: p.platform, caption: p.caption, hashtags: p.tags, images: p.image ? [p.image] : [] }],
  });
}

/** Copies text, with the older command as a fallback where the clipboard interface is refused. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    try {
      const area = document.createElement("textarea");
      area.value = text;
      area.setAttribute("readonly", "");
      area.style.position = "fixed";
      area.style.opacity = "0";
      document.body.appendChild(area);
      area.select();
      const ok = document.execCommand("copy");
      area.remove();
      return ok;
    } catch {
      return false;
    }
  }
}
