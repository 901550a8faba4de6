// The video writer: a short queue of copied frames, one encoder thread.
#include "video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <sched.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/thread_annotations.h"
#include "rgb_to_yuv.h"

namespace zenam {
namespace {

using zecam::Mutex;
using zecam::MutexLock;

// Frames copied and waiting for the encoder thread.  Big frames are large
// (73 MB at 6064 x 4040), so the queue holds only a few; the encoder keeps
// its own pipeline of frames besides.
constexpr size_t kQueueSlots = 3;

// The x264 speed preset.  A recording must keep up with the camera, or
// the caller waits on a full queue; from about 4 megapixels on only the
// fastest preset does, and below that the next one still does, with the
// deblocking filter and arithmetic coding for a better picture at the same
// bit rate.
const char* PresetFor(int width, int height) {
  return int64_t{width} * height >= 4000000 ? "ultrafast" : "superfast";
}

// The encoder's lookahead weighs every frame for the rate control, on one
// thread of its own unless told otherwise: at 6064 x 4040 about 40 ms a
// frame, a stage nothing else overlaps.  Split over half the processors
// the writer may run on, it keeps pace with the frame threads.
std::string LookaheadParams() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors =
      sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  return "lookahead-threads=" + std::to_string(std::max(1, processors / 2));
}

// Duration of a frame with no neighbour to measure it by.
int64_t NominalFrameMs(int fps) { return fps > 0 ? (1000 + fps / 2) / fps : 40; }

bool HasMp4Suffix(const std::string& path) {
  constexpr size_t kLen = 4;
  return path.size() > kLen && strcasecmp(path.c_str() + path.size() - kLen, ".mp4") == 0;
}

bool SizeFits(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxVideoSide || height > kMaxVideoSide) return false;
  const int64_t macroblocks = int64_t{(width + 15) / 16} * ((height + 15) / 16);
  return macroblocks <= kMaxVideoMacroblocks;
}

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// One queued frame: its picture, converted to YUV when it was written,
// and its presentation time.  The picture's buffers are the encoder's to
// reference while it takes the picture in.
struct Slot {
  std::unique_ptr<AVFrame, FrameFree> picture;
  int64_t pts = 0;
};

void QuietLibav() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

}  // namespace

struct VideoWriter::Impl {
  VideoFormat format;
  std::string path;
  size_t rowBytes = 0;

  AVFormatContext* mux = nullptr;
  AVStream* stream = nullptr;
  std::unique_ptr<AVCodecContext, CodecContextFree> encoder;
  std::unique_ptr<AVPacket, PacketFree> packet;

  // Each slot belongs to whoever holds its index: the caller from taking it
  // off `vacant` to putting it on `filled`, the encoder thread from taking it
  // off `filled` to giving it back.
  std::vector<Slot> slots;

  Mutex lock;
  std::condition_variable_any changed;
  std::deque<size_t> filled ZECAM_GUARDED_BY(lock);  // in time order
  std::vector<size_t> vacant ZECAM_GUARDED_BY(lock);
  bool failed ZECAM_GUARDED_BY(lock) = false;
  bool haveFirst ZECAM_GUARDED_BY(lock) = false;  // the times of the frames written
  uint32_t lastMs ZECAM_GUARDED_BY(lock) = 0;
  int64_t lastPts ZECAM_GUARDED_BY(lock) = 0;
  bool closed ZECAM_GUARDED_BY(lock) = false;    // Close was called
  bool finished ZECAM_GUARDED_BY(lock) = false;  // the encoder thread has ended
  bool complete ZECAM_GUARDED_BY(lock) = false;  // ... with the file complete
  std::thread worker;

  // The encoder thread's own: times of frames whose packets are still due,
  // and the step between the last two frames sent.
  std::deque<int64_t> pendingPts;
  bool sentAny = false;
  int64_t lastSentPts = 0;
  int64_t lastInterval = 0;

  ~Impl() {
    if (mux) {
      if (mux->pb) avio_closep(&mux->pb);
      avformat_free_context(mux);
    }
  }

