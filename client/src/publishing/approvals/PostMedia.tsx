// A post version's video (with controls), or its picture with "+{n} more" for further images.
import type { ReviewVariant } from "./api";
import { shownImage } from "./logic";

export function PostMedia({ variant, maxHeight = "max-h-72" }: { variant?: ReviewVariant; maxHeight?: string }) {
  if (!variant) return null;
  if (variant.video_url) return <video src={variant.video_url} controls className={`${maxHeight} rounded-lg`} />;
  const image = shownImage(variant);
  if (!image.url) return null;
  return (
    <div className="relative w-fit">
      <img src={image.url} alt="" className={`${maxHeight} rounded-lg`} />
      {image.more ? <span className="absolute right-2 bottom-2 rounded bg-black/60 px-2 text-xs text-white">+{image.more} more</span> : null}
    </div>
  );
}
