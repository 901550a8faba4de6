// Frames through the camera's threads: statistics and frame information,
// the no-frame and no-packet events, the end of a stream after a fatal
// read, events on the callback thread, the hardware-event pipe, push and
// pull delivery with the pull's conversions and row pitches, flush, the
// software trigger and the frame-rate limit.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/baseimpl.h"
#include "api/frame_rate_limit.h"
#include "api/image_geometry.h"
#include "api/thread_launch.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_settings.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

// Drives cameras built on a simulated device and checks what reaches the caller through images,
// events and counters. A typical test makes a camera from a model's desc, scripts read results
// through hw().frames, starts push or pull mode, waits on the EventLog or polls with Eventually,
// and stops the camera before its final checks. Read results that must come first are queued
// before the start, because the threads begin reading at once. The conversion and refusal tests
// start no threads and put records straight into the backend queues, under backendMutex. The
// rate-limit tests need no camera and feed timestamps to the limiter directly.
constexpr uint64_t kFlags = kModelSensorTemp;

class StreamFrames : public StreamTest {
 protected:
  // As a fixture member, the model outlives the cameras that a test body makes from its desc.
  CameraModel model_{kFlags};
};

// Holds 128 x 96 pixels of 8 bytes, more than a 64 x 48 frame needs at 64 bits per pixel. The 0xEE
// fill differs from zeroed memory, so bytes that a pull leaves alone can be told apart.
std::vector<uint8_t> ImageBuffer() { return std::vector<uint8_t>(128 * 96 * 8, 0xEE); }

// --- Statistics and frame information ------------------------------------------------------

TEST_F(StreamFrames, SequenceGapsShowInTheStatisticsAndFramesCarryTheirInformation) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  std::vector<uint8_t> image = ImageBuffer();
  VexocamFrameInfoV3 info{};
  ASSERT_TRUE(log.WaitFor(kEventImage));
  // A pitch of 0 asks for the default row layout, so the caller need not work out a stride. The
  // first frame of a stream carries sequence number 1.
  ASSERT_EQ(cam->PullImageV3(image.data(), 24, 0, &info), S_OK);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(info.height, 48u);
  EXPECT_EQ(info.flag, ZECAM_FRAMEINFO_FLAG_SEQ | ZECAM_FRAMEINFO_FLAG_TIMESTAMP);
  EXPECT_EQ(info.seq, 1u);
  EXPECT_EQ(info.timestamp, 1000u);

  // The device jumps ahead by five sequence numbers, and the camera has to count exactly those
  // five as lost.
  cam->hw().frames.SkipSequence(5);
  // The lambda pulls on every poll to keep buffers moving, since a stream that nobody pulls from
  // stalls once its queues are full. The pull's result is ignored because there may be no image
  // waiting yet.
  ASSERT_TRUE(Eventually([&] {
    cam->PullImageV3(image.data(), 24, 0, nullptr);
    return cam->sequenceGap.load() == 5;
  }));
  // Element 3 reports the same gap as sequenceGap, and element 0 counts grabbed frames. The latter
  // is only bounded from below, because the threads are still running and the count goes on
  // rising.
  uint32_t sensor[8] = {};
  ASSERT_EQ(cam->get_SensorInfo(sensor), S_OK);
  EXPECT_EQ(sensor[3], 5u);
  EXPECT_GE(sensor[0], 2u) << "frames grabbed";
  uint32_t frames = 0, ms = 0, total = 0;
  ASSERT_EQ(cam->get_FrameRate(&frames, &ms, &total), S_OK);
  EXPECT_GE(total, 2u);
  cam->Stop();
}

// --- Events of a stream without frames -------------------------------------------------------

struct NoFrameCase {
  const char* name;
  // 0 turns the event off, 1 derives the limit from expo_max as twice the exposure plus two
  // seconds, and a value such as 500 is the limit in milliseconds.
  int32_t option;     // NOFRAME_TIMEOUT
  uint32_t expo_max;  // us
  bool raised;
};

class NoFrame : public StreamFrames, public testing::WithParamInterface<NoFrameCase> {};

