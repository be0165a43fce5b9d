// Calls of the review views: the team's Approvals (pending posts, decisions, notes) and the
// client's public review page, which needs no session.
import { api } from "../../foundation/api";

const ws = (id: number) => `/workspaces/${id}`;

export interface ReviewVariant {
  platform: string;
  caption?: string | null;
  hashtags?: string[] | null;
  video_url?: string | null;
  image_url?: string | null;
  images?: Array<string | { url?: string }> | null;
}

export interface ChangeRequest {
  note?: string | null;
  by?: string | null;
  at?: string | null;
}

export interface PendingPost {
  id: number;
  status: string;
  source?: string | null;
  created_at?: string | null;
  concept?: string | null;
  change_request?: ChangeRequest | null;
  variants?: ReviewVariant[] | null;
}

export interface PostNote {
  id: number;
  author: string;
  text: string;
}

export type ReviewAction = "approve" | "reject" | "draft";

export async function listPending(id: number): Promise<PendingPost[]> {
  const data = (await api.get(`${ws(id)}/posts`, { params: { status: "pending_approval", limit: 200 } })).data;
  return Array.isArray(data) ? (data as PendingPost[]) : [];
}

export async function decide(id: number, postId: number, action: ReviewAction): Promise<void> {
  await api.post(`${ws(id)}/autopilot/approvals/${postId}/${action}`, {});
}

export async function listNotes(id: number, postId: number): Promise<PostNote[]> {
  const data = (await api.get(`${ws(id)}/posts/${postId}/notes`)).data;
  return Array.isArray(data) ? (data as PostNote[]) : [];
}

export async function addNote(id: number, postId: number, text: string): Promise<void> {
  await api.post(`${ws(id)}/posts/${postId}/notes`, { text });
}

export async function deleteNote(id: number, postId: number, noteId: number): Promise<void> {
  await api.delete(`${ws(id)}/posts/${postId}/notes/${noteId}`);
}

export interface PublicReviewPost {
  id: number;
  concept?: string | null;
  scheduled_at?: string | null;
  variants?: ReviewVariant[] | null;
  decision?: "approved" | "changes" | null;
  note?: string | null;
}

export interface PublicReview {
  brand: { name: string; logo_url?: string | null };
  posts: PublicReviewPost[];
}

export async function loadReview(token: string): Promise<PublicReview> {
  return (await api.get<PublicReview>(`/public/approvals/${encodeURIComponent(token)}`)).data;
}

export async function sendDecision(token: string, postId: number, decision: "approved" | "changes", note: string): Promise<void> {
  await api.post(`/public/approvals/${encodeURIComponent(token)}/${postId}`, { decision, note });
}