  bool Setup();
  void Run();
  bool Encode(const Slot& slot);
  bool SendToEncoder(const AVFrame* frame);
  bool Finish();
};

bool VideoWriter::Impl::Setup() {
  if (avformat_alloc_output_context2(&mux, nullptr, "mp4", path.c_str()) < 0 || !mux) return false;

  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!codec) return false;
  encoder.reset(avcodec_alloc_context3(codec));
  if (!encoder) return false;

  const bool even = format.width % 2 == 0 && format.height % 2 == 0;
  const AVPixelFormat yuv = even ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
  AVCodecContext* c = encoder.get();
  c->width = format.width;
  c->height = format.height;
  c->pix_fmt = yuv;
  c->time_base = AVRational{1, 1000};
  c->framerate = AVRational{format.fps > 0 ? format.fps : 25, 1};
  c->max_b_frames = 0;  // packets in presentation order: each duration is known
  if (format.keyInterval > 0) c->gop_size = format.keyInterval;
  if (format.bitRate > 0) c->bit_rate = format.bitRate;
  c->thread_count = 0;
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_IEC61966_2_1;
  if (mux->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c->priv_data, "preset", PresetFor(format.width, format.height), 0);
  av_opt_set(c->priv_data, "x264-params", LookaheadParams().c_str(), 0);
  if (avcodec_open2(c, codec, nullptr) < 0) return false;

  stream = avformat_new_stream(mux, nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, c) < 0) return false;
  stream->time_base = c->time_base;

  packet.reset(av_packet_alloc());
  if (!packet) return false;
  slots.resize(kQueueSlots);
  for (Slot& slot : slots) {
    slot.picture.reset(av_frame_alloc());
    AVFrame* picture = slot.picture.get();
    if (!picture) return false;
    picture->format = yuv;
    picture->width = format.width;
    picture->height = format.height;
    picture->color_range = c->color_range;
    picture->colorspace = c->colorspace;
    picture->color_primaries = c->color_primaries;
    picture->color_trc = c->color_trc;
    if (av_frame_get_buffer(picture, 0) < 0) return false;
  }

  // The file is created only once everything else is ready.  The "file:"
  // protocol takes the path as it stands, whatever it looks like.
  if (avio_open(&mux->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(mux, nullptr) < 0) {
    avio_closep(&mux->pb);
    unlink(path.c_str());
    return false;
  }

  MutexLock hold(lock);
  for (size_t i = kQueueSlots; i-- > 0;) vacant.push_back(i);
  return true;
}

