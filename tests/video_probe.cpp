// Reading a written video back with libav* and ffprobe.
#include "video_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zenam::test {
namespace {

// Reads a video file back in two independent ways so that tests can compare them. ProbeVideo
// decodes the best video stream through libav, collecting stream facts, a frame count and
// timestamps, and hands each frame as RGB to an optional callback. Ffprobe asks the command-line
// tool and returns its key=value lines. The deleters let ProbeVideo return early without leaking
// libav objects.
struct InputClose {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

RgbFrame ToRgb(const AVFrame* frame) {
  RgbFrame out;
  out.width = frame->width;
  out.height = frame->height;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  SwsContext* sws =
      sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                     frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                     nullptr, nullptr);
  // Only frames marked BT.709 use that matrix; unmarked ones count as BT.601. The wrong matrix
  // would shift the colours.
  const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  const int* matrix = sws_getCoefficients(space);
  // The source is full range only if marked so, and the RGB output always is. Brightness is 0;
  // contrast and saturation are 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(sws, matrix, frame->color_range == AVCOL_RANGE_JPEG, matrix, 1, 0,
                           1 << 16, 1 << 16);
  uint8_t* planes[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
  int strides[4] = {out.width * 3, 0, 0, 0};
  sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(sws);
  return out;
}

}  // namespace

// If any step up to opening the decoder fails, the facts come back with `opened` not set here.
VideoFacts ProbeVideo(const std::string& path, const std::function<void(const RgbFrame&)>& each) {
  VideoFacts facts;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return facts;
  std::unique_ptr<AVFormatContext, InputClose> input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return facts;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return facts;
  const AVStream* stream = input->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return facts;
  std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return facts;

  facts.opened = true;
  facts.codec = avcodec_get_name(stream->codecpar->codec_id);
  facts.width = stream->codecpar->width;
  facts.height = stream->codecpar->height;
  if (stream->duration != AV_NOPTS_VALUE) {
    // Ticks times seconds per tick: 45000 ticks of 1/90000 s make 500 ms.
    facts.durationMs = stream->duration * av_q2d(stream->time_base) * 1000.0;
  }

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  // A packet may yield no frame or several, so this takes frames until the decoder has none ready.
  const auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      ++facts.frames;
      const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
      const int64_t pts = frame->best_effort_timestamp;
      // Counted from the stream's start: with a time base of 1/90000, a start of 3000 and a
      // timestamp of 6000 give 33 ms.
      const int64_t ms = av_rescale_q(pts - start, stream->time_base, AVRational{1, 1000});
      facts.ptsMs.push_back(ms);
      if (each) {
        RgbFrame rgb = ToRgb(frame.get());
        rgb.ptsMs = ms;
        each(rgb);
      }
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    drain();
  }
  // A null packet tells the decoder that the input has ended. Without it, frames held back for
  // reordering would be missing from the count.
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return facts;
}

std::map<std::string, std::string> Ffprobe(const std::string& path) {
  std::map<std::string, std::string> facts;
  // Without the tool the map is empty, which a caller can tell from a real answer.
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) return facts;
  // The -count_frames option makes ffprobe decode the stream, so nb_read_frames is a true count
  // and not a header value.
  const std::string command =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
      path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return facts;
  char line[256];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t equals = text.find('=');
    // Split at the first equals sign: "width=640" stores "640" under "width".
    if (equals != std::string::npos) facts[text.substr(0, equals)] = text.substr(equals + 1);
  }
  pclose(pipe);
  return facts;
}

}  // namespace zenam::test
