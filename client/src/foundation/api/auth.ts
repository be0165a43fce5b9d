// Sign-in, sign-up and password recovery calls.
import { api } from "../api";
import type { AuthResponse } from "../session";

export async function login(email: string, password: string): Promise<AuthResponse> {
  const body = new URLSearchParams({ username: email, password });
  const r = await api.post<AuthResponse>("/auth/login", body, {
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
  });
  return r.data;
}

export interface SignupStart {
  name: string;
  email: string;
  password: string;
  ref: string;
}

export async function startSignup(body: SignupStart): Promise<void> {
  await api.post("/auth/signup/start", body);
}

export async function verifySignup(email: string, code: string): Promise<AuthResponse> {
  return (await api.post<AuthResponse>("/auth/signup/verify", { email, code })).data;
}

export interface GoogleConfig {
  enabled: boolean;
  client_id?: string;
}

export async function googleConfig(): Promise<GoogleConfig> {
  return (await api.get<GoogleConfig>("/auth/google/config")).data;
}

export async function googleSignIn(credential: string, ref?: string): Promise<AuthResponse> {
  const body: Record<string, string> = { credential };
  if (ref) body.ref = ref;
  return (await api.post<AuthResponse>("/auth/google", body)).data;
}

export async function forgotPassword(email: string): Promise<void> {
  await api.post("/auth/forgot-password", { email });
}

export async function resetPassword(token: string, password: string): Promise<AuthResponse> {
  return (await api.post<AuthResponse>("/auth/reset-password", { token, password })).data;
}

export async function updateProfile(body: { name: string; password?: string }): Promise<AuthResponse["user"]> {
  return (await api.patch<AuthResponse["user"]>("/auth/me", body)).data;
}
