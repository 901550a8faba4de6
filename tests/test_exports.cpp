// The exports that add rules of their own to the operation they reach (the
// pulls, the push and pull starts, snaps, pause, stop, close, the raw format,
// the guide-port state, the vendor request, the companion interfaces,
// rectangles), on a camera object that records what reaches it; and
// representative trace lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/handle.h"
#include "camera_test_support.h"
#include "export_test_support.h"

namespace zecam::test {
namespace {

// The sinks have empty bodies because they are there for their addresses: ProbeCamera stores the
// callback pointers it is given and never calls them, so the tests compare pointers.
void EventSink(uint32_t, void*) {}
// Addresses differ from run to run, so the trace tests splice this text into the lines they
// expect.
std::string PointerText(const void* pointer) {
  char text[32];
  snprintf(text, sizeof text, "%p", pointer);
  return text;
}
void FrameSinkV1(const void*, const BITMAPINFOHEADER*, int, void*) {}
void FrameSinkV2(const void*, const VexocamFrameInfoV2*, int, void*) {}

// A camera whose streaming, pull and a few settings operations record their
// arguments and answer what the test sets.
class ProbeCamera : public FakeCamera {
 public:
  using FakeCamera::FakeCamera;
  using ICam::Pause;  // the device's own pause stays reachable

  // Record returns this for every call it notes, so setting a failure here shows whether an export
  // passes the camera's answer on or replaces it.
  HRESULT answer = S_OK;
  // One text per recorded call, in order of arrival. An empty list after a refused export shows
  // that none of the recording operations was reached.
  std::vector<std::string> calls;
  // What a pull puts into the caller's information record.
  uint32_t pulled_width = 640;
  uint32_t pulled_height = 480;
  // When set, QueryInterface grants only the main and the unknown interface, which makes this a
  // camera without companion interfaces.
  bool refuse_companions = false;
  // Static, so that it can still be read once the object is gone. It is never reset, so a test has
  // to compare it with a value taken beforehand.
  static int destroyed;

  ~ProbeCamera() override { ++destroyed; }

