// Stream reception: the reassembly rules through OnDatagram (loss requests,
// duplicates, baskets, waiting, drops, flush, foreign and oversize
// datagrams) with the slot pool checked after every datagram, and whole
// streams from an emulated camera with loss, reordering and duplicates.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "api/clock.h"
#include "device/gige_command.h"
#include "device/gige_protocol.h"
#include "device/gige_socket.h"
#include "device/gige_stream.h"
#include "eventually.h"
#include "gigesim.h"
#include "scene.h"

namespace zecam::gige {
namespace {

using test::Eventually;

// A message the receiver sent: its kind and three words.
struct Sent {
  char kind;
  uint32_t a, b, c;
  bool operator==(const Sent& o) const {
    return kind == o.kind && a == o.a && b == o.b && c == o.c;
  }
};
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << s.kind << "(" << s.a << ", " << s.b << ", " << s.c << ")";
}
Sent Resend(uint32_t fno, uint32_t first, uint32_t last) { return {'L', fno, first, last}; }
Sent Ack(uint32_t fno) { return {'A', fno, 0, 0}; }

// A socket-free receiver of frames of `packets` full 100-byte payloads.
class Reassembly : public ::testing::TestWithParam<uint32_t> {
 protected:
  static constexpr uint32_t kPayload = 100;

  void Make(uint32_t hsize, uint64_t frameBytes) {
    hsize_ = hsize;
    frames_.clear();
    bytes_.clear();
    sent_.clear();
    fatal_.clear();
    GEngOutlets out;
    out.frame = [this](GPkt* const* pkts, uint32_t count) {
      std::vector<uint8_t> frame;
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_NE(pkts[i], nullptr) << i;
        frame.insert(frame.end(), pkts[i]->payload, pkts[i]->payload + pkts[i]->len);
      }
      frames_.push_back(GetLe32(pkts[0]->hdr + 4));
      bytes_.push_back(std::move(frame));
    };
    out.send = [this](const uint8_t* msg, size_t n) {
      ASSERT_EQ(n, kMinMessage);
      sent_.push_back({static_cast<char>(msg[3]), GetLe32(msg + 4), GetLe32(msg + 8),
                       msg[3] == kMsgResend ? GetLe32(msg + 12) : 0});
    };
    out.fatal = [this](int32_t code) { fatal_.push_back(code); };
    eng_ = std::make_unique<GEng>(GStreamShape{hsize, kPayload, frameBytes}, out);
    ASSERT_TRUE(eng_->HasSlots());
  }
  void SetUp() override { Make(16, 64 * kPayload); }

  // Every slot is free or held by a basket, after every datagram.
  void CheckSlots() {
    ASSERT_EQ(eng_->FreeSlots() + eng_->HeldSlots(), GEng::kBaskets * eng_->maxnum());
  }
  void Feed(const std::vector<uint8_t>& d) {
    eng_->OnDatagram(d.data(), d.size());
    CheckSlots();
  }
  std::vector<uint8_t> Packet(uint32_t fno, uint32_t pno, uint32_t tot, size_t len = kPayload) {
    std::vector<uint8_t> d(hsize_ + len, 0);
    const size_t h = hsize_ - 16;
    d[h] = kMagic0;
    d[h + 1] = kMagic1;
    PutLe32(&d[h + 4], fno);
    PutLe32(&d[h + 8], pno);
    PutLe32(&d[h + 12], tot);
    for (size_t i = 0; i < len; ++i) d[hsize_ + i] = static_cast<uint8_t>(fno * 31 + pno * 7 + i);
    return d;
  }
  void Send(uint32_t fno, uint32_t pno, uint32_t tot) { Feed(Packet(fno, pno, tot)); }
  void SendFrame(uint32_t fno, uint32_t tot) {
    for (uint32_t p = 0; p < tot; ++p) Send(fno, p, tot);
  }
  void Control(char kind, uint32_t v) {
    std::vector<uint8_t> d = {kMagic0, kMagic1, 0, static_cast<uint8_t>(kind), 0, 0, 0, 0};
    PutLe32(&d[4], v);
    Feed(d);
  }
  std::vector<Sent> Resends() {
    std::vector<Sent> out;
    for (const Sent& s : sent_)
      if (s.kind == 'L') out.push_back(s);
    return out;
  }