// Each limit is held against the same six seconds of silence: 0.5 s and 2.2 s fall inside it and
// must raise the event, while about 4297 s lies far beyond it and must not.
TEST_P(NoFrame, LimitDecidesTheEvent) {
  const NoFrameCase& c = GetParam();
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  cam->noframeTimeout = c.option;
  cam->pl->expoMax = c.expo_max;
  // One frame, then 3000 empty reads of 2 ms: six seconds without a frame.
  std::vector<int> script(3001, kGrabNothing);
  script[0] = kGrabFrame;
  cam->hw().frames.Queue(script);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  // Waiting for more reads than the script holds lets the whole silence pass first. Without that,
  // the cases that expect no event would pass simply by looking too early.
  ASSERT_TRUE(Eventually([&] { return cam->hw().frames.Reads() > 3001; }));
  EXPECT_EQ(log.Count(kEventNoFrame) > 0, c.raised);
  cam->Stop();
}

// In the long-exposure case a product wrapped to 0.1 s would give a limit of 2.1 s. That is
// shorter than the six seconds of silence, so the wrap would show up as an unexpected event.
INSTANTIATE_TEST_SUITE_P(
    Table, NoFrame,
    testing::Values(NoFrameCase{"Milliseconds", 500, 1000000, true},
                    NoFrameCase{"Off", 0, 1000000, false},
                    // 2 x 100 ms + 2 s = 2.2 s.
                    NoFrameCase{"AutomaticShortExposure", 1, 100000, true},
                    // 2 x 2147.53 s + 2 s: in 32 bits the product would wrap to 0.1 s.
                    NoFrameCase{"AutomaticLongExposure", 1, 2147533648u, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(StreamFrames, MissingPacketsRaiseTheirEventAndTheStreamGoesOn) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  // Two missing packets before a good frame must cost two events and two retries, and the frame
  // must still arrive. The image event comes last, so both counts are final once it has been seen.
  cam->hw().frames.Queue({kGrabNoPacket, kGrabNoPacket, kGrabFrame});
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  EXPECT_EQ(log.Count(kEventNoPacket), 2u);
  EXPECT_EQ(cam->grabRetries, 2u);
  cam->Stop();
}

struct FatalCase {
  const char* name;
  int result;
  uint32_t event;
  // With 1 the final event travels through the callback thread, so the table covers both ways of
  // delivering it.
  uint8_t callback_thread;
};

class FatalRead : public StreamFrames, public testing::WithParamInterface<FatalCase> {};

// A fatal read ends both the grab and the fill thread, yet the camera stays running until the
// caller stops it. The read's result is kept in grabEndCode, so the cause can still be told after
// the threads have gone.
TEST_P(FatalRead, EndsTheStreamWithOneEvent) {
  const FatalCase& c = GetParam();
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  cam->callbackThreadOption = c.callback_thread;
  cam->hw().frames.Queue({kGrabFrame, c.result});
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(c.event));
  ASSERT_TRUE(Eventually([&] { return cam->grabState == 0 && cam->fillState == 0; }));
  EXPECT_EQ(cam->grabEndCode, c.result);
  EXPECT_EQ(cam->running, 1) << "running for the caller until Stop";
  EXPECT_EQ(cam->Stop(), S_OK);
  // Counted after Stop and over both event kinds, so a second report from the stop itself or an
  // event of the other kind would also fail the test.
  EXPECT_EQ(log.Count(kEventError) + log.Count(kEventDisconnected), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, FatalRead,
                         testing::Values(FatalCase{"Gone", kGrabDeviceGone, kEventDisconnected, 0},
                                         FatalCase{"Failure", -1, kEventError, 0},
                                         FatalCase{"GoneOnCallbackThread", kGrabDeviceGone,
                                                   kEventDisconnected, 1},
                                         FatalCase{"FailureOnCallbackThread", -5, kEventError, 1}),
                         [](const auto& info) { return info.param.name; });

// Forces an order of threads that normal timing would rarely give: the stream is already over when
// the start reaches the fill thread. The start must still succeed, and the fill thread must not
// bring the ended stream back to life.
TEST_F(StreamFrames, GrabThreadThatEndsTheStreamBeforeTheFillThreadStartsKeepsItEnded) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  cam->hw().frames.Queue({-1});
  // The grab thread's fatal first read ends the stream before the start goes
  // on to the fill thread.
  bool first = true;
  ObserveThreadLaunchForTesting([&] {
    // Only the first launch waits. The exchange returns true once and false afterwards, so later
    // launches go straight on.
    if (!std::exchange(first, false)) return;
    EXPECT_TRUE(Eventually([&] { return cam->grabState == 0; }));
  });
  const HRESULT started = StartPull(*cam, log);
  // The observer captures locals by reference, so it is removed before the assertion below can
  // leave the test early. Otherwise a later launch could call it with dangling references.
  ObserveThreadLaunchForTesting({});
  ASSERT_EQ(started, S_OK);
  ASSERT_TRUE(log.WaitFor(kEventError));
  EXPECT_TRUE(Eventually([&] { return cam->fillState == 0; })) << "the fill thread has ended";
  EXPECT_EQ(cam->Stop(), S_OK);
  EXPECT_EQ(log.Count(kEventError), 1u);
}

// Collects what a push client sees. A null image is the notice that the stream has ended and is
// counted apart from the frames. The mutex is needed because the callback runs while the test
// thread reads the same members, and each info is copied so that it can be examined after the
// callback returns.
struct PushRecord {
  std::mutex m;
  std::vector<VexocamFrameInfoV2> infos;
  int ends = 0;
  static void Frame(const void* image, const VexocamFrameInfoV2* info, int, void* ctx) {
    auto* self = static_cast<PushRecord*>(ctx);
    std::lock_guard<std::mutex> lock(self->m);
    if (!image)
      ++self->ends;
    else
      self->infos.push_back(*info);
  }
};

TEST_F(StreamFrames, PushClientIsToldThatTheStreamEnded) {
  EventLog log;
  PushRecord push;
  auto cam = MakeStreamCamera(model_.desc);
  ASSERT_EQ(cam->StartPushModeV3(nullptr, &PushRecord::Frame, nullptr, nullptr, nullptr, &push,
                                 &EventLog::Callback, &log, 0),
            S_OK);
  // At least two frames are awaited before the failure is queued, which also makes the later look
  // at infos[1] valid.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(push.m);
    return push.infos.size() >= 2;
  }));
  cam->hw().frames.Queue({-1});
  ASSERT_TRUE(log.WaitFor(kEventError));
  cam->Stop();
  std::lock_guard<std::mutex> lock(push.m);
  // Read after Stop, so this shows that the failure gave one end notice and that the stop added no
  // second one.
  EXPECT_EQ(push.ends, 1);
  EXPECT_EQ(push.infos[1].seq, 2u);
  EXPECT_EQ(push.infos[0].width, 64u);
  EXPECT_EQ(log.Count(kEventImage), 0u) << "push frames raise no event";
}

