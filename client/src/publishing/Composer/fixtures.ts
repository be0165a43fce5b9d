// Records for the composer's tests.
import type { PostVariant } from "./model";

/** A network version with every field filled, empty unless given. */
export const variant = (over: Partial<PostVariant>): PostVariant => ({
  platform: "x",
  post_type: "feed",
  caption: "",
  hashtags: [],
  first_comment: "",
  location: "",
  images: [],
  image_url: "",
  video_url: "",
  alt_text: "",
  options: {},
  ...over,
});
