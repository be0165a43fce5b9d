// Short videos with FFmpeg's libraries: checking an uploaded video (only the MP4/MOV and WebM
// demuxers ever read it) and making the "Ken Burns" clip, a still picture slowly zoomed and panned,
// as H.264 in an MP4 whose index sits at the front (faststart) so it plays while it loads.
//
//   auto info = video::probe("/tmp/x", "video/mp4");         // nullopt: not a playable video
//   std::string why; video::ken_burns(pixels, 720, 1280, 5, "/tmp/out.mp4", why);
#pragma once

#include <optional>
#include <string>

#include "api/library/images.h"

namespace ztv::library::video {

struct Info {
  int width = 0, height = 0;
  double seconds = 0;
};

// Opens the container with the demuxer of `mime` alone and finds a video stream.
[[nodiscard]] std::optional<Info> probe(const std::string& path, const std::string& mime);

// Writes a `seconds`-long clip of `width` × `height` (even numbers) at 30 frames a second:
// H.264 in "mp4" (index first) or "mov", VP8 in "webm".
[[nodiscard]] bool ken_burns(const images::Pixels& picture, int width, int height, int seconds, const std::string& out_file,
                             std::string& why, const std::string& container = "mp4");

}  // namespace ztv::library::video