  // A refusal also clears the output pointer, as COM requires, so that a caller never picks up a
  // stale interface.
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
    if (refuse_companions && !(iid == kIidVexocam) && !(iid == kIidUnknown)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return FakeCamera::QueryInterface(iid, out);
  }
  // The pulls that report width and height and those that take a V2 record both end up in these
  // two overrides. The words "video" and "still" in the recorded text tell which one was reached.
  HRESULT PullImageWithRowPitchV2(void* image, int32_t bits, int32_t pitch,
                                  VexocamFrameInfoV2* info) override {
    return Pull("video", image, bits, pitch, info);
  }
  HRESULT PullStillImageWithRowPitchV2(void* image, int32_t bits, int32_t pitch,
                                       VexocamFrameInfoV2* info) override {
    return Pull("still", image, bits, pitch, info);
  }
  // Unlike the V2 pulls, the V3 pulls leave the information record untouched, so a test can check
  // the choice of video or still but no sizes.
  HRESULT PullImageV3(void* image, int32_t bits, int32_t pitch, VexocamFrameInfoV3*) override {
    return Record("V3 video " + Describe(image, bits, pitch));
  }
  HRESULT PullStillImageV3(void* image, int32_t bits, int32_t pitch, VexocamFrameInfoV3*) override {
    return Record("V3 still " + Describe(image, bits, pitch));
  }
  HRESULT StartPushModeV3(FrameCallbackV1 v1, FrameCallbackV2 v2, FrameCallbackV3 v3,
                          PrivateFrameCallback priv, BufferProviderCallback provider, void* context,
                          EventCallback event, void* event_context, int32_t paused) override {
    // The order is that of the parameters, and the tests rely on the positions: 0 to 2 the frame
    // callbacks V1 to V3, 3 the private one, 4 the buffer provider, 5 the frame context, 6 the
    // event callback, 7 its context, 8 the paused flag. The flag is widened to pointer size first,
    // so that 0 compares equal to nullptr.
    start.assign({reinterpret_cast<void*>(v1), reinterpret_cast<void*>(v2),
                  reinterpret_cast<void*>(v3), reinterpret_cast<void*>(priv),
                  reinterpret_cast<void*>(provider), context, reinterpret_cast<void*>(event),
                  event_context, reinterpret_cast<void*>(static_cast<intptr_t>(paused))});
    return Record("start");
  }
  // The word "reserved" is added only for a non-null pointer, so an expected text without it also
  // checks that the export passed null.
  HRESULT SnapR(uint32_t index, uint32_t count, uint32_t mode, void* reserved) override {
    return Record("SnapR " + std::to_string(index) + " " + std::to_string(count) + " " +
                  std::to_string(mode) + (reserved ? " reserved" : ""));
  }
  HRESULT Pause(int32_t pause, int32_t device_too) override {
    return Record("Pause " + std::to_string(pause) + " " + std::to_string(device_too));
  }
  HRESULT Stop() override { return Record("Stop"); }
  // Either output may be null, since the export lets a caller ask for just one of the two.
  HRESULT get_RawFormat(uint32_t* fourcc, uint32_t* bits) override {
    if (fourcc) *fourcc = 0x42474752;
    if (bits) *bits = 12;
    return Record("get_RawFormat");
  }
  HRESULT put_ExpoTime(uint32_t microseconds) override {
    return Record("put_ExpoTime " + std::to_string(microseconds));
  }
  // Null gets a text of its own instead of an error, so a test can see that the export hands a
  // null rectangle through.
  HRESULT put_AEAuxRect(const Rect* rect) override {
    if (rect == nullptr) return Record("put_AEAuxRect null");
    return Record("put_AEAuxRect " + std::to_string(rect->left) + "," + std::to_string(rect->top) +
                  "," + std::to_string(rect->right) + "," + std::to_string(rect->bottom));
  }
  // Only one edge is written, so the test can tell whether the caller's other three values survive
  // the round trip. The null case returns before Record and therefore leaves no entry in calls.
  HRESULT get_AEAuxRect(Rect* rect) override {
    if (rect == nullptr) return E_POINTER;
    rect->right = 77;  // the other edges stay as they came
    return Record("get_AEAuxRect");
  }
  // The parameter types are narrower than those the export accepts, so the recorded numbers are
  // what is left after the conversion. The data and count pointers are not recorded.
  HRESULT DllVenReq(uint8_t scramble, uint8_t request, uint8_t direction, uint16_t value,
                    uint16_t index, void*, uint16_t length, uint32_t*) override {
    return Record("VenReq " + std::to_string(scramble) + " " + std::to_string(request) + " " +
                  std::to_string(direction) + " " + std::to_string(value) + " " +
                  std::to_string(index) + " " + std::to_string(length));
  }
  HRESULT rwc_Flash(uint32_t action, uint32_t address, uint32_t length, void*) override {
    return Record("rwc_Flash " + std::to_string(action) + " " + std::to_string(address) + " " +
                  std::to_string(length));
  }

  // Arguments of the latest start. Each start replaces the whole list, so it holds either nothing
  // or nine entries.
  std::vector<void*> start;

