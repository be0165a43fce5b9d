// The Brands section: the workspace's brands, adding one from its website, and each brand's page.
import { useCallback, useEffect, useRef, useState } from "react";
import { EmptyState } from "../components/EmptyState";
import { LoadError, Loader } from "../components/Loader";
import { invalidateBrandsAndAccounts } from "../foundation/shell/cachedGet";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { workspaceCanManage } from "../engagement/ConnectAccounts/api";
import { listBrands, reorderBrands, toggleFavorite, type Brand } from "./Brands/api";
import { AddBrandDialog } from "./Brands/AddBrandDialog";
import { BrandList } from "./Brands/BrandList";
import { BrandPage } from "./Brands/BrandPage";
import { isCrawling } from "./Brands/logic";
import { useVisiblePolling } from "./Brands/parts";

export interface BrandsProps {
  workspaceId: number | null;
  /** Poll intervals; tests shorten them. */
  listPollMs?: number;
  pagePollMs?: number;
}

export function Brands({ workspaceId, listPollMs = 2500, pagePollMs = 1500 }: BrandsProps) {
  const [brands, setBrands] = useState<Brand[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [manage, setManage] = useState(false);
  const [openId, setOpenId] = useState<number | null>(null);
  const [adding, setAdding] = useState(false);
  const latest = useRef(0);

  const load = useCallback(async (): Promise<boolean> => {
    if (!workspaceId) return false;
    const ticket = ++latest.current;
    const list = await listBrands(workspaceId);
    if (ticket === latest.current) {
      setBrands(list);
      setFailed(false);
    }
    return list.some((b) => isCrawling(b.status));
  }, [workspaceId]);

  const firstLoad = useCallback(() => {
    setFailed(false);
    load().catch(() => setFailed(true));
  }, [load]);

  useEffect(() => {
    if (!workspaceId) return;
    setBrands(null);
    setOpenId(null);
    firstLoad();
    let alive = true;
    void workspaceCanManage(workspaceId).then((m) => alive && setManage(m));
    return () => {
      alive = false;
    };
  }, [workspaceId, firstLoad]);

  const busy = (brands ?? []).some((b) => isCrawling(b.status));
  useVisiblePolling(load, listPollMs, busy && openId === null);

  // A crawl that ends names the brand and finds its icon; brand pickers elsewhere read afresh.
  const wasBusy = useRef(false);
  useEffect(() => {
    if (wasBusy.current && !busy && workspaceId) invalidateBrandsAndAccounts(workspaceId);
    wasBusy.current = busy;
  }, [busy, workspaceId]);

  const reloadQuietly = useCallback(() => void load().catch(() => undefined), [load]);

  if (!workspaceId) return <EmptyState title="No workspace" text="Choose a workspace to see its brands." />;

  const favourite = async (brand: Brand) => {
    const was = !!brand.is_favorite;
    const flip = (value: boolean) => setBrands((list) => list?.map((b) => (b.id === brand.id ? { ...b, is_favorite: value } : b)) ?? list);
    flip(!was);
    try {
      await toggleFavorite(workspaceId, brand.id);
      if (was) toast.info(`${brand.name} removed from favourites`);
      else toast.success(`${brand.name} added to favourites ⭐`);
    } catch {
      flip(was);
      toast.error("Couldn't update favourite — try again.");
    }
  };

  const reorder = (next: Brand[]) => {
    setBrands(next);
    reorderBrands(
      workspaceId,
      next.map((b) => b.id),
    ).catch(() => undefined);
  };

  const created = (id: number) => {
    setAdding(false);
    reloadQuietly();
    setOpenId(id);
  };

  let content;
  if (openId !== null) {
    content = (
      <BrandPage
        key={openId}
        workspaceId={workspaceId}
        brandId={openId}
        onBack={() => setOpenId(null)}
        onListStale={reloadQuietly}
        pollMs={pagePollMs}
      />
    );
  } else if (brands === null) {
    content = failed ? <LoadError onRetry={firstLoad} /> : <Loader label="Loading brands…" />;
  } else {
    content = (
      <BrandList
        brands={brands}
        canManage={manage}
        onOpen={setOpenId}
        onAdd={() => setAdding(true)}
        onFavorite={(b) => void favourite(b)}
        onReorder={reorder}
      />
    );
  }

  return (
    <>
      {content}
      <AddBrandDialog workspaceId={workspaceId} open={adding} onClose={() => setAdding(false)} onCreated={created} />
    </>
  );
}

export default function BrandsSection(props: SectionProps) {
  return <Brands workspaceId={props.workspaceId} />;
}