  uint32_t hsize_ = 16;
  std::unique_ptr<GEng> eng_;
  std::vector<uint32_t> frames_;
  std::vector<std::vector<uint8_t>> bytes_;
  std::vector<Sent> sent_;
  std::vector<int32_t> fatal_;
};

TEST_F(Reassembly, AGapBeforeALaterPacketIsAskedForAtOnce) {
  for (uint32_t p : {0u, 1u, 2u, 3u, 4u, 6u}) Send(1, p, 10);
  EXPECT_EQ(Resends(), (std::vector<Sent>{Resend(1, 5, 5)}));
  Send(1, 8, 10);
  EXPECT_EQ(Resends(), (std::vector<Sent>{Resend(1, 5, 5), Resend(1, 7, 7)}));
  EXPECT_EQ(eng_->lost(), 2u);
  for (uint32_t p : {5u, 7u, 9u}) Send(1, p, 10);
  EXPECT_EQ(frames_, (std::vector<uint32_t>{1}));
  EXPECT_EQ(sent_.back(), Ack(1));
}

TEST_F(Reassembly, LostFirstPacketsAreAskedForOnlyWhenTheCameraSaysItSentTheFrame) {
  Send(4, 2, 5);
  Send(4, 3, 5);
  EXPECT_TRUE(Resends().empty());
  Control('A', 4);
  EXPECT_EQ(Resends(), (std::vector<Sent>{Resend(4, 0, 1), Resend(4, 4, 4)}));
  EXPECT_EQ(sent_.back(), Ack(0));  // every camera message is answered
  EXPECT_EQ(eng_->ack(), 1u);
}

TEST_F(Reassembly, DuplicatesChangeNothingAndOnePacketFramesGoAtOnce) {
  Send(1, 0, 3);
  Send(1, 0, 3);
  EXPECT_EQ(eng_->basket(0).num, 1u);
  Send(2, 0, 1);  // frame 1 is far from complete: frame 2 need not wait
  EXPECT_EQ(frames_, (std::vector<uint32_t>{2}));
  EXPECT_EQ(eng_->lastFno(), 2u);
  // Frame 1 is older than a delivered frame: dropped, and its packets are no
  // stream packets any more.
  EXPECT_EQ(eng_->HeldSlots(), 0u);
  Send(1, 1, 3);
  EXPECT_EQ(eng_->HeldSlots(), 0u);
}

TEST_F(Reassembly, FramesArriveInOrderAndTheyAreByteExact) {
  eng_->SetWaitPercent(100);
  Send(7, 0, 2);
  SendFrame(8, 2);
  EXPECT_TRUE(frames_.empty());  // 8 waits for 7 while 7 collects
  Send(7, 1, 2);
  ASSERT_EQ(frames_, (std::vector<uint32_t>{7, 8}));
  std::vector<uint8_t> expected;
  for (uint32_t p = 0; p < 2; ++p) {
    const auto d = Packet(8, p, 2);
    expected.insert(expected.end(), d.begin() + 16, d.end());
  }
  EXPECT_EQ(bytes_[1], expected);
}

TEST_F(Reassembly, AFifthFrameTakesTheOldestBasketAndAnOlderOneNone) {
  for (uint32_t f = 2; f <= 5; ++f) Send(f, 0, 3);
  Send(1, 0, 3);  // older than every frame collecting
  EXPECT_EQ(eng_->discard(), 1u);
  EXPECT_EQ(eng_->dropped(), 0u);
  Send(6, 0, 3);
  EXPECT_EQ(eng_->dropped(), 1u);
  EXPECT_EQ(eng_->HeldSlots(), 4u);
  for (size_t b = 0; b < GEng::kBaskets; ++b) EXPECT_NE(eng_->basket(b).fno, 2u);
  // A complete frame that waited for the evicted one goes at once.
  eng_->SetWaitPercent(100);
  Send(3, 1, 3);
  Send(3, 2, 3);
  EXPECT_EQ(frames_, (std::vector<uint32_t>{3}));
}