// --- Event dispatch ----------------------------------------------------------------------------

TEST_F(StreamFrames, CallbackThreadDeliversEveryEventInOrderOnOneThread) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  cam->callbackThreadOption = 1;
  // Started paused and without frame callbacks, so that image events do not mix with the codes
  // raised by hand.
  ASSERT_EQ(cam->StartPushModeV3(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &EventLog::Callback, &log, /*start_paused=*/1),
            S_OK);
  std::vector<uint32_t> raised;
  for (uint32_t i = 0; i < 50; ++i) {
    const uint32_t code = 0x4000 + i % 5;
    cam->EvtCallback(code);
    raised.push_back(code);
    cam->EvtCallback(kPrivateEventDeviceIo);
  }
  // The wait accepts more events than expected on purpose. An extra one, such as a leaked private
  // event, then fails the exact comparison below instead of ending in a timeout.
  ASSERT_TRUE(
      Eventually([&] { return log.CodesWithout(kEventExposure).size() >= raised.size(); }));
  cam->Stop();
  EXPECT_EQ(log.CodesWithout(kEventExposure), raised) << "in order, without the private event";
  const auto threads = log.Threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  EXPECT_EQ(cam->errorFlag, 1);
}

// The callback thread must take over even events that are raised while the start is still
// launching threads. Such an event has to be kept, come first in the log, and arrive on the same
// thread as the later ones.
TEST_F(StreamFrames, EventOfAThreadThatRunsAheadOfTheStartComesOnTheCallbackThread) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  cam->callbackThreadOption = 1;
  cam->hw().frames.Queue({kGrabNoPacket});
  // The grab thread raises its event before the start goes on to the other
  // threads.
  bool first = true;
  ObserveThreadLaunchForTesting([&] {
    if (!std::exchange(first, false)) return;
    // Seeing a retry counted shows that the grab thread has met the missing packet before the next
    // launch goes ahead.
    EXPECT_TRUE(Eventually([&] { return cam->grabRetries >= 1; }));
  });
  const HRESULT started = StartPull(*cam, log);
  ObserveThreadLaunchForTesting({});
  ASSERT_EQ(started, S_OK);
  ASSERT_TRUE(WaitPulling(*cam, log, kEventImage));
  cam->Stop();
  EXPECT_EQ(log.CodesWithout(kEventExposure).front(), kEventNoPacket);
  EXPECT_EQ(log.Threads().size(), 1u) << "every event on the callback thread";
}

