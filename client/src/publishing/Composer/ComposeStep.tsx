// Step 2: the caption (shared or per network), tags, media by address and network options.
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { ChevronDown, Film, ImagePlus, X } from "lucide-react";
import { Button } from "../../components/Button";
import { cx } from "../../components/cx";
import { Input, Textarea } from "../../components/Input";
import { Select } from "../../components/Select";
import { toast } from "../../foundation/toast";
import {
  addMediaUrl,
  changeMedia,
  mediaRefusal,
  mediaTarget,
  resetNetworkHashtags,
  resetToShared,
  typeCaption,
  typeNetworkHashtags,
  withAddress,
  withoutImage,
  withoutVideo,
} from "./actions";
import {
  MAX_IMAGES,
  MEDIA_REQUIRED,
  NETWORK_OPTIONS,
  autoPostType,
  boxText,
  counterTarget,
  hasOwnCaption,
  netName,
  parseHashtags,
  postType,
  type PostType,
} from "./model";
import { NetBadge, useDismiss, type StepProps } from "./parts";
import { AdaptButton, AiToolStrip, PickList } from "./AiTools";
import { AiStudioDialog } from "./AiStudioDialog";
import { AttachFromDevice, EmojiPicker, GifPicker, HashtagSets, MediaButton, MediaPicker, Templates } from "./MediaTools";
import type { HashtagSet, Template } from "./api";
import type { ComposerBrand, ComposerState } from "./model";

const TYPE_LABELS: Record<PostType, string> = { feed: "Feed Post", story: "Story", reel: "Reel" };