 private:
  HRESULT Record(std::string call) {
    calls.push_back(std::move(call));
    return answer;
  }
  // Writes "buffer" or "null" instead of the address, which keeps the expected texts constant.
  static std::string Describe(void* image, int32_t bits, int32_t pitch) {
    return std::string(image ? "buffer" : "null") + " " + std::to_string(bits) + " " +
           std::to_string(pitch);
  }
  // The record is filled even when the answer is a failure. That is deliberate use for the tests:
  // a size that stays unchanged in the caller's variables was then held back by the export, not by
  // the camera.
  HRESULT Pull(const char* kind, void* image, int32_t bits, int32_t pitch,
               VexocamFrameInfoV2* info) {
    if (info) {
      info->width = pulled_width;
      info->height = pulled_height;
    }
    return Record(std::string(kind) + " " + Describe(image, bits, pitch) +
                  (info ? " info" : " noinfo"));
  }
};

int ProbeCamera::destroyed = 0;

// A camera class with region modes of its own.
class RoiModeCamera : public FakeCamera {
 public:
  using FakeCamera::FakeCamera;
  // Returns the sum so that one number shows that all three arguments arrived: 1, 2 and 3 give 6.
  HRESULT put_RoiMode(int32_t mode, uint32_t a, uint32_t b) override {
    return static_cast<HRESULT>(mode + a + b);
  }
  HRESULT get_RoiMode(int32_t* mode, uint32_t* a, uint32_t* b) override {
    *mode = 1;
    *a = 2;
    *b = 3;
    return S_OK;
  }
};

// GoogleTest builds a new fixture for each test, so calls and answers start afresh. The members
// depend on their order: the camera is made from the model's description and the handle from the
// camera. The small buffer is enough because ProbeCamera checks the image pointer only for null
// and writes nothing through it.
class Exports : public testing::Test {
 protected:
  CameraModel model_{kModelSensorTemp};
  std::unique_ptr<ProbeCamera> camera_ = MakeCamera<ProbeCamera>(model_.desc, NewConfig());
  HZecam h_ = HandleOf(camera_.get());
  uint8_t buffer_[64] = {};
};

// --- Pulls ------------------------------------------------------------------------------------

TEST_F(Exports, PullWithoutBufferNeedsBothSizePointers) {
  uint32_t width = 0;
  uint32_t height = 0;
  // Without a buffer the sizes are all the call could deliver, so one missing pointer is enough
  // for a refusal, whichever of the two it is.
  EXPECT_EQ(Zecam_PullImage(h_, nullptr, 24, &width, nullptr), E_INVALIDARG);
  EXPECT_EQ(Zecam_PullStillImage(h_, nullptr, 24, nullptr, &height), E_INVALIDARG);
  EXPECT_TRUE(camera_->calls.empty());

  // A look at the next image's size.
  EXPECT_EQ(Zecam_PullImage(h_, nullptr, 24, &width, &height), S_OK);
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
  EXPECT_EQ(Zecam_PullStillImageWithRowPitch(h_, nullptr, 48, -1, &width, &height), S_OK);
  // The export without a pitch parameter reaches the camera with pitch 0, while the explicit -1
  // arrives unchanged.
  EXPECT_EQ(camera_->calls,
            (std::vector<std::string>{"video null 24 0 info", "still null 48 -1 info"}));
}

TEST_F(Exports, PullWithBufferReportsTheSizeOnlyOnSuccessAndOnlyWhereAsked) {
  uint32_t width = 1;
  uint32_t height = 2;
  // With a buffer the width pointer may be missing. The recorded "info" shows that the camera is
  // given a record all the same, from which the height is taken.
  EXPECT_EQ(Zecam_PullImageWithRowPitch(h_, buffer_, 24, 12, nullptr, &height), S_OK);
  EXPECT_EQ(height, 480u);
  camera_->answer = E_PENDING;
  height = 2;
  // The camera has put 640 and 480 into the record by the time it answers E_PENDING, yet the
  // caller's 1 and 2 must remain.
  EXPECT_EQ(Zecam_PullImage(h_, buffer_, 24, &width, &height), E_PENDING);
  EXPECT_EQ(width, 1u);
  EXPECT_EQ(height, 2u);
  EXPECT_EQ(camera_->calls,
            (std::vector<std::string>{"video buffer 24 12 info", "video buffer 24 0 info"}));
}

TEST_F(Exports, PullWithInformationRecordNeedsBufferOrRecord) {
  VexocamFrameInfoV2 info{};
  EXPECT_EQ(Zecam_PullImageV2(h_, nullptr, 24, nullptr), E_INVALIDARG);
  EXPECT_EQ(Zecam_PullStillImageWithRowPitchV2(h_, nullptr, 24, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(DllPullImageWithRowPitchV2(h_, nullptr, 24, 0, nullptr), E_INVALIDARG);
  EXPECT_TRUE(camera_->calls.empty());

  EXPECT_EQ(Zecam_PullImageV2(h_, nullptr, 24, &info), S_OK);
  EXPECT_EQ(info.width, 640u);
  // A missing record is passed on as null here, hence "noinfo" below. The exports with size
  // pointers differ in that they supply a record of their own.
  EXPECT_EQ(Zecam_PullStillImageV2(h_, buffer_, 32, nullptr), S_OK);
  EXPECT_EQ(DllPullImageWithRowPitchV2(h_, buffer_, 24, -1, &info), S_OK);
  EXPECT_EQ(camera_->calls,
            (std::vector<std::string>{"video null 24 0 info", "still buffer 32 0 noinfo",
                                      "video buffer 24 -1 info"}));
}

TEST_F(Exports, PullV3ChoosesVideoOrStill) {
  VexocamFrameInfoV3 info{};
  EXPECT_EQ(Zecam_PullImageV3(h_, nullptr, 1, 24, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(Zecam_PullImageV3(h_, buffer_, 0, 24, 0, nullptr), S_OK);
  // Any non-zero selector should mean still, so the test uses 7 rather than 1.
  EXPECT_EQ(Zecam_PullImageV3(h_, nullptr, 7, 48, -1, &info), S_OK);
  EXPECT_EQ(camera_->calls,
            (std::vector<std::string>{"V3 video buffer 24 0", "V3 still null 48 -1"}));
}

// --- Starts -----------------------------------------------------------------------------------

TEST_F(Exports, PushStartsNeedAFrameCallback) {
  int context = 0;
  EXPECT_EQ(Zecam_StartPushMode(h_, nullptr, &context), E_INVALIDARG);
  EXPECT_EQ(Zecam_StartPushModeV2(h_, nullptr, &context), E_INVALIDARG);
  // An event callback does not make up for the missing frame callback.
  EXPECT_EQ(Zecam_StartPushModeV3(h_, nullptr, &context, EventSink, &context), E_INVALIDARG);
  EXPECT_TRUE(camera_->calls.empty());
}

TEST_F(Exports, StartsPutTheirCallbacksInTheirPlaces) {
  // Two variables, so that their addresses reveal a swap of the frame context and the event
  // context.
  int data = 0;
  int events = 0;
  void* const v1 = reinterpret_cast<void*>(FrameSinkV1);
  void* const v2 = reinterpret_cast<void*>(FrameSinkV2);
  void* const ev = reinterpret_cast<void*>(EventSink);
  struct Case {
    const char* name;
    HRESULT (*start)(HZecam, int*, int*);
    std::vector<void*> expected;
  };
  const Case cases[] = {
      {"V1",
       [](HZecam h, int* d, int*) { return Zecam_StartPushMode(h, FrameSinkV1, d); },
       {v1, nullptr, nullptr, nullptr, nullptr, &data, nullptr, nullptr, nullptr}},
      {"V2",
       [](HZecam h, int* d, int*) { return Zecam_StartPushModeV2(h, FrameSinkV2, d); },
       {nullptr, v2, nullptr, nullptr, nullptr, &data, nullptr, nullptr, nullptr}},
      {"V3",
       [](HZecam h, int* d, int* e) {
         // The V3 start export takes a V2 frame callback, so the sink belongs in place 1 and place
         // 2 stays null. What it adds to the V2 start is the event callback and its context.
         return Zecam_StartPushModeV3(h, FrameSinkV2, d, EventSink, e);
       },
       {nullptr, v2, nullptr, nullptr, nullptr, &data, ev, &events, nullptr}},
      {"pull",
       [](HZecam h, int*, int* e) { return Zecam_StartPullModeWithCallback(h, EventSink, e); },
       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ev, &events, nullptr}},
      {"Dll pull",
       [](HZecam h, int*, int* e) { return DllStartPullModeWithCallback(h, EventSink, e); },
       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ev, &events, nullptr}},
  };
  for (const Case& c : cases) {
    // Without this, a start that never reached the camera could be judged by the list of the case
    // before it.
    camera_->start.clear();
    EXPECT_EQ(c.start(h_, &data, &events), S_OK) << c.name;
    EXPECT_EQ(camera_->start, c.expected) << c.name;
  }
}

TEST_F(Exports, PullStartWithoutEventCallbackStillGivesTheCameraOne) {
  int context = 0;
  ASSERT_EQ(Zecam_StartPullModeWithCallback(h_, nullptr, &context), S_OK);
  // Must stop the test on failure, because the entries 6 and 7 are read next.
  ASSERT_EQ(camera_->start.size(), 9u);
  auto* const given = reinterpret_cast<EventCallback>(camera_->start[6]);
  ASSERT_NE(given, nullptr);
  given(4, &context);  // does nothing, harmlessly
  EXPECT_EQ(camera_->start[7], &context);
}

// --- Snaps, pause, stop, close ------------------------------------------------------------------

TEST_F(Exports, SnapsFixCountAndRawMode) {
  // All three exports arrive as SnapR: Snap fixes the count at 1 and the mode at 0, SnapN passes
  // its count with mode 0, and SnapR uses mode 1. The index 0xFFFFFFFF goes through unchanged, as
  // 4294967295.
  EXPECT_EQ(Zecam_Snap(h_, 2), S_OK);
  EXPECT_EQ(Zecam_SnapN(h_, 0xFFFFFFFFu, 3), S_OK);
  EXPECT_EQ(Zecam_SnapR(h_, 1, 4), S_OK);
  EXPECT_EQ(camera_->calls,
            (std::vector<std::string>{"SnapR 2 1 0", "SnapR 4294967295 3 0", "SnapR 1 4 1"}));
}

TEST_F(Exports, PauseAlsoPausesTheDevice) {
  // The failure shows that the camera's answer comes back from this export, in contrast to
  // Zecam_Stop.
  camera_->answer = E_UNEXPECTED;
  EXPECT_EQ(Zecam_Pause(h_, 1), E_UNEXPECTED);
  EXPECT_EQ(camera_->calls, (std::vector<std::string>{"Pause 1 1"}));
}

TEST_F(Exports, StopAnswersZeroWhateverTheCameraSaid) {
  // With a failure set, S_OK can only come from the export itself, and the recorded call shows
  // that the camera was still asked to stop.
  camera_->answer = E_WRONG_THREAD;
  EXPECT_EQ(Zecam_Stop(h_), S_OK);
  EXPECT_EQ(camera_->calls, (std::vector<std::string>{"Stop"}));
}

TEST_F(Exports, CloseDestroysTheCamera) {
  const int before = ProbeCamera::destroyed;
  // The export destroys the object, so the unique_ptr has to give it up first or it would be
  // deleted twice. From here on h_ dangles.
  Zecam_Close(HandleOf(camera_.release()));
  EXPECT_EQ(ProbeCamera::destroyed, before + 1);
}

// --- Queries and device access -------------------------------------------------------------------

TEST_F(Exports, RawFormatNeedsAtLeastOneOutput) {
  uint32_t bits = 0;
  EXPECT_EQ(Zecam_get_RawFormat(h_, nullptr, nullptr), E_INVALIDARG);
  EXPECT_TRUE(camera_->calls.empty());
  EXPECT_EQ(Zecam_get_RawFormat(h_, nullptr, &bits), S_OK);
  EXPECT_EQ(bits, 12u);
}

TEST_F(Exports, GuidePortStateAnswersOneWhenIdle) {
  const struct {
    int device_state;  // what the camera's operation answers
    // The export inverts the state: 0 from the camera gives 1, and 1 gives 0. A device error also
    // gives 0, so a caller cannot tell it from a busy port.
    HRESULT expected;
  } cases[] = {{0, 1}, {1, 0}, {E_DEVICE_IO, 0}};
  for (const auto& c : cases) {
    camera_->hw().guide_state = c.device_state;
    EXPECT_EQ(Zecam_ST4PlusGuideState(h_), c.expected) << c.device_state;
  }
}

TEST_F(Exports, QueryModelGivesTheModelRecord) {
  // Compares addresses: the export returns the model's own record, not a copy.
  EXPECT_EQ(Zecam_query_Model(h_), &model_.desc.pub);
}

TEST_F(Exports, VendorRequestNarrowsItsArguments) {
  uint32_t transferred = 0;
  // Each value is too wide for its parameter and keeps only its low bits: 0x101 becomes 1, 0x1FE
  // becomes 254 and 0x2C0 becomes 192 in 8 bits; 0x12345 becomes 0x2345, or 9029, and 0xABCDE
  // becomes 0xBCDE, or 48350, in 16 bits.
  EXPECT_EQ(DllVenReq(h_, 0x101, 0x1FE, 0x2C0, 0x12345, 0xABCDE, buffer_, 8, &transferred), S_OK);
  EXPECT_EQ(camera_->calls, (std::vector<std::string>{"VenReq 1 254 192 9029 48350 8"}));
}

TEST_F(Exports, FlashAccessUnderBothNames) {
  EXPECT_EQ(Zecam_rwc_Flash(h_, 1, 0x1000, 256, buffer_), S_OK);
  EXPECT_EQ(DllRwcFlash(h_, 2, 0x2000, 16, buffer_), S_OK);
  EXPECT_EQ(camera_->calls,
            (std::vector<std::string>{"rwc_Flash 1 4096 256", "rwc_Flash 2 8192 16"}));
}

TEST_F(Exports, ForwardingPassesArgumentsAndResultUnchanged) {
  // S_FALSE is a success code other than S_OK, so an export that reduced its result to success or
  // failure would be noticed.
  camera_->answer = S_FALSE;
  EXPECT_EQ(Zecam_put_ExpoTime(h_, 20000), S_FALSE);
  EXPECT_EQ(camera_->calls, (std::vector<std::string>{"put_ExpoTime 20000"}));
}

TEST_F(Exports, RectanglesReachTheCameraAndComeBack) {
  const VexocamRect in = {8, 16, 640, 480};
  EXPECT_EQ(Zecam_put_AEAuxRect(h_, &in), S_OK);
  EXPECT_EQ(Zecam_put_AEAuxRect(h_, nullptr), S_OK);
  VexocamRect out = {1, 2, 3, 4};
  EXPECT_EQ(Zecam_get_AEAuxRect(h_, &out), S_OK);
  EXPECT_EQ(out.left, 1);
  EXPECT_EQ(out.top, 2);
  EXPECT_EQ(out.right, 77);
  EXPECT_EQ(out.bottom, 4);
  EXPECT_EQ(Zecam_get_AEAuxRect(h_, nullptr), E_POINTER);
  EXPECT_EQ(camera_->calls, (std::vector<std::string>{"put_AEAuxRect 8,16,640,480",
                                                      "put_AEAuxRect null", "get_AEAuxRect"}));
}

TEST_F(Exports, CompanionInterfacesAnswerThroughQueryInterface) {
  uint16_t revision = 0;
  EXPECT_EQ(Zecam_get_Revision(h_, &revision), S_OK);
  EXPECT_EQ(revision, 0x0123);

  camera_->refuse_companions = true;
  char text[64] = {};
  int32_t width = 0;
  int32_t height = 0;
  // The camera refuses with E_NOINTERFACE, but callers of the exports are to see E_NOTIMPL.
  EXPECT_EQ(Zecam_get_FwVersion(h_, text), E_NOTIMPL);
  EXPECT_EQ(Zecam_get_HwVersion(h_, text), E_NOTIMPL);
  EXPECT_EQ(Zecam_get_ProductionDate(h_, text), E_NOTIMPL);
  EXPECT_EQ(Zecam_get_FpgaVersion(h_, text), E_NOTIMPL);
  EXPECT_EQ(Zecam_get_Revision(h_, &revision), E_NOTIMPL);
  EXPECT_EQ(Zecam_get_SerialNumber(h_, text), E_NOTIMPL);
  EXPECT_EQ(Zecam_get_StillResolution(h_, 0, &width, &height), E_NOTIMPL);
  EXPECT_EQ(Zecam_get_StillResolutionNumber(h_), E_NOTIMPL);
}

TEST(RoiModeExports, CameraWithoutRegionModesAnswersNotImplemented) {
  CameraModel model(kModelSensorTemp);
  auto plain = MakeCamera<FakeCamera>(model.desc, NewConfig());
  int32_t mode = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  EXPECT_EQ(Zecam_put_RoiMode(HandleOf(plain.get()), 1, 2, 3), E_NOTIMPL);
  EXPECT_EQ(Zecam_get_RoiMode(HandleOf(plain.get()), &mode, &a, &b), E_NOTIMPL);

  auto own = MakeCamera<RoiModeCamera>(model.desc, NewConfig());
  EXPECT_EQ(Zecam_put_RoiMode(HandleOf(own.get()), 1, 2, 3), 6);
  EXPECT_EQ(Zecam_get_RoiMode(HandleOf(own.get()), &mode, &a, &b), S_OK);
  EXPECT_EQ(mode + a + b, 6u);
}

// --- Trace lines
// -----------------------------------------------------------------------------------

TEST_F(Exports, TraceLinesNameTheExportAndItsArguments) {
  TraceLog& log = TraceLog::Get();
  // Take also empties the log, so the comparison below starts with the first call of this test.
  log.Take();
  const std::string hs = PointerText(h_);
  uint32_t width = 0;
  uint32_t height = 0;

  Zecam_put_ExpoTime(h_, 20000);
  // Gives two lines, the export's own and then one from the option's handling, so both must appear
  // in this order.
  Zecam_put_Option(h_, 0x0B, -1);
  // The value is traced as an unsigned 16-bit number: 65536 - 300 = 65236.
  Zecam_put_Temperature(h_, -300);
  Zecam_set_Name(h_, nullptr);
  // Traced under the name of the export it goes through, with the pitch of 0 that it adds. The two
  // OnePush calls below likewise appear under the names ending in Once.
  Zecam_PullImage(h_, nullptr, 24, &width, &height);
  Zecam_AwbOnePush(h_, nullptr, nullptr);
  Zecam_DfcOnePush(h_);
  Zecam_put_Size(nullptr, 1280, 960);
  // The first argument here is text, not a handle, so its null is written "(null)" where a null
  // pointer gives "(nil)".
  Zecam_put_Name(nullptr, "bench");
  Zecam_Update("vx-1-2-3-4", nullptr, nullptr, nullptr);
  Zecam_get_ExpoTime(h_, &width);  // getters are not traced

  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            "Zecam_put_ExpoTime: arg = (" + hs + ", 20000)",
                            "Zecam_put_Option: arg = (" + hs + ", 0x0b, -1)",
                            "putOption: TRIGGER = -1",
                            "Zecam_put_Temperature: arg = (" + hs + ", 65236)",
                            "Zecam_set_Name: arg = (" + hs + ", (null))",
                            "Zecam_PullImageWithRowPitch: arg = (" + hs + ", (nil), 24, 0, " +
                                PointerText(&width) + ", " + PointerText(&height) + ")",
                            "Zecam_AwbOnce: arg = (" + hs + ", (nil), (nil))",
                            "Zecam_DfcOnce: arg = (" + hs + ")",
                            "Zecam_put_Size: arg = ((nil), 1280, 960)",
                            "Zecam_put_Name: arg = ((null), bench)",
                            "Zecam_Update: arg = (vx-1-2-3-4, (null), (nil), (nil))",
                        }));
}

TEST_F(Exports, LongTraceArgumentsAreCut) {
  TraceLog& log = TraceLog::Get();
  log.Take();
  // Far longer than a trace line may be. The line is cut at 1023 characters, what a buffer of 1024
  // holds beside the terminating zero, and ends in the path, without the closing parenthesis.
  const std::string path(5000, 'p');
  Zecam_FfcImport(h_, path.c_str());
  // The trace line; the import's own refusal may follow it.
  std::vector<std::string> lines = log.Take();
  ASSERT_GE(lines.size(), 1u);
  lines.resize(1);
  EXPECT_EQ(lines[0].size(), 1023u);
  EXPECT_EQ(lines[0].rfind("Zecam_FfcImport: arg = (", 0), 0u);
  EXPECT_EQ(lines[0].back(), 'p');
}

TEST_F(Exports, RawFlashAccessIsNeverTraced) {
  TraceLog& log = TraceLog::Get();
  // Raises the level first, so that the silence below is due to the export and not to the level.
  // The log is emptied afterwards, in case the call itself writes to it.
  ASSERT_EQ(Zecam_log_Level(3), S_OK);
  log.Take();
  DllRwcFlash(h_, 1, 0, 16, buffer_);
  DllRwcFlash(nullptr, 1, 0, 16, buffer_);
  EXPECT_TRUE(log.Take().empty());
  // The counterpart: the same operation under its other name does write a line, which shows that
  // tracing was on.
  Zecam_rwc_Flash(h_, 1, 0, 16, buffer_);
  EXPECT_EQ(log.Take().size(), 1u);
}

TEST_F(Exports, NothingIsTracedBelowDebugLevel) {
  TraceLog& log = TraceLog::Get();
  ASSERT_EQ(Zecam_log_Level(1), S_OK);
  log.Take();
  // Both handles are tried, because the refusal of a null handle is traced as well when the level
  // allows it.
  Zecam_put_ExpoTime(nullptr, 1000);
  Zecam_put_ExpoTime(h_, 1000);
  EXPECT_TRUE(log.Take().empty());
}

}  // namespace
}  // namespace zecam::test