TEST_F(StreamFrames, EventPipeBytesBecomeEvents) {
  // The fixture's model lacks kModelEvent, so this test builds its own with that flag and also
  // switches the option on before the start.
  CameraModel model(kFlags | kModelEvent);
  EventLog log;
  auto cam = MakeStreamCamera(model.desc);
  cam->eventHardwareOption = 1;
  StreamDevice& dev = cam->hw();
  ASSERT_EQ(cam->StartPushModeV3(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &EventLog::Callback, &log, /*start_paused=*/1),
            S_OK);
  for (const std::vector<uint8_t>& packet :
       std::vector<std::vector<uint8_t>>{{}, {255}, {1, 7}, {1}, {2, 7}, {3}, {4}, {238}, {9}, {3}})
    dev.QueuePacket(packet);
  const std::vector<uint32_t> expected = {0x4000, 0x4000, 0x4001, 0x4002, 0x4004, 0x4003, 0x4002};
  // The last packet repeats {3}, so the second 0x4002 marks the end of the queue. Ten packets give
  // only seven events, and the exact comparison shows that the others raised nothing and did not
  // stop the reading.
  ASSERT_TRUE(log.WaitFor(0x4002, 2));
  EXPECT_EQ(log.CodesWithout(kEventExposure), expected);

  // A device that is gone ends the thread instead of keeping it reading.
  const pid_t reader = dev.pipe_reader;
  // The reader's id is taken while the thread still runs, since it is what tells afterwards
  // whether that same thread has ended.
  ASSERT_NE(reader, 0);
  dev.FailPipe(E_DEVICE_IO);
  EXPECT_TRUE(Eventually([&] { return !ThreadAlive(reader); }));
  cam->Stop();
}

// --- Pull delivery ------------------------------------------------------------------------------

TEST_F(StreamFrames, PulledImageIsTheProcessedFrame) {
  CameraModel mono(kFlags | kModelMono);
  EventLog log;
  auto cam = MakeStreamCamera(mono.desc);
  cam->pl->rgb = kOutGrey8;
  // The output format has just changed, so the pipeline is set up again before the start.
  cam->pl->PlbInit(cam->pl->pixelFormat, false);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  std::vector<uint8_t> image = ImageBuffer();
  VexocamFrameInfoV3 info{};
  // A pitch of -1 gives tight rows of 64 bytes, so the image can be compared with the expected
  // buffer as one block.
  ASSERT_EQ(cam->PullImageV3(image.data(), 8, -1, &info), S_OK);
  // Stopping first leaves the pipeline to the test, which runs the same raw frame through it
  // below. The sequence number from the pull selects the synthetic frame to rebuild.
  cam->Stop();
  // The same raw frame through the camera's pipeline gives the same image.
  std::vector<uint8_t> raw(64 * 48), expected(64 * 48);
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) raw[y * 64 + x] = FrameScript::Sample(x, y, info.seq);
  PL_ProcessFrame(cam->pl, raw.data(), expected.data(), nullptr, 1, false);
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 64 * 48), expected);
}

// A null image pointer turns a pull into a peek: it reports the frame's information and leaves the
// frame queued. With nothing queued, both forms answer E_PENDING.
TEST_F(StreamFrames, EmptyPullAndPeek) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  ASSERT_EQ(cam->StartPushModeV3(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &EventLog::Callback, &log, /*start_paused=*/1),
            S_OK);
  std::vector<uint8_t> image = ImageBuffer();
  VexocamFrameInfoV3 info{};
  EXPECT_EQ(cam->PullImageV3(image.data(), 24, 0, &info), E_PENDING);
  EXPECT_EQ(cam->PullImageV3(nullptr, 24, 0, &info), E_PENDING);
  Api(*cam).Pause(0, 0);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  ASSERT_EQ(cam->PullImageV3(nullptr, 24, 0, &info), S_OK) << "peek";
  EXPECT_EQ(info.seq, 1u);
  VexocamFrameInfoV2 info2{};
  ASSERT_EQ(cam->PullImageWithRowPitchV2(image.data(), 24, 0, &info2), S_OK) << "still there";
  EXPECT_EQ(info2.seq, 1u);
  EXPECT_EQ(info2.width, 64u);
  cam->Stop();
}

