/*
 * Checks uploaded videos and renders a still picture into a slowly zooming and panning clip, using
 * FFmpeg's libraries. probe opens the file with the single demuxer chosen from the MIME type,
 * reads the stream information, and reports the best video stream's size and the container's
 * duration. ken_burns sets up the muxer, then the encoder, then the output file, in that order,
 * recording each in an Encoder whose destructor frees whatever was allocated. For each frame it
 * scales a shrinking, drifting crop of the RGB picture into a YUV 4:2:0 frame and hands it to
 * drain. drain encodes the frame and writes the resulting packets; a last call with no frame
 * flushes the encoder before the trailer is written.
 */
#include "api/library/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace ztv::library::video {
namespace {

// This deleter makes the unique_ptr close the input context on every return once opening has
// succeeded.
struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

// Everything the encoder holds, released in one place whatever step failed.
struct Encoder {
  AVFormatContext* out = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  // This flag is set only after avio_open succeeds, so the destructor closes the output file only
  // when one was actually opened.
  bool opened = false;
  ~Encoder() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (out) {
      if (opened) avio_closep(&out->pb);
      avformat_free_context(out);
    }
  }
};

// A null frame puts the encoder into draining mode. The loop then pulls packets until the encoder
// wants more input (EAGAIN) or is empty (EOF); any other negative code fails the call. Timestamps
// are rescaled because avformat_write_header may change the stream's time base away from the
// codec's 1/30.
bool drain(Encoder& e, AVStream* stream, bool flush) {
  if (avcodec_send_frame(e.codec, flush ? nullptr : e.frame) < 0) return false;
  for (;;) {
    int rc = avcodec_receive_packet(e.codec, e.packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    av_packet_rescale_ts(e.packet, e.codec->time_base, stream->time_base);
    e.packet->stream_index = stream->index;
    if (av_interleaved_write_frame(e.out, e.packet) < 0) return false;
  }
}

}  // namespace

std::optional<Info> probe(const std::string& path, const std::string& mime) {
  // Only the container family named by the MIME type is tried. Any MIME type other than video/webm
  // gets the MP4/MOV demuxer.
  const char* name = mime == "video/webm" ? "matroska,webm" : "mov,mp4,m4a,3gp,3g2,mj2";
  const AVInputFormat* format = av_find_input_format(name);
  if (!format) return std::nullopt;
  AVFormatContext* raw = nullptr;
  // avformat_open_input frees the context itself when it fails, so raw is wrapped only after it
  // succeeds.
  if (avformat_open_input(&raw, path.c_str(), format, nullptr) != 0) return std::nullopt;
  std::unique_ptr<AVFormatContext, InputCloser> ctx(raw);
  if (avformat_find_stream_info(ctx.get(), nullptr) < 0) return std::nullopt;
  int index = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return std::nullopt;
  const auto* par = ctx->streams[index]->codecpar;
  // Duration is given in AV_TIME_BASE units (microseconds), so 5,500,000 becomes 5.5 seconds. An
  // unknown or non-positive duration becomes 0.
  Info info{par->width, par->height, ctx->duration > 0 ? double(ctx->duration) / AV_TIME_BASE : 0};
  if (info.width <= 0 || info.height <= 0) return std::nullopt;
  return info;
}

