// The posts list's toolbar: brand filter, count, bulk import, search and filters, CSV tools.
import { useRef, useState } from "react";
import { Download, FileDown, FileUp, Upload } from "lucide-react";
import { Button } from "../../components/Button";
import { Select } from "../../components/Select";
import { networkLabel } from "../../engagement/PlatformIcon";
import { errorText, saveDownload } from "../../foundation/api";
import { BrandPicker } from "../../foundation/shell/BrandPicker";
import { toast } from "../../foundation/toast";
import { exportCsv, importCsv, type Category } from "../posts/api";
import { POSTS_TEMPLATE } from "../posts/csv";
import { filtersSet, STATUS_LABELS, type Filters } from "../posts/model";
import { SearchInput } from "../../components/SearchInput";

export function CountLine({ shown, loaded }: { shown: number; loaded: number }) {
  const noun = shown === 1 && shown === loaded ? "post" : "posts";
  return (
    <span className="text-sm text-muted" aria-live="polite">
      {shown === loaded ? `${shown} ${noun}` : `${shown} of ${loaded} posts`}
    </span>
  );
}

export function BrandBar({
  workspaceId,
  brandId,
  onBrand,
  shown,
  loaded,
  onBulkImport,
}: {
  workspaceId: number | null;
  brandId: number | null;
  onBrand: (id: number | null) => void;
  shown: number;
  loaded: number;
  onBulkImport?: () => void;
}) {
  return (
    <div className="flex flex-wrap items-center gap-3">
      <BrandPicker workspaceId={workspaceId} value={brandId} onChange={onBrand} />
      <CountLine shown={shown} loaded={loaded} />
      {onBulkImport ? (
        <Button size="sm" variant="secondary" className="ml-auto" icon={<Upload size={15} aria-hidden />} onClick={onBulkImport}>
          Bulk import (CSV)
        </Button>
      ) : null}
    </div>
  );
}

const DATES = [
  { value: "", label: "Any time" },
  { value: "today", label: "Today" },
  { value: "7", label: "Last 7 days" },
  { value: "30", label: "Last 30 days" },
];

export function FilterBar({
  filters,
  onFilters,
  newestFirst,
  onSort,
  statuses,
  networks,
  categories,
}: {
  filters: Filters;
  onFilters: (f: Filters) => void;
  newestFirst: boolean;
  onSort: (newest: boolean) => void;
  statuses: string[];
  networks: string[];
  categories: Category[];
}) {
  const set = (p: Partial<Filters>) => onFilters({ ...filters, ...p });
  return (
    <div className="flex flex-wrap items-center gap-2">
      <SearchInput
        label="Search posts"
        placeholder="Search title, caption or #hashtag…"
        value={filters.search}
        onValueChange={(search) => set({ search })}
        boxClassName="min-w-56 flex-1"
      />
      {statuses.length > 1 ? (
        <Select
          aria-label="Status"
          value={filters.status}
          onChange={(e) => set({ status: e.target.value })}
          options={[{ value: "", label: "All statuses" }, ...statuses.map((s) => ({ value: s, label: STATUS_LABELS[s] ?? s }))]}
        />
      ) : null}
      {networks.length > 1 ? (
        <Select
          aria-label="Platform"
          value={filters.platform}
          onChange={(e) => set({ platform: e.target.value })}
          options={[{ value: "", label: "All platforms" }, ...networks.map((n) => ({ value: n, label: networkLabel(n) }))]}
        />
      ) : null}
      {categories.length ? (
        <Select
          aria-label="Category"
          value={filters.category}
          onChange={(e) => set({ category: e.target.value })}
          options={[{ value: "", label: "All categories" }, ...categories.map((c) => ({ value: String(c.id), label: c.name }))]}
        />
      ) : null}
      <Select aria-label="Date" value={filters.date} onChange={(e) => set({ date: e.target.value as Filters["date"] })} options={DATES} />
      <Select
        aria-label="Sort"
        value={newestFirst ? "new" : "old"}
        onChange={(e) => onSort(e.target.value === "new")}
        options={[
          { value: "new", label: "Newest first" },
          { value: "old", label: "Oldest first" },
        ]}
      />
      {filtersSet(filters) ? (
        <Button size="sm" variant="ghost" onClick={() => onFilters({ search: "", status: "", platform: "", category: "", date: "" })}>
          Clear
        </Button>
      ) : null}
    </div>
  );
}

/** Import, export and template of the service's CSV format. */
export function CsvTools({
  workspaceId,
  brandId,
  onImported,
  canImport,
}: {
  workspaceId: number;
  brandId: number | null;
  onImported: () => void;
  canImport: boolean;
}) {
  const file = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState<"" | "import" | "export">("");

  const onFile = async (f: File | undefined) => {
    if (!f) return;
    setBusy("import");
    try {
      const answer = await importCsv(workspaceId, await f.text(), brandId);
      if (answer.created > 0) {
        const skipped = answer.error_count ? ` ${answer.error_count} row(s) skipped.` : "";
        toast.success(`Imported ${answer.created} ${answer.created === 1 ? "post" : "posts"} as drafts.${skipped}`);
        onImported();
      } else {
        toast.error(answer.errors[0] || "Nothing imported — check your CSV columns.");
      }
    } catch (err) {
      toast.error(errorText(err, "Import failed."));
    } finally {
      setBusy("");
      if (file.current) file.current.value = "";
    }
  };

  const onExport = async () => {
    setBusy("export");
    try {
      saveDownload(await exportCsv(workspaceId, brandId), "posts-export.csv", "text/csv");
    } catch {
      toast.error("Couldn't export.");
    } finally {
      setBusy("");
    }
  };

  return (
    <div className="flex items-center gap-1.5">
      <input
        ref={file}
        type="file"
        accept=".csv,text/csv"
        className="hidden"
        aria-label="CSV file to import"
        onChange={(e) => void onFile(e.target.files?.[0])}
      />
      <Button size="sm" variant="secondary" title="Bulk-create posts from a CSV file" busy={busy === "import"} disabled={!canImport} icon={<FileUp size={15} aria-hidden />} onClick={() => file.current?.click()}>
        Import
      </Button>
      <Button size="sm" variant="secondary" title="Download these posts as a CSV" busy={busy === "export"} icon={<FileDown size={15} aria-hidden />} onClick={() => void onExport()}>
        Export
      </Button>
      <Button
        size="sm"
        variant="secondary"
        title="Download a blank CSV template"
        icon={<Download size={15} aria-hidden />}
        onClick={() => saveDownload(new Blob([POSTS_TEMPLATE], { type: "text/csv" }), "posts-template.csv")}
      >
        Template
      </Button>
    </div>
  );
}