TEST_F(StreamFrames, FlushDiscardsWhatWaitsAndCountsIt) {
  clk::SetSpeedupForTesting(kHandshakeSpeedup);
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  // Nobody pulls: three images wait and the four front buffers fill up.
  ASSERT_TRUE(Eventually([&] { return cam->hw().frames.Frames() == 7; }));
  // The seventh grabbed frame does not yet prove that the third image is finished, so the ready
  // queue is awaited as well. Only then is the count from Flush certain to be 3 + 4 = 7.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(cam->backendMutex);
    return cam->backendReady.size() == 3;
  }));
  EXPECT_EQ(cam->Flush(), 7);
  // The stream goes on.
  ASSERT_TRUE(Eventually([&] { return cam->hw().frames.Frames() > 7; }));
  cam->Stop();
  EXPECT_EQ(cam->Flush(), 0) << "stopped";
}

// One cell of the pull conversions: the source format, the bits asked for,
// and for each output sample the source sample it comes from (kZero: 0,
// kKept: the caller's byte stays).
constexpr int kZero = -1, kKept = -2;
// The length of samples is also the number of output channels. Rgb24To32 with {0, 1, 2, kZero}
// copies three samples and expects a fourth that is zero.
struct ConvertCase {
  const char* name;
  uint32_t format;
  int32_t bits;
  std::vector<int> samples;
};

class PullConversion : public StreamFrames, public testing::WithParamInterface<ConvertCase> {};

