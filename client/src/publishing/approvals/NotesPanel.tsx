// The team's notes on one waiting post: closed at first, loaded when opened.
import { useState } from "react";
import { MessageSquare, Send, Trash } from "lucide-react";
import { Button, IconButton } from "../../components/Button";
import { Input } from "../../components/Input";
import { Spinner } from "../../components/Loader";
import { addNote, deleteNote, listNotes, type PostNote } from "./api";

export function NotesPanel({ workspaceId, postId }: { workspaceId: number; postId: number }) {
  const [open, setOpen] = useState(false);
  const [notes, setNotes] = useState<PostNote[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [text, setText] = useState("");

  const load = async () => {
    setLoading(true);
    try {
      setNotes(await listNotes(workspaceId, postId));
    } catch {
      setNotes((n) => n ?? []);
    } finally {
      setLoading(false);
    }
  };
  const toggle = () => {
    const next = !open;
    setOpen(next);
    if (next) void load();
  };
  const send = async () => {
    const t = text.trim();
    if (!t) return;
    setText("");
    try {
      await addNote(workspaceId, postId, t);
    } finally {
      void load();
    }
  };
  const remove = async (id: number) => {
    try {
      await deleteNote(workspaceId, postId, id);
    } catch {
      // A note that could not go stays listed after the reload.
    }
    void load();
  };

  return (
    <div className="rounded-xl border border-line">
      <button
        type="button"
        aria-expanded={open}
        onClick={toggle}
        className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm font-medium cursor-pointer"
      >
        <MessageSquare size={15} aria-hidden />
        Notes{notes && notes.length ? ` · ${notes.length}` : ""}
      </button>
      {open ? (
        <div className="flex flex-col gap-2 border-t border-line p-3">
          {loading && !notes ? <Spinner label="Loading notes" /> : null}
          {(notes ?? []).map((n) => (
            <div key={n.id} className="flex items-start gap-2 text-sm">
              <p className="min-w-0 flex-1 break-words">
                <span className="font-semibold">{n.author}:</span> {n.text}
              </p>
              <IconButton label="Delete note" onClick={() => void remove(n.id)}>
                <Trash size={14} aria-hidden />
              </IconButton>
            </div>
          ))}
          <div className="flex gap-2">
            <Input
              aria-label="Add a note"
              placeholder="Add a note…"
              value={text}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  void send();
                }
              }}
            />
            <Button variant="secondary" aria-label="Send note" disabled={!text.trim()} onClick={() => void send()} icon={<Send size={15} aria-hidden />} />
          </div>
        </div>
      ) : null}
    </div>
  );
}