TEST_F(Reassembly, ADroppedMessageDropsOlderBasketsThenDeliversWhatMayGo) {
  eng_->SetWaitPercent(100);
  Send(10, 0, 2);
  Send(11, 0, 2);
  Send(12, 0, 2);
  SendFrame(13, 2);
  EXPECT_TRUE(frames_.empty());
  Control('D', 12);
  EXPECT_EQ(frames_, (std::vector<uint32_t>{13}));
  EXPECT_EQ(eng_->HeldSlots(), 0u);
}

TEST_F(Reassembly, AFlushDropsEveryBasketAndStartsTheNumbersAfresh) {
  SendFrame(5, 2);
  Send(6, 0, 2);
  sent_.clear();
  eng_->RequestFlush();
  // The flush runs before the next datagram: frame 6 is gone, the camera
  // is told 0, and its frame numbers count from the start again.
  Send(3, 0, 1);
  EXPECT_EQ(sent_, (std::vector<Sent>{Ack(0), Ack(3)}));
  EXPECT_EQ(frames_, (std::vector<uint32_t>{5, 3}));
  EXPECT_EQ(eng_->HeldSlots(), 0u);
}

// Packets of a frame must agree on its length; a frame goes out only with
// every packet 0 to tot - 1, and the hook gets tot slots.
TEST_F(Reassembly, PacketsDisagreeingOnTheFrameLengthAreNotPlaced) {
  Send(1, 0, 3);
  Send(1, 1, 2);  // tot 2 would complete the frame with slot 2 empty
  Send(1, 2, 4);
  EXPECT_TRUE(frames_.empty());
  EXPECT_EQ(eng_->basket(0).num, 1u);
  Send(1, 1, 3);
  Send(1, 2, 3);
  EXPECT_EQ(frames_, (std::vector<uint32_t>{1}));
}

TEST_F(Reassembly, ShortForeignAndOversizeDatagramsAreCountedAndThrownAway) {
  const std::vector<uint8_t> shortOne = {kMagic0, kMagic1, 0, 'A', 1, 0, 0};
  Feed(shortOne);
  EXPECT_TRUE(sent_.empty());  // not acknowledged
  std::vector<uint8_t> foreign(40, 0x11);
  Feed(foreign);
  EXPECT_EQ(sent_.size(), 1u);
  Feed(Packet(1, 0, 2, kPayload + 1));  // a longer payload than the stream's
  EXPECT_EQ(eng_->HeldSlots(), 0u);
  EXPECT_EQ(eng_->oversize(), 1u);
  EXPECT_EQ(eng_->recv(), 3u);
  EXPECT_EQ(eng_->discard(), 3u);
  Feed(Packet(1, 0, 64 * 2));  // more packets than a frame can have
  EXPECT_EQ(eng_->HeldSlots(), 0u);
  EXPECT_TRUE(fatal_.empty());
}

TEST_F(Reassembly, ManyOversizeDatagramsEndTheStreamWithCodeTwo) {
  // Within the first 100 datagrams no share counts.
  for (int i = 0; i < 100; ++i) Feed(Packet(9, 0, 2, kPayload + 8));
  EXPECT_TRUE(fatal_.empty());
  Feed(Packet(9, 0, 2, kPayload + 8));
  EXPECT_EQ(fatal_, (std::vector<int32_t>{kEventOversize}));
  EXPECT_FALSE(eng_->running());

  Make(16, 64 * kPayload);
  SendFrame(1, 64);
  for (uint32_t p = 0; p < 31; ++p) Send(2, p, 64);
  for (int i = 0; i < 10; ++i) Feed(Packet(9, 0, 2, kPayload + 8));
  EXPECT_TRUE(fatal_.empty());  // 10 of 105
  Feed(Packet(9, 0, 2, kPayload + 8));
  EXPECT_EQ(fatal_, (std::vector<int32_t>{kEventOversize}));  // 11 of 106
}

TEST_F(Reassembly, AnOldFrameNumberAfterDeliveryIsAControlDatagramOrForeign) {
  SendFrame(3, 1);
  sent_.clear();
  Send(2, 0, 1);  // hsize 16: begins with "XW", kind byte 0
  EXPECT_EQ(eng_->ack(), 1u);
  EXPECT_EQ(sent_, (std::vector<Sent>{Ack(3)}));
  Make(18, 64 * kPayload);
  SendFrame(3, 1);
  Send(2, 0, 1);  // hsize 18: the prefix is not "XW"
  EXPECT_EQ(eng_->ack(), 0u);
  EXPECT_EQ(eng_->discard(), 1u);
}