// Runs one conversion at three row pitches on a hand-made record. For Rgb24To24 a row of three
// pixels takes 9 bytes tight and 12 padded, and 40 leaves room even for the widest row of 24
// bytes.
TEST_P(PullConversion, OfA3x2Image) {
  const ConvertCase& c = GetParam();
  auto cam = MakeStreamCamera(model_.desc);
  cam->pl->rgb = c.format;
  const int in = OutputChannels(c.format);
  const size_t sample = OutputIs16Bit(c.format) ? 2 : 1;
  const size_t src_pitch = PaddedStride(3, OutputFormatBits(c.format));
  const int out = static_cast<int>(c.samples.size());
  const size_t tight = 3 * out * sample;
  const int32_t padded =
      static_cast<int32_t>(PaddedStride(3, static_cast<uint32_t>(out * sample * 8)));
  for (const int32_t pitch : {0, -1, 40}) {
    SCOPED_TRACE("pitch " + std::to_string(pitch));
    // Source sample s of pixel p of row y holds 100y + 10p + s + 1.
    std::vector<uint8_t> source(src_pitch * 2, 0);
    for (int y = 0; y < 2; ++y)
      for (int p = 0; p < 3; ++p)
        for (int s = 0; s < in; ++s) {
          // The largest value is 100 + 20 + 3 + 1 = 124, so every sample is distinct and also fits
          // into 8 bits. For 8-bit formats the copy takes the first byte, which is the low one on
          // a little-endian machine.
          const uint16_t v = static_cast<uint16_t>(100 * y + 10 * p + s + 1);
          std::memcpy(&source[y * src_pitch + (p * in + s) * sample], &v, sample);
        }
    BackendRec rec{source.data(), {}, 0, 0, 0, source.size()};
    rec.info.width = 3;
    rec.info.height = 2;
    {
      std::lock_guard<std::mutex> lock(cam->backendMutex);
      cam->backendReady.push_back(rec);
    }
    std::vector<uint8_t> dst(256, 0xEE);
    ASSERT_EQ(cam->PullImageV3(dst.data(), c.bits, pitch, nullptr), S_OK);
    {
      std::lock_guard<std::mutex> lock(cam->backendMutex);
      // The pulled record has moved to the free list but still points into source, which goes away
      // at the end of this pass. Clearing the list keeps the camera from using or releasing memory
      // it does not own.
      cam->backendFree.clear();  // the record's buffer is the test's
    }
    // Rows padded to 4 bytes by default (32 and 64 bits are never padded),
    // tight with -1, else the caller's pitch.
    const size_t row = pitch == 0 ? static_cast<size_t>(padded) : pitch == -1 ? tight : 40;
    for (int y = 0; y < 2; ++y)
      for (int p = 0; p < 3; ++p)
        for (int o = 0; o < out; ++o) {
          // Starts as the fill pattern of dst, so a kKept sample needs no branch of its own: it
          // passes only if the pull left those bytes alone.
          uint16_t expected = 0xEEEE, got = 0;
          const int from = c.samples[static_cast<size_t>(o)];
          if (from >= 0) expected = static_cast<uint16_t>(100 * y + 10 * p + from + 1);
          if (from == kZero) expected = 0;
          std::memcpy(&got, &dst[y * row + (p * out + o) * sample], sample);
          if (sample == 1) expected &= 0xFF, got &= 0xFF;
          EXPECT_EQ(got, expected) << "row " << y << " pixel " << p << " sample " << o;
        }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PullConversion,
                         testing::Values(ConvertCase{"Grey8To8", kOutGrey8, 8, {0}},
                                         ConvertCase{"Rgb24To8", kOutRgb24, 8, {0}},
                                         ConvertCase{"Rgb32To8", kOutRgb32, 8, {0}},
                                         ConvertCase{"Grey16To16", kOutGrey16, 16, {0}},
                                         ConvertCase{"Rgb48To16", kOutRgb48, 16, {0}},
                                         ConvertCase{"Rgb64To16", kOutRgb64, 16, {0}},
                                         ConvertCase{"Rgb24To24", kOutRgb24, 24, {0, 1, 2}},
                                         ConvertCase{"Rgb32To24", kOutRgb32, 24, {0, 1, 2}},
                                         ConvertCase{"Grey8To24", kOutGrey8, 24, {0, 0, 0}},
                                         ConvertCase{"Rgb32To32", kOutRgb32, 32, {0, 1, 2, 3}},
                                         ConvertCase{"Rgb24To32", kOutRgb24, 32, {0, 1, 2, kZero}},
                                         ConvertCase{"Grey8To32", kOutGrey8, 32, {0, 0, 0, kKept}},
                                         ConvertCase{"Rgb48To48", kOutRgb48, 48, {0, 1, 2}},
                                         ConvertCase{"Rgb64To48", kOutRgb64, 48, {0, 1, 2}},
                                         ConvertCase{"Grey16To48", kOutGrey16, 48, {0, 0, 0}},
                                         ConvertCase{"Rgb64To64", kOutRgb64, 64, {0, 1, 2, 3}},
                                         ConvertCase{"Rgb48To64", kOutRgb48, 64, {0, 1, 2, kKept}},
                                         ConvertCase{
                                             "Grey16To64", kOutGrey16, 64, {0, 0, 0, kKept}},
                                         ConvertCase{"NativeRgb24", kOutRgb24, 0, {0, 1, 2}},
                                         ConvertCase{"NativeGrey16", kOutGrey16, 0, {0}}),
                         [](const auto& info) { return info.param.name; });

struct RefusedPull {
  const char* name;
  uint32_t format;
  int32_t bits;
  int32_t pitch;
  HRESULT expected;
};

class RefusedPulls : public StreamFrames, public testing::WithParamInterface<RefusedPull> {};

// A refused pull must not consume the image, so that the caller can try again with proper
// arguments. The same requests go to the video queue and to the still queue, which have separate
// pull methods.
TEST_P(RefusedPulls, LeaveTheImageQueued) {
  const RefusedPull& c = GetParam();
  auto cam = MakeStreamCamera(model_.desc);
  cam->pl->rgb = c.format;
  std::vector<uint8_t> source(256, 1);
  for (const bool still : {false, true}) {
    SCOPED_TRACE(still ? "still" : "video");
    BackendRec rec{source.data(), {}, 0, 0, 0, source.size()};
    rec.info.width = 3;
    rec.info.height = 2;
    std::deque<BackendRec>& queue = still ? cam->stillQueue : cam->backendReady;
    {
      std::lock_guard<std::mutex> lock(cam->backendMutex);
      queue.push_back(rec);
    }
    std::vector<uint8_t> dst(256);
    const HRESULT hr = still ? cam->PullStillImageV3(dst.data(), c.bits, c.pitch, nullptr)
                             : cam->PullImageV3(dst.data(), c.bits, c.pitch, nullptr);
    EXPECT_EQ(hr, c.expected);
    std::lock_guard<std::mutex> lock(cam->backendMutex);
    EXPECT_EQ(queue.size(), 1u);
    // The record points into source, which is destroyed before cam, so it must not stay in the
    // camera's queue.
    queue.clear();
  }
}

// Three RGB24 pixels need 9 bytes per row, so a pitch of 8 is one byte short. Of the negative
// pitches only -1 has a meaning, and -5 is refused in the same way as a short row.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPulls,
    testing::Values(RefusedPull{"SixteenFromRgb24", kOutRgb24, 16, 0, E_INVALIDARG},
                    RefusedPull{"TwentyFourFromRgb48", kOutRgb48, 24, 0, E_INVALIDARG},
                    RefusedPull{"TwelveBits", kOutRgb24, 12, 0, E_INVALIDARG},
                    RefusedPull{"PitchOneShort", kOutRgb24, 24, 8, E_OUTOFMEMORY},
                    RefusedPull{"NegativePitch", kOutRgb24, 24, -5, E_OUTOFMEMORY}),
    [](const auto& info) { return info.param.name; });

