// Content categories (`categories`): the pillars a post can carry as its `pillar_id`.
import { useCallback, useEffect, useState } from "react";
import { Pencil, Tags, Trash } from "lucide-react";
import { Button } from "../components/Button";
import { Card } from "../components/Card";
import { EmptyState } from "../components/EmptyState";
import { Input, TextField, Textarea } from "../components/Input";
import { LoadError } from "../components/Loader";
import { errorText } from "../foundation/api";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { addCategory, changeCategory, deleteCategory, listCategories, type Category } from "./organise/api";

const TONES = ["#F24E29", "#2563eb", "#059669", "#d946ef", "#f59e0b", "#0891b2"];

function CategoryCard({ workspaceId, category, index, reload }: { workspaceId: number; category: Category; index: number; reload: () => void }) {
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(category.name);
  const [description, setDescription] = useState(category.description ?? "");
  const save = async () => {
    if (!name.trim()) return;
    try {
      await changeCategory(workspaceId, category.id, name.trim(), description.trim());
      setEditing(false);
      reload();
    } catch (err) {
      toast.error(errorText(err, "Couldn't save that change."));
    }
  };
  const remove = async () => {
    const ok = await toast.confirm(`Delete "${category.name}"? Posts keep their content — they just lose this label.`, {
      confirmText: "Delete",
      danger: true,
    });
    if (!ok) return;
    try {
      await deleteCategory(workspaceId, category.id);
    } catch {
      // the reload shows what is left
    }
    reload();
  };
  return (
    <Card className="flex flex-col gap-2 border-l-4 p-4" style={{ borderLeftColor: TONES[index % TONES.length] }} data-testid="category-card">
      {editing ? (
        <>
          <Input aria-label="Category name" value={name} onChange={(e) => setName(e.target.value)} />
          <Textarea aria-label="Description (optional)" placeholder="Description (optional)" value={description} onChange={(e) => setDescription(e.target.value)} rows={2} />
          <div className="flex gap-2">
            <Button size="sm" disabled={!name.trim()} onClick={() => void save()}>
              Save
            </Button>
            <Button
              size="sm"
              variant="ghost"
              onClick={() => {
                setEditing(false);
                setName(category.name);
                setDescription(category.description ?? "");
              }}
            >
              Cancel
            </Button>
          </div>
        </>
      ) : (
        <>
          <h3 className="font-semibold">{category.name}</h3>
          {category.description ? <p className="text-sm text-muted">{category.description}</p> : null}
          <div className="flex gap-2">
            <Button size="sm" variant="ghost" title="Rename category" icon={<Pencil size={14} aria-hidden />} onClick={() => setEditing(true)}>
              Rename
            </Button>
            <Button size="sm" variant="ghost" title="Delete category" icon={<Trash size={14} aria-hidden />} onClick={() => void remove()}>
              Delete
            </Button>
          </div>
        </>
      )}
    </Card>
  );
}

export default function Categories({ workspaceId }: SectionProps) {
  const [list, setList] = useState<Category[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [saving, setSaving] = useState(false);

  const load = useCallback(() => {
    if (!workspaceId) return;
    setFailed(false);
    listCategories(workspaceId).then(setList, () => setFailed(true));
  }, [workspaceId]);
  useEffect(load, [load]);

  if (failed) return <LoadError onRetry={load} />;

  const add = async () => {
    if (!workspaceId || !name.trim()) return;
    setSaving(true);
    try {
      await addCategory(workspaceId, name.trim(), description.trim());
      setName("");
      setDescription("");
      toast.success("Category added.");
      load();
    } catch (err) {
      toast.error(errorText(err, "Couldn't add that category."));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="flex flex-col gap-6">
      <Card className="p-4">
        <form
          className="grid gap-3 md:grid-cols-[1fr_1fr_auto] md:items-end"
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <TextField label="New category" placeholder="Tips, Promos, Behind the scenes…" required value={name} onChange={(e) => setName(e.target.value)} />
          <TextField
            label="Description"
            placeholder="What kind of posts belong here? (optional)"
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
          <Button type="submit" disabled={saving || !name.trim()} busy={saving}>
            Add
          </Button>
        </form>
      </Card>
      {list === null ? (
        <div className="grid gap-3 md:grid-cols-2" aria-busy="true" aria-label="Loading categories">
          {[0, 1, 2, 3].map((i) => (
            <div key={i} className="h-24 animate-pulse rounded-2xl bg-line/50" />
          ))}
        </div>
      ) : list.length === 0 ? (
        <EmptyState icon={<Tags size={28} aria-hidden />} title="No categories yet" text="Pillars keep your calendar balanced — add your first one above." />
      ) : (
        <div className="grid gap-3 md:grid-cols-2">
          {list.map((c, i) => (
            <CategoryCard key={c.id} workspaceId={workspaceId ?? 0} category={c} index={i} reload={load} />
          ))}
        </div>
      )}
    </div>
  );
}