TEST_F(Reassembly, EighteenByteHeadersCarryTheSamePayload) {
  Make(18, 64 * kPayload);
  SendFrame(1, 3);
  ASSERT_EQ(frames_, (std::vector<uint32_t>{1}));
  EXPECT_EQ(bytes_[0].size(), 3 * kPayload);
  EXPECT_EQ(bytes_[0][0], Packet(1, 0, 3)[18]);
}

TEST(GEngPool, SlotCountsAreComputedInSixtyFourBitsAndCapped) {
  // 32-bit products of this frame wrap to a few slots.
  GEng huge(GStreamShape{16, 1408, uint64_t{65535} * 65535 * 2}, {});
  EXPECT_FALSE(huge.HasSlots());
  GEng none(GStreamShape{16, 1408, 0}, {});
  EXPECT_FALSE(none.HasSlots());
  GEng hd(GStreamShape{16, 1408, 1920 * 1080}, {});
  ASSERT_TRUE(hd.HasSlots());
  EXPECT_EQ(hd.maxnum() % 32, 0u);
  EXPECT_GE(uint64_t{hd.maxnum()} * 1408, 1920u * 1080 + 16);
}

// --- Whole streams from an emulated camera --------------------------------

constexpr char kCamera[] = "gs1";

class GigeStream : public ::testing::Test {
 protected:
  void SetUp() override {
    gigesim::EmulatorOptions options;
    options.discovery_port = 0;
    options.notify_period_ms = 0;
    emulator_ = std::make_unique<gigesim::Emulator>(options);
  }
  void TearDown() override {
    if (camera_) camera_->StopStream();
    emulator_->Stop();
  }
  void Serve(const gigesim::CameraConfig& config) {
    config_ = config;
    std::string error;
    ASSERT_TRUE(emulator_->AddCamera(config_, &error)) << error;
    emulator_->Start();
    const std::vector<uint8_t> block = gigesim::WriteBlock(gigesim::BlockOf(
        config_, emulator_->ctrlport(config_.name), emulator_->dataport(config_.name)));
    GCamInfo info;
    std::string refusal;
    ASSERT_TRUE(AcceptCamInfo(block.data(), block.size(), AF_INET, config_.ip, &info, &refusal))
        << refusal;
    camera_ = GCam::Connect(info, "127.0.0.1", -1, 1500);
    camera_->SetFrameHook([this](GPkt* const* pkts, uint32_t count) {
      std::vector<uint8_t> frame;
      for (uint32_t i = 0; i < count; ++i)
        frame.insert(frame.end(), pkts[i]->payload, pkts[i]->payload + pkts[i]->len);
      std::lock_guard<std::mutex> lock(mutex_);
      fnos_.push_back(GetLe32(pkts[0]->hdr + 4));
      frames_.push_back(std::move(frame));
    });
    camera_->SetEventHook([this](int32_t event, int32_t) { events_.push_back(event); });
  }
  size_t Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
  }
  // Waits until `count` frames arrived, as long as frames keep coming: a
  // loaded machine under a sanitizer may take minutes for large frames, but
  // a stalled stream fails within one patience.
  bool FramesKeepComingUntil(size_t count) {
    for (size_t seen = Frames(); seen < count; seen = Frames())
      if (!Eventually([&] { return Frames() > seen; })) return false;
    return true;
  }
  // The camera's frame fno: the scene's pixels.
  std::vector<uint8_t> Expected(uint32_t fno, uint32_t width, uint32_t height) {
    if (!scene_ || scene_->width() != width || scene_->height() != height)
      scene_ = std::make_unique<scene::SceneFrames>(config_.layout, 8, width, height);
    std::vector<uint8_t> frame(size_t{width} * height);
    scene_->Copy(fno, 0, frame.data(), frame.size());
    return frame;
  }
  std::unique_ptr<scene::SceneFrames> scene_;

  gigesim::CameraConfig config_;
  std::unique_ptr<gigesim::Emulator> emulator_;
  std::shared_ptr<GCam> camera_;
  std::mutex mutex_;
  std::vector<uint32_t> fnos_;
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<int32_t> events_;
};