// --- Buffers for every orientation and format ---------------------------------------------------

TEST_F(StreamFrames, RotatedAndRawImagesFitTheirBuffers) {
  // 32 x 22: rotated, the image needs 68 x 32 bytes, upright 96 x 22.
  CameraModel wide(kFlags | kModelRaw12);
  // The size is chosen so that turning the image makes it larger: 68 x 32 = 2176 bytes against 96
  // x 22 = 2112. A buffer sized for the upright image would be 64 bytes too small. The private and
  // the public resolution table are changed together so that they agree.
  wide.resolutions[3] = {32, 22, 60, 1, 1};
  wide.desc.pub.res[3] = {32, 22};
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "rotated");
    EventLog log;
    auto cam = MakeStreamCamera(wide.desc);
    ASSERT_EQ(cam->put_eSize(3), S_OK);
    cam->pl->pixelFormat = 2;  // 12 bits
    cam->pl->PlbInit(2, false);
    if (raw)
      cam->configuration->raw_mode = 1;
    else
      cam->pl->WithEngine([](auto& e) { e.settings.procFlags |= kProcRotate90; });
    ASSERT_EQ(StartPull(*cam, log), S_OK);
    ASSERT_TRUE(log.WaitFor(kEventImage));
    std::vector<uint8_t> image = ImageBuffer();
    VexocamFrameInfoV3 info{};
    ASSERT_EQ(cam->PullImageV3(image.data(), 24, 0, &info), S_OK);
    EXPECT_EQ(info.width, raw ? 32u : 22u);
    EXPECT_EQ(info.height, raw ? 22u : 32u);
    if (raw) {
      uint16_t first = 0;
      // Raw samples take two bytes each in rows of 32, so sample (1, 1) has index 32 + 1 = 33 and
      // starts at byte 66. The 12-bit value is expected in the upper bits of the 16, hence the
      // shift by four.
      std::memcpy(&first, image.data() + 2 * 33, 2);  // sample (1, 1)
      EXPECT_EQ(first, FrameScript::Sample(1, 1, info.seq) << 4);
    }
    cam->Stop();
  }
}

// A turned frame's header gives the turned layout: its sides swapped and
// the size of rows padded for the new width.
TEST_F(StreamFrames, TurnedFrameHeaderGivesTheTurnedLayout) {
  // 32 x 22 RGB24: turned, rows of 68 bytes and 32 of them (upright 96 x 22).
  CameraModel model(kFlags);
  model.resolutions[3] = {32, 22, 60, 1, 1};
  model.desc.pub.res[3] = {32, 22};
  auto cam = MakeStreamCamera(model.desc);
  ASSERT_EQ(cam->put_eSize(3), S_OK);
  cam->pl->PlbInit(cam->pl->pixelFormat, false);
  cam->pl->WithEngine([](auto& e) { e.settings.procFlags |= kProcRotate90; });
  struct Headers {
    std::mutex m;
    std::vector<BITMAPINFOHEADER> seen;
  } headers;
  // A lambda without captures converts to the plain function pointer that the camera takes, so the
  // collector comes in through the context argument. Calls without an image carry no frame and are
  // skipped.
  const FrameCallbackV1 v1 = [](const void* image, const BITMAPINFOHEADER* header, int, void* c) {
    auto* h = static_cast<Headers*>(c);
    std::lock_guard<std::mutex> lock(h->m);
    if (image) h->seen.push_back(*header);
  };
  ASSERT_EQ(
      cam->StartPushModeV3(v1, nullptr, nullptr, nullptr, nullptr, &headers, nullptr, nullptr, 0),
      S_OK);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(headers.m);
    return !headers.seen.empty();
  }));
  cam->Stop();
  std::lock_guard<std::mutex> lock(headers.m);
  const BITMAPINFOHEADER& h = headers.seen.front();
  EXPECT_EQ(h.biWidth, 22);
  EXPECT_EQ(h.biHeight, 32);
  // A size computed from the upright rows would be 96 x 22 = 2112, so this value of 2176 tells the
  // two layouts apart.
  EXPECT_EQ(h.biSizeImage, 68u * 32u);
}

