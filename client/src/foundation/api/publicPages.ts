// Calls that need no session.
import { api } from "../api";

export interface PageView {
  path: string;
  referrer: string;
  lang: string;
  tz: string;
}

export async function reportPageView(view: PageView): Promise<void> {
  await api.post("/public/pageview", view);
}