TEST_F(GigeStream, FramesArriveWholeInOrderThroughLossReorderingAndDuplicates) {
  gigesim::CameraConfig config;
  config.name = kCamera;
  config.ip = "127.0.0.21";
  config.resolutions = {{1920, 1080}};
  config.fps = 0;
  config.rate = 4000;
  config.faults.seed = 46;
  config.faults.loss = 0.01;
  config.faults.reorder = 0.01;
  config.faults.duplicate = 0.01;
  Serve(config);
  const int32_t full[4] = {0, 0, 0, 0};
  ASSERT_EQ(camera_->StartStream(0, 0, full), S_OK);
  EXPECT_EQ(camera_->StartStream(0, 0, full), S_FALSE);
  ASSERT_TRUE(FramesKeepComingUntil(200));
  ASSERT_EQ(camera_->StopStream(), S_OK);
  EXPECT_EQ(camera_->StopStream(), S_FALSE);
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 1; i < fnos_.size(); ++i) ASSERT_LT(fnos_[i - 1], fnos_[i]) << i;
  const gigesim::Counters counters = emulator_->CountersOf(kCamera);
  EXPECT_GT(counters.lost, 0u);
  EXPECT_GT(counters.resent, 0u);
  for (size_t i = 0; i < 200; ++i) {
    ASSERT_EQ(frames_[i].size(), 1920u * 1080 + config.trailer) << i;
    const std::vector<uint8_t> pixels(frames_[i].begin(), frames_[i].begin() + 1920 * 1080);
    ASSERT_TRUE(pixels == Expected(fnos_[i], 1920, 1080)) << "frame " << fnos_[i];
    EXPECT_EQ(GetLe32(frames_[i].data() + 1920 * 1080), fnos_[i]);
  }
  // Acknowledgements and resend requests reached the camera's data port
  // from this host, addressed to the camera alone.
  size_t acks = 0, resends = 0;
  const std::string data = config.ip + ":" + std::to_string(emulator_->dataport(kCamera));
  for (const auto& e : emulator_->Journal(kCamera)) {
    if (e.socket != "data" || e.out) continue;
    if (e.kind == 'A' || e.kind == 'L') {
      EXPECT_EQ(e.to, data);
    }
    acks += e.kind == 'A';
    resends += e.kind == 'L';
  }
  EXPECT_GE(acks, 200u);
  EXPECT_GT(resends, 0u);
  EXPECT_TRUE(events_.empty());
}

TEST_F(GigeStream, WithoutResendsIncompleteFramesAreDroppedAndLaterOnesFlow) {
  gigesim::CameraConfig config;
  config.name = kCamera;
  config.ip = "127.0.0.22";
  config.resolutions = {{640, 480}};
  config.fps = 0;
  config.rate = 2000;
  config.faults.seed = 7;
  config.faults.loss = 0.01;
  config.faults.ignore_resend = true;
  Serve(config);
  const int32_t full[4] = {0, 0, 0, 0};
  ASSERT_EQ(camera_->StartStream(0, 0, full), S_OK);
  ASSERT_TRUE(FramesKeepComingUntil(40));
  const std::shared_ptr<GEng> engine = camera_->engine();
  ASSERT_TRUE(engine);
  ASSERT_EQ(camera_->StopStream(), S_OK);
  std::lock_guard<std::mutex> lock(mutex_);
  // Some frame numbers never arrived; every delivered frame is whole.
  EXPECT_GT(fnos_.back(), fnos_.size());
  EXPECT_GT(engine->lost(), 0u);
  for (size_t i = 0; i < fnos_.size(); ++i)
    ASSERT_TRUE(std::vector<uint8_t>(frames_[i].begin(), frames_[i].begin() + 640 * 480) ==
                Expected(fnos_[i], 640, 480))
        << fnos_[i];
}