// --- Software trigger
// ------------------------------------------------------------------------------

TEST_F(StreamFrames, SoftwareTriggerWithoutFreeBufferIsNotLost) {
  // Asks for ten triggered frames while there is room for only five. The remaining triggers must
  // wait until pulls free some buffers.
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  cam->hw().trigger_mode = 1;
  cam->frontendLength = 2;
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  EXPECT_EQ(Api(*cam).Trigger(10), S_OK);
  // Three images wait, two front buffers are full: the grab thread holds a
  // trigger it cannot use yet.
  ASSERT_TRUE(Eventually([&] { return cam->hw().frames.Frames() == 5; }));
  std::vector<uint8_t> image = ImageBuffer();
  int pulled = 0;
  ASSERT_TRUE(Eventually([&] {
    if (cam->PullImageV3(image.data(), 24, 0, nullptr) == S_OK) ++pulled;
    return pulled == 10;
  }));
  // An exact count: fewer frames would mean a lost trigger, more would mean one that was used
  // twice.
  EXPECT_EQ(cam->hw().frames.Frames(), 10);
  EXPECT_EQ(Api(*cam).Trigger(0), S_OK);
  cam->Stop();
}

TEST_F(StreamFrames, TriggerRules) {
  CameraModel single(kFlags | kModelTrigCount | kModelTrigSoft);
  EventLog log;
  auto cam = MakeStreamCamera(single.desc);
  // The camera is not streaming here either, so this result also shows that the count is checked
  // before the stream's state.
  EXPECT_EQ(Api(*cam).Trigger(2), E_INVALIDARG) << "single trigger only";
  EXPECT_EQ(Api(*cam).Trigger(1), E_UNEXPECTED) << "not streaming";
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  EXPECT_EQ(Api(*cam).Trigger(1), E_UNEXPECTED) << "video mode";
  cam->Stop();
}

// --- Frame-rate limit
// ------------------------------------------------------------------------------

struct RateCase {
  int fps;
  double camera_fps;
  int seconds;
  // Bounds on the frames let through over the whole run. They leave some room because the pass
  // count depends on how the camera's frame times fall against the limit.
  int passes_min, passes_max;
};

class RateLimit : public testing::TestWithParam<RateCase> {};

TEST_P(RateLimit, PassesAboutTheRate) {
  const RateCase& c = GetParam();
  FrameRateLimiter limiter;
  limiter.SetLimit(c.fps);
  int passes = 0;
  const int frames = static_cast<int>(c.camera_fps * c.seconds);
  // Timestamps are whole milliseconds counted from 100000. At 30 frames per second they run
  // 100000, 100033, 100066, 100100, so the limiter has to cope with steps that alternate between
  // 33 and 34.
  for (int i = 0; i < frames; ++i)
    passes += limiter.Admit(static_cast<uint32_t>(100000 + i * 1000 / c.camera_fps));
  EXPECT_GE(passes, c.passes_min);
  EXPECT_LE(passes, c.passes_max);
}

// Ten seconds at 30 frames per second offer 300 frames, of which a limit of 10 should pass about
// 100. When the camera is slower than the limit, as with 24 against 25, all 96 frames must pass,
// so both bounds are equal.
INSTANTIATE_TEST_SUITE_P(Table, RateLimit,
                         testing::Values(RateCase{10, 30, 10, 95, 101}, RateCase{1, 30, 10, 10, 11},
                                         RateCase{2, 30, 10, 20, 21}, RateCase{5, 30, 10, 48, 51},
                                         RateCase{25, 24, 4, 96, 96},
                                         // A camera far faster than the limit gets the limit,
                                         // not one frame every period less a slot.
                                         RateCase{10, 1000, 10, 100, 101},
                                         RateCase{10, 100, 10, 100, 101},
                                         // Slightly slower than the limit: every frame; slightly
                                         // faster: the limit, never half of it.
                                         RateCase{10, 9.8, 10, 98, 98},
                                         RateCase{10, 10.5, 10, 96, 100},
                                         RateCase{30, 60, 10, 330, 335}));

}  // namespace
}  // namespace zecam::test