bool ken_burns(const images::Pixels& pic, int width, int height, int seconds, const std::string& out_mp4,
               std::string& why, const std::string& container) {
  constexpr int kFps = 30;
  Encoder e;
  // The muxer is chosen by the container's short name, for example "mp4", "mov" or "webm".
  if (avformat_alloc_output_context2(&e.out, nullptr, container.c_str(), out_mp4.c_str()) < 0 || !e.out) {
    why = "no muxer for " + container;
    return false;
  }
  const bool webm = container == "webm";
  // Named library encoders are preferred. If one is missing, any encoder registered for the codec
  // id is used instead.
  const AVCodec* codec = webm ? avcodec_find_encoder_by_name("libvpx") : avcodec_find_encoder_by_name("libx264");
  if (!codec) codec = avcodec_find_encoder(webm ? AV_CODEC_ID_VP8 : AV_CODEC_ID_H264);
  if (!codec) {
    why = "no H.264 encoder";
    return false;
  }
  AVStream* stream = avformat_new_stream(e.out, nullptr);
  e.codec = avcodec_alloc_context3(codec);
  if (!stream || !e.codec) {
    why = "out of memory";
    return false;
  }
  e.codec->width = width;
  e.codec->height = height;
  e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  e.codec->time_base = AVRational{1, kFps};
  e.codec->framerate = AVRational{kFps, 1};
  // With this setting there is a keyframe every 60 frames, which is every 2 seconds at 30 fps.
  e.codec->gop_size = kFps * 2;
  e.codec->thread_count = 1;
  // The flag must be set before avcodec_open2, so that the encoder puts its headers in extradata
  // for containers that want them there.
  if (e.out->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* copts = nullptr;
  if (webm) {
    av_dict_set(&copts, "deadline", "realtime", 0);
    av_dict_set(&copts, "cpu-used", "8", 0);
    e.codec->bit_rate = 1'000'000;
  } else {
    av_dict_set(&copts, "preset", "veryfast", 0);
    av_dict_set(&copts, "crf", "23", 0);
  }
  // avcodec_open2 removes the options it consumes from copts. The remaining entries are freed
  // right after.
  const int opened = avcodec_open2(e.codec, codec, &copts);
  av_dict_free(&copts);
  if (opened < 0) {
    why = "the encoder did not start";
    return false;
  }
  // The stream parameters are copied after the encoder opens, so they include the extradata it
  // produced.
  avcodec_parameters_from_context(stream->codecpar, e.codec);
  stream->time_base = e.codec->time_base;
  if (avio_open(&e.out->pb, out_mp4.c_str(), AVIO_FLAG_WRITE) < 0) {
    why = "cannot write the video file";
    return false;
  }
  e.opened = true;
  AVDictionary* mopts = nullptr;
  // With faststart, the MP4 muxer moves the index to the front of the file when the trailer is
  // written.
  if (container == "mp4") av_dict_set(&mopts, "movflags", "faststart", 0);
  const int header = avformat_write_header(e.out, &mopts);
  av_dict_free(&mopts);
  if (header < 0) {
    why = "cannot write the video header";
    return false;
  }
  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  if (!e.frame || !e.packet) return false;
  e.frame->format = AV_PIX_FMT_YUV420P;
  e.frame->width = width;
  e.frame->height = height;
  // With align 0, FFmpeg picks the alignment when it allocates the three YUV 4:2:0 planes for the
  // frame's size.
  if (av_frame_get_buffer(e.frame, 0) < 0) return false;

  // The window with the output's aspect that covers the picture; it shrinks by 15% over the
  // clip (zoom in) while its centre drifts from left-of-centre to right-of-centre.
  const double aspect = double(width) / height;
  // The crop window is the largest one with the output's aspect that fits the picture. For a
  // 1000×1000 picture and a 720×1280 output (aspect 0.5625), base_w 1000 would need base_h 1777.8,
  // which is too tall, so base_h becomes 1000 and base_w 562.5.
  double base_w = pic.width, base_h = base_w / aspect;
  if (base_h > pic.height) {
    base_h = pic.height;
    base_w = base_h * aspect;
  }
  // Five seconds gives 150 frames. Zero or a negative number still gives a single frame.
  const int frames = std::max(1, seconds * kFps);
  for (int i = 0; i < frames; ++i) {
    // t runs from 0 to 1. ease is smoothstep: it is 0 at the start, 1 at the end and 0.5 at t =
    // 0.5, with zero slope at both ends, so the motion starts and stops gently.
    const double t = frames == 1 ? 0 : double(i) / (frames - 1);
    const double ease = t * t * (3 - 2 * t);
    const double scale = 1.0 - 0.15 * ease;
    // Continuing the example, the last frame has scale 0.85, which gives a crop of 478×850. A
    // floor of 2 keeps every crop non-empty.
    const int cw = std::max(2, int(base_w * scale)), ch = std::max(2, int(base_h * scale));
    const double slack_x = pic.width - cw, slack_y = pic.height - ch;
    // The crop's left edge moves from 30% to 70% of the horizontal slack. In the example the slack
    // is 522 at the end, so x ends at 365. y stays centred, and the clamps keep the crop inside
    // the picture.
    const int x = std::clamp(int(slack_x * (0.3 + 0.4 * ease)), 0, std::max(0, pic.width - cw));
    const int y = std::clamp(int(slack_y * 0.5), 0, std::max(0, pic.height - ch));
    // The cached context is reused while the crop size stays the same and rebuilt when cw or ch
    // changes. The output size and format never change.
    e.sws = sws_getCachedContext(e.sws, cw, ch, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                 nullptr, nullptr, nullptr);
    // The encoder may still hold the previous frame's buffers. av_frame_make_writable gives the
    // frame buffers of its own before they are overwritten.
    if (!e.sws || av_frame_make_writable(e.frame) < 0) return false;
    // src points at the crop's top-left pixel in the packed RGB data. The stride is a full picture
    // row of width × 3 bytes, so the scaler reads only the crop's columns across ch rows.
    const auto* src = reinterpret_cast<const uint8_t*>(pic.rgb.data()) + (size_t(y) * pic.width + x) * 3;
    const uint8_t* planes[1] = {src};
    const int strides[1] = {pic.width * 3};
    sws_scale(e.sws, planes, strides, 0, ch, e.frame->data, e.frame->linesize);
    // pts counts frames in the codec's 1/30 time base.
    e.frame->pts = i;
    if (!drain(e, stream, false)) {
      why = "encoding failed";
      return false;
    }
  }
  // The flushing drain writes the encoder's remaining packets before the trailer. For MP4, the
  // faststart move also happens during the trailer.
  if (!drain(e, stream, true) || av_write_trailer(e.out) < 0) {
    why = "finishing the video failed";
    return false;
  }
  return true;
}

}  // namespace ztv::library::video
