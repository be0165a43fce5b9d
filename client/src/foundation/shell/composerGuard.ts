// The composer leave guard: the open composer registers how to tell unsaved work and how
// to save it; the shell asks before leaving the composer.
import { toast } from "../toast";

export interface ComposerGuard {
  isDirty: () => boolean;
  saveDraft: () => Promise<unknown>;
}

let current: ComposerGuard | null = null;

export function registerComposerGuard(guard: ComposerGuard | null): void {
  current = guard;
}

export function clearComposerGuard(guard?: ComposerGuard): void {
  if (!guard || current === guard) current = null;
}

/** Resolves true when the shell may leave the composer. */
export async function mayLeaveComposer(): Promise<boolean> {
  const guard = current;
  if (!guard) return true;
  let dirty = false;
  try {
    dirty = guard.isDirty();
  } catch {
    dirty = false;
  }
  if (!dirty) return true;
  const save = await toast.confirm("You have an unfinished post. Save it as a draft to continue later?", {
    confirmText: "Save draft",
    cancelText: "Discard",
  });
  if (!save) return true;
  try {
    await guard.saveDraft();
    toast.success("Saved to Drafts — pick it up any time.");
    return true;
  } catch {
    toast.error("Couldn't save the draft. Your work stays here for now.");
    return false;
  }
}