bool VideoWriter::Impl::SendToEncoder(const AVFrame* frame) {
  if (avcodec_send_frame(encoder.get(), frame) < 0) return false;
  for (;;) {
    const int got = avcodec_receive_packet(encoder.get(), packet.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    AVPacket* p = packet.get();
    // Without B-frames packets leave in presentation order, one per frame.
    while (!pendingPts.empty() && pendingPts.front() < p->pts) pendingPts.pop_front();
    int64_t duration = lastInterval > 0 ? lastInterval : NominalFrameMs(format.fps);
    if (pendingPts.size() >= 2 && pendingPts.front() == p->pts) duration = pendingPts[1] - p->pts;
    if (!pendingPts.empty() && pendingPts.front() == p->pts) pendingPts.pop_front();
    p->duration = duration;
    p->stream_index = stream->index;
    av_packet_rescale_ts(p, encoder->time_base, stream->time_base);
    if (av_interleaved_write_frame(mux, p) < 0) return false;
  }
}

bool VideoWriter::Impl::Encode(const Slot& slot) {
  if (sentAny) lastInterval = slot.pts - lastSentPts;
  sentAny = true;
  lastSentPts = slot.pts;
  pendingPts.push_back(slot.pts);
  slot.picture->pts = slot.pts;
  return SendToEncoder(slot.picture.get());
}

bool VideoWriter::Impl::Finish() {
  bool ok = SendToEncoder(nullptr);
  if (av_write_trailer(mux) < 0) ok = false;
  if (avio_closep(&mux->pb) < 0) ok = false;
  return ok;
}

void VideoWriter::Impl::Run() {
  for (;;) {
    size_t index = 0;
    bool skip = false;
    {
      MutexLock hold(lock);
      changed.wait(lock, [this]() ZECAM_REQUIRES(lock) { return !filled.empty() || closed; });
      if (filled.empty()) break;
      index = filled.front();
      filled.pop_front();
      skip = failed;  // after a failure frames are only given back
    }
    const bool ok = skip || Encode(slots[index]);
    MutexLock hold(lock);
    if (!ok) failed = true;
    vacant.push_back(index);
    changed.notify_all();
  }
  const bool finished = Finish();
  MutexLock hold(lock);
  complete = finished && !failed;
}

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

VideoWriter::~VideoWriter() { Close(); }

const VideoFormat& VideoWriter::format() const { return impl_->format; }

std::unique_ptr<VideoWriter> VideoWriter::Open(const VideoFormat& format, const std::string& path) {
  if (!SizeFits(format.width, format.height) || !HasMp4Suffix(path)) return nullptr;
  QuietLibav();
  auto impl = std::make_unique<Impl>();
  impl->format = format;
  impl->path = path;
  impl->rowBytes = PaddedRowBytes(format.width);
  if (!impl->Setup()) return nullptr;
  Impl* raw = impl.get();
  raw->worker = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(impl)));
}

bool VideoWriter::Write(const uint8_t* frame, uint32_t milliseconds) {
  Impl& d = *impl_;
  if (!frame) return false;
  size_t index = 0;
  int64_t pts = 0;
  {
    MutexLock hold(d.lock);
    d.changed.wait(d.lock, [&d]() ZECAM_REQUIRES(d.lock) {
      return !d.vacant.empty() || d.closed || d.failed;
    });
    if (d.closed || d.failed) return false;
    index = d.vacant.back();
    d.vacant.pop_back();
    // Times are the caller's clock, which may wrap or stand still: only the
    // step from the frame before counts, at least one millisecond.
    if (d.haveFirst) {
      const int32_t step = static_cast<int32_t>(milliseconds - d.lastMs);
      d.lastPts += step > 0 ? step : 1;
    }
    d.haveFirst = true;
    d.lastMs = milliseconds;
    pts = d.lastPts;
  }
  // The encoder gave its references to the picture back when it took the
  // picture in; should it still hold one, the picture gets buffers of its
  // own first.
  Slot& slot = d.slots[index];
  AVFrame* picture = slot.picture.get();
  const bool writable = av_frame_make_writable(picture) >= 0;
  if (writable) {
    const YuvPlanes planes{{picture->data[0], picture->data[1], picture->data[2]},
                           {picture->linesize[0], picture->linesize[1], picture->linesize[2]}};
    RgbToYuv(FastestConversionForm(), frame, d.rowBytes, d.format.order, d.format.width,
             d.format.height, picture->format == AV_PIX_FMT_YUV420P, planes);
  }
  slot.pts = pts;
  MutexLock hold(d.lock);
  if (d.closed || !writable) {  // closed meanwhile from another thread, or no memory
    if (!writable) d.failed = true;
    d.vacant.push_back(index);
    d.changed.notify_all();
    return false;
  }
  d.filled.push_back(index);
  d.changed.notify_all();
  return true;
}

bool VideoWriter::Close() {
  Impl& d = *impl_;
  {
    MutexLock hold(d.lock);
    if (d.closed) {
      // A second Close waits for the first to finish the file.
      d.changed.wait(d.lock, [&d]() ZECAM_REQUIRES(d.lock) { return d.finished; });
      return d.complete;
    }
    d.closed = true;
    d.changed.notify_all();
  }
  d.worker.join();
  MutexLock hold(d.lock);
  d.finished = true;
  d.changed.notify_all();
  return d.complete;
}

}  // namespace zenam
