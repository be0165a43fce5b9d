// Draggable title bar for the installed app's window-controls-overlay mode; hidden otherwise by CSS.
import { BrandMark } from "../components/BrandMark";

export function TitleStrip() {
  return (
    <div className="ztv-title-strip z-[80] items-center gap-2 bg-bg px-3 text-xs font-semibold text-fg" aria-hidden>
      <BrandMark size={16} />
      <span>Zentrova</span>
    </div>
  );
}