function PostTypeChip({ s, patch }: StepProps) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useDismiss(open, box, () => setOpen(false));
  const type = postType(s);
  const choose = (p: Partial<typeof s>) => {
    patch(p);
    setOpen(false);
  };
  return (
    <div ref={box} className="relative">
      <button
        type="button"
        aria-expanded={open}
        aria-haspopup="menu"
        title="Detected from your media — click to change"
        onClick={() => setOpen((o) => !o)}
        className="inline-flex h-8 items-center gap-1.5 rounded-full border border-line bg-surface px-3 text-sm font-medium hover:bg-surface-2 cursor-pointer"
      >
        {TYPE_LABELS[type]}
        {!s.postTypeManual ? <span className="rounded bg-surface-2 px-1.5 text-[10px] uppercase text-muted">auto</span> : null}
        <ChevronDown size={14} aria-hidden className="text-muted" />
      </button>
      {open ? (
        <div role="menu" className="absolute left-0 z-40 mt-1 w-44 rounded-xl border border-line bg-surface p-1 shadow-xl">
          {(Object.keys(TYPE_LABELS) as PostType[]).map((t) => (
            <button
              key={t}
              type="button"
              role="menuitemradio"
              aria-checked={s.postTypeManual && s.postType === t}
              onClick={() => choose({ postType: t, postTypeManual: true })}
              className="flex w-full rounded-lg px-2.5 py-2 text-left text-sm hover:bg-surface-2 cursor-pointer"
            >
              {TYPE_LABELS[t]}
            </button>
          ))}
          {s.postTypeManual ? (
            <button
              type="button"
              role="menuitem"
              onClick={() => choose({ postTypeManual: false, postType: autoPostType(s) })}
              className="flex w-full rounded-lg px-2.5 py-2 text-left text-sm text-accent hover:bg-surface-2 cursor-pointer"
            >
              Back to auto
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

function ModeToggle({ s, patch }: StepProps) {
  const modes = [
    { key: "same" as const, label: "Same for all", line: "One caption and hashtag set goes to every network." },
    {
      key: "tailored" as const,
      label: "Tailored per network",
      line: "Each network gets its own caption + hashtags — you review them before publishing.",
    },
  ];
  return (
    <div role="radiogroup" aria-label="Caption mode" className="grid gap-2 sm:grid-cols-2">
      {modes.map((m) => (
        <button
          key={m.key}
          type="button"
          role="radio"
          aria-checked={s.mode === m.key}
          onClick={() => patch({ mode: m.key })}
          className={cx(
            "rounded-xl border px-3 py-2.5 text-left transition-colors cursor-pointer",
            s.mode === m.key ? "border-accent bg-accent-soft" : "border-line bg-surface hover:bg-surface-2",
          )}
        >
          <span className="block text-sm font-semibold">{m.label}</span>
          <span className="block text-xs text-muted">{m.line}</span>
        </button>
      ))}
    </div>
  );
}

function CaptionTabs({ s, patch, trailing }: StepProps & { trailing?: ReactNode }) {
  const keys = ["all", ...s.networks];
  const refs = useRef<Array<HTMLButtonElement | null>>([]);
  const onKey = (e: KeyboardEvent, i: number) => {
    const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
    if (!step && e.key !== "Home" && e.key !== "End") return;
    e.preventDefault();
    const next = e.key === "Home" ? 0 : e.key === "End" ? keys.length - 1 : (i + step + keys.length) % keys.length;
    patch({ tab: keys[next] });
    refs.current[next]?.focus();
  };
  return (
    <div role="tablist" aria-label="Caption" className="flex gap-1 overflow-x-auto border-b border-line">
      {keys.map((k, i) => {
        const selected = s.tab === k;
        const need = MEDIA_REQUIRED[k];
        const custom = k !== "all" && hasOwnCaption(s, k) && s.captions[k] !== s.caption;
        return (
          <button
            key={k}
            ref={(el) => {
              refs.current[i] = el;
            }}
            type="button"
            role="tab"
            aria-selected={selected}
            tabIndex={selected ? 0 : -1}
            title={k === "all" ? undefined : need ? `${netName(k)} (needs ${need.needs})` : netName(k)}
            onClick={() => patch({ tab: k, ...(k !== "all" ? { active: k } : {}) })}
            onKeyDown={(e) => onKey(e, i)}
            className={cx(
              "-mb-px inline-flex items-center gap-1.5 whitespace-nowrap border-b-2 px-3 py-2 text-sm font-medium cursor-pointer",
              selected ? "border-accent text-fg" : "border-transparent text-muted hover:text-fg",
            )}
          >
            {k === "all" ? "All" : <NetBadge network={k} size={10} title="" />}
            {k === "all" ? null : <span>{netName(k)}</span>}
            {custom ? <span title="Customised" aria-label="Customised" className="h-1.5 w-1.5 rounded-full bg-accent" /> : null}
          </button>
        );
      })}
      {trailing}
    </div>
  );
}

function Counter({ s }: { s: StepProps["s"] }) {
  const { network, limit } = counterTarget(s);
  const length = boxText(s).length;
  const left = limit - length;
  const fill = Math.min(100, (length / limit) * 100);
  const tip = network ? `${netName(network)} allows ${limit} characters` : undefined;
  return (
    <div className="flex items-center gap-2" title={tip}>
      {network ? <NetBadge network={network} size={9} title={tip} /> : null}
      <div className="h-1.5 w-24 overflow-hidden rounded-full bg-surface-2" aria-hidden>
        <div
          className={cx("h-full rounded-full", left < 0 ? "bg-danger" : fill > 90 ? "bg-warn" : "bg-accent")}
          style={{ width: `${fill}%` }}
        />
      </div>
      <span
        data-testid="caption-counter"
        aria-label={`${left} characters left`}
        className={cx("min-w-12 text-right text-xs tabular-nums", left < 0 ? "font-semibold text-danger" : "text-muted")}
      >
        {left.toLocaleString()}
      </span>
    </div>
  );
}

/** The per-network tag input keeps what is typed; the stored list is its parsed form. */
function NetworkHashtags({ s, patch, network }: StepProps & { network: string }) {
  const own = s.netHashtags[network];
  const [text, setText] = useState(own ? own.join(" ") : "");
  useEffect(() => {
    setText(s.netHashtags[network] ? s.netHashtags[network].join(" ") : "");
    // Only a change of network (or a reset) replaces what is typed.
  }, [network, !!own]);
  const id = useId();
  const shared = !own && s.hashtags.length > 0;
  return (
    <div className="space-y-1.5">
      <div className="flex items-center justify-between">
        <label htmlFor={id} className="text-sm font-medium">
          {netName(network)} hashtags
        </label>
        {own ? (
          <button type="button" onClick={() => patch(resetNetworkHashtags(s, network))} className="text-xs font-medium text-accent hover:underline cursor-pointer">
            Reset to the shared set
          </button>
        ) : shared ? (
          <span className="text-xs text-muted">using the shared set</span>
        ) : null}
      </div>
      <Input
        id={id}
        value={own ? text : shared ? s.hashtags.join(" ") : text}
        placeholder="marketing smallbiz — space separated, no # needed"
        onChange={(e) => {
          setText(e.target.value);
          patch(typeNetworkHashtags(s, network, e.target.value));
        }}
      />
    </div>
  );
}

function SharedHashtags({ s, patch }: StepProps) {
  const [text, setText] = useState("");
  const id = useId();
  const add = () => {
    const tags = parseHashtags(text).filter((t) => !s.hashtags.includes(t));
    if (tags.length) patch({ hashtags: [...s.hashtags, ...tags] });
    setText("");
  };
  return (
    <div className="space-y-2">
      <label htmlFor={id} className="text-sm font-medium">
        Hashtags
      </label>
      {s.hashtags.length ? (
        <ul className="flex flex-wrap gap-1.5" aria-label="Hashtags">
          {s.hashtags.map((t) => (
            <li key={t} className="inline-flex items-center gap-1 rounded-full bg-accent-soft py-0.5 pl-2.5 pr-1 text-sm text-accent">
              #{t}
              <button
                type="button"
                aria-label={`Remove #${t}`}
                onClick={() => patch({ hashtags: s.hashtags.filter((x) => x !== t) })}
                className="rounded-full p-0.5 hover:bg-accent/15 cursor-pointer"
              >
                <X size={13} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <Input
        id={id}
        value={text}
        placeholder="Add hashtags — press Enter"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === ",") {
            e.preventDefault();
            add();
          }
        }}
        onBlur={add}
      />
    </div>
  );
}

const REFUSALS = {
  invalid: "Enter a full web address starting with https://",
  full: `A post can carry up to ${MAX_IMAGES} images.`,
  mixed: "A post carries images or one video, not both — remove the other first.",
};

function MediaByAddress({ s, patch, focusKey }: StepProps & { focusKey: number }) {
  const [address, setAddress] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const id = useId();
  const altId = useId();
  const { network, media } = mediaTarget(s);
  useEffect(() => {
    if (focusKey) input.current?.focus();
  }, [focusKey]);
  const add = () => {
    const value = address.trim();
    if (!value) return;
    const why = mediaRefusal(media, value);
    if (why) {
      toast.error(REFUSALS[why]);
      return;
    }
    patch(changeMedia(s, (m) => withAddress(m, value)));
    setAddress("");
  };
  return (
    <div className="space-y-3 rounded-xl border border-line p-3">
      <div className="flex items-center justify-between gap-2">
        <label htmlFor={id} className="text-sm font-medium">
          Media{network ? ` for ${netName(network)}` : ""}
        </label>
        <span className="text-xs text-muted">
          {media.video ? "1 video" : `${media.images.length}/${MAX_IMAGES} images`}
        </span>
      </div>
      <div className="flex gap-2">
        <Input
          ref={input}
          id={id}
          type="url"
          value={address}
          placeholder="https://… image or video address"
          onChange={(e) => setAddress(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              add();
            }
          }}
        />
        <Button variant="secondary" icon={<ImagePlus size={16} aria-hidden />} onClick={add} disabled={!address.trim()}>
          Add
        </Button>
      </div>
      {media.images.length || media.video ? (
        <ul className="flex flex-wrap gap-2" aria-label="Attached media">
          {media.video ? (
            <li className="relative flex h-16 w-24 items-center justify-center gap-1 rounded-lg bg-surface-2 text-xs text-muted">
              <Film size={16} aria-hidden /> Video
              <button
                type="button"
                aria-label="Remove video"
                onClick={() => patch(changeMedia(s, withoutVideo))}
                className="absolute -right-1.5 -top-1.5 rounded-full bg-fg p-0.5 text-bg cursor-pointer"
              >
                <X size={12} aria-hidden />
              </button>
            </li>
          ) : null}
          {media.images.map((src, i) => (
            <li key={`${src}-${i}`} className="relative">
              <img src={src} alt={`Image ${i + 1}`} className="h-16 w-16 rounded-lg border border-line object-cover" />
              <button
                type="button"
                aria-label={`Remove image ${i + 1}`}
                onClick={() => patch(changeMedia(s, (m) => withoutImage(m, i)))}
                className="absolute -right-1.5 -top-1.5 rounded-full bg-fg p-0.5 text-bg cursor-pointer"
              >
                <X size={12} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {media.images.length || media.video ? (
        <div className="space-y-1">
          <label htmlFor={altId} className="text-xs font-medium text-muted">
            Alt text
          </label>
          <Input
            id={altId}
            value={media.alt}
            placeholder="Describe the media for people using screen readers"
            onChange={(e) => {
              const alt = e.target.value;
              patch(changeMedia(s, (m) => ({ ...m, alt })));
            }}
          />
        </div>
      ) : null}
    </div>
  );
}

function NetworkSettings({ s, patch, network }: StepProps & { network: string }) {
  const fields = NETWORK_OPTIONS[network];
  const base = useId();
  if (!fields) return null;
  const opts = s.options[network] ?? {};
  const set = (key: string, value: string) => patch({ options: { ...s.options, [network]: { ...opts, [key]: value } } });
  return (
    <fieldset className="space-y-3 rounded-xl border border-line p-3">
      <legend className="px-1 text-sm font-semibold">{netName(network)} settings</legend>
      {fields
        .filter((f) => !f.shown || f.shown(opts))
        .map((f) => {
          const id = `${base}-${f.key}`;
          const value = opts[f.key] ?? f.fallback;
          return (
            <div key={f.key} className="space-y-1">
              <label htmlFor={id} className="text-sm font-medium">
                {f.label}
              </label>
              {f.kind === "select" ? (
                <Select
                  id={id}
                  value={value}
                  options={(f.choices ?? []).map((c) => ({ value: c.value, label: c.label }))}
                  onChange={(e) => set(f.key, e.target.value)}
                />
              ) : (
                <Input id={id} type="url" value={value} placeholder={f.placeholder} onChange={(e) => set(f.key, e.target.value)} />
              )}
              <p className="text-xs text-muted">{f.hint}</p>
            </div>
          );
        })}
    </fieldset>
  );
}

interface ComposeProps extends StepProps {
  canNext: boolean;
  focusMedia: number;
  workspaceId: number;
  lead: ComposerBrand | null;
  latest: () => ComposerState;
  templates: Template[];
  setTemplates: (t: Template[]) => void;
  hashtagSets: HashtagSet[];
  onStartFresh: () => void;
  onBack: () => void;
  onNext: () => void;
}

export function ComposeStep(props: ComposeProps) {
  const { s, patch, canNext, focusMedia, onStartFresh, onBack, onNext, workspaceId, lead, latest } = props;
  const boxId = useId();
  const onTab = s.tab !== "all";
  const box = useRef<HTMLTextAreaElement>(null);
  const [picker, setPicker] = useState(false);
  const [studio, setStudio] = useState(false);
  // "Add media" from the publish step opens the picker here.
  useEffect(() => {
    if (focusMedia) setPicker(true);
  }, [focusMedia]);
  return (
    <div className="space-y-5">
      <div className="flex flex-wrap items-center gap-3">
        <PostTypeChip s={s} patch={patch} />
        <h3 className="text-sm font-semibold">Write your post — or let AI create it</h3>
        <Button variant="ghost" size="sm" className="ml-auto" onClick={onStartFresh}>
          Start fresh
        </Button>
      </div>

      {s.networks.length >= 2 ? <ModeToggle s={s} patch={patch} /> : null}

      <AiToolStrip s={s} patch={patch} workspaceId={workspaceId} lead={lead} latest={latest} onStudio={() => setStudio(true)} />
      <PickList s={s} patch={patch} />

      <div className="space-y-2">
        {s.networks.length >= 1 ? <CaptionTabs s={s} patch={patch} trailing={<AdaptButton s={s} patch={patch} />} /> : null}
        <div className="flex items-center justify-between gap-2">
          <label htmlFor={boxId} className={onTab ? "text-sm text-muted" : "sr-only"}>
            {onTab ? `Editing ${netName(s.tab)} only.` : "Caption"}
          </label>
          {onTab && hasOwnCaption(s, s.tab) ? (
            <button type="button" onClick={() => patch(resetToShared(s, s.tab))} className="text-xs font-medium text-accent hover:underline cursor-pointer">
              Reset to shared
            </button>
          ) : null}
          <div className="ml-auto">
            <Counter s={s} />
          </div>
        </div>
        <Textarea
          ref={box}
          id={boxId}
          rows={7}
          value={boxText(s)}
          placeholder={onTab ? `Caption for ${netName(s.tab)}…` : "Write your post, or let AI create it…"}
          onChange={(e) => patch(typeCaption(s, e.target.value))}
        />
      </div>

      {s.mode === "tailored" && onTab ? <NetworkHashtags s={s} patch={patch} network={s.tab} /> : <SharedHashtags s={s} patch={patch} />}

      <div className="flex flex-wrap items-center gap-2">
        <EmojiPicker s={s} patch={patch} box={box} latest={latest} />
        <GifPicker patch={patch} latest={latest} />
        <MediaButton onClick={() => setPicker(true)} />
        <AttachFromDevice patch={patch} workspaceId={workspaceId} brandId={lead?.id ?? null} latest={latest} />
      </div>

      <MediaByAddress s={s} patch={patch} focusKey={0} />

      <Templates s={s} patch={patch} workspaceId={workspaceId} templates={props.templates} setTemplates={props.setTemplates} />
      <HashtagSets s={s} patch={patch} sets={props.hashtagSets} />

      <MediaPicker open={picker} onClose={() => setPicker(false)} s={s} patch={patch} workspaceId={workspaceId} latest={latest} />
      <AiStudioDialog
        open={studio}
        onClose={() => setStudio(false)}
        workspaceId={workspaceId}
        brandId={lead?.id ?? null}
        onAdd={(url) => patch(changeMedia(latest(), (m) => addMediaUrl(m, url)))}
      />

      {onTab ? <NetworkSettings s={s} patch={patch} network={s.tab} /> : null}

      <div className="flex justify-between">
        <Button variant="secondary" onClick={onBack}>
          Back
        </Button>
        <Button onClick={onNext} disabled={!canNext}>
          Next: Publish →
        </Button>
      </div>
    </div>
  );
}