TEST_F(GigeStream, StopSendsTheStopMessageAndEndsTheThread) {
  gigesim::CameraConfig config;
  config.name = kCamera;
  config.ip = "127.0.0.23";
  config.fps = 100;
  Serve(config);
  const int32_t region[4] = {64, 32, 64 + 128, 32 + 96};
  ASSERT_EQ(camera_->StartStream(1, 0, region), S_OK);
  ASSERT_TRUE(Eventually([&] { return Frames() >= 2; }));
  ASSERT_EQ(camera_->StopStream(), S_OK);
  const size_t frames = Frames();
  auto journal = emulator_->Journal(kCamera);
  ASSERT_TRUE(Eventually([&] {
    journal = emulator_->Journal(kCamera);
    for (const auto& e : journal)
      if (!e.out && e.kind == 'T') return true;
    return false;
  }));
  for (const auto& e : journal)
    if (!e.out && e.kind == 'S') {
      ASSERT_GE(e.bytes.size(), 16u);
      EXPECT_EQ(e.bytes[4], 1);
      EXPECT_EQ(e.bytes[6], 1);  // 1408-byte payloads
      EXPECT_EQ(GetLe16(&e.bytes[8]), 64);
      EXPECT_EQ(GetLe16(&e.bytes[12]), 128);
      EXPECT_EQ(GetLe16(&e.bytes[14]), 96);
    }
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(frames_.size(), frames);
  EXPECT_EQ(frames_[0].size(), 128u * 96 + config.trailer);
}

TEST_F(GigeStream, LocalCodesReachTheReceiverAndAStreamingCameraIsHeard) {
  gigesim::CameraConfig config;
  config.name = kCamera;
  config.ip = "127.0.0.24";
  config.fps = 200;
  Serve(config);
  EXPECT_EQ(camera_->put(kLocalPause, 1), S_OK);  // nothing to switch yet
  const int32_t full[4] = {0, 0, 0, 0};
  ASSERT_EQ(camera_->StartStream(1, 0, full), S_OK);
  ASSERT_TRUE(Eventually([&] { return Frames() >= 1; }));
  camera_->SetLastRx(0);
  ASSERT_TRUE(Eventually([&] { return camera_->lastRx() != 0; }));
  ASSERT_EQ(camera_->put(kLocalPause, 1), S_OK);
  ASSERT_EQ(camera_->put(kLocalFlush, 0), S_OK);
  ASSERT_EQ(camera_->put(kLocalWaitPercent, 0), S_OK);
  ASSERT_EQ(camera_->put(kLocalPause, 0), S_OK);
  // After the flush's acknowledgement of frame 0 the stream goes on.
  const size_t before = Frames();
  ASSERT_TRUE(Eventually([&] { return Frames() > before + 2; }));
  bool ackZero = false;
  for (const auto& e : emulator_->Journal(kCamera))
    if (!e.out && e.kind == 'A' && e.fno == 0) ackZero = true;
  EXPECT_TRUE(ackZero);
}

// A start message that reaches a port nobody listens on comes back as an
// ICMP error on the next receive: counted, and the stream waits on.
TEST(GigeStreamErrors, RefusedStartMessagesAreCountedNotFatal) {
  const int probe = socknew(MakeSockAddr("127.0.0.25", 0));
  ASSERT_GE(probe, 0);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &len), 0);
  close(probe);  // the port is closed again
  GCamInfo info;
  info.name = "closed";
  info.ip = "127.0.0.25";
  info.ctrlport = 9;
  info.dataport = ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
  info.hsize = 16;
  info.res = {GResolution{64, 64}};
  const std::shared_ptr<GCam> cam = GCam::Connect(info, "127.0.0.1", -1, 1500);
  std::atomic<int> events{0};
  cam->SetEventHook([&](int32_t, int32_t) { ++events; });
  const int32_t full[4] = {0, 0, 0, 0};
  ASSERT_EQ(cam->StartStream(0, 0, full), S_OK);
  const std::shared_ptr<GEng> engine = cam->engine();
  ASSERT_TRUE(Eventually([&] { return engine->icmpErrors() >= 2; }));
  EXPECT_TRUE(engine->running());
  EXPECT_EQ(events.load(), 0);
  EXPECT_EQ(cam->StopStream(), S_OK);
}

}  // namespace
}  // namespace zecam::gige
