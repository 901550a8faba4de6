// The network camera's device: frame assembly from packet slots (a record
// without sockets), and every operation against an emulated camera on
// loopback: what each command sends, which gates refuse without traffic,
// the queries, the memories (EEPROM, flash, defect table, UART), the I/O
// lines, and what is left after the device is closed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/clock.h"
#include "api/frame_records.h"
#include "api/model_table.h"
#include "device/gige_adapter.h"
#include "device/gige_device.h"
#include "device/gige_manager.h"
#include "device/gige_model.h"
#include "device/gige_protocol.h"
#include "device/gige_stream.h"
#include "eventually.h"
#include "gigesim.h"

namespace zecam::gige {
namespace {

using test::Eventually;

// --- Frame assembly ---------------------------------------------------------

struct AssemblyCase {
  const char* name;
  uint64_t sum;       // payload bytes the packets carry
  uint64_t capacity;  // bytes of the front buffer
  Rect region;        // a region frame when not empty
  // Distance of the sequence number from the end of the frame, as the camera states it; values
  // outside 4 to 64 do not fit a four-byte item into the 64-byte trailer.
  int16_t seq_at;     // key 0's value
  uint8_t ok;         // what the frame-done hook hears
  uint32_t flags;     // trailer flags set
  uint64_t excess;    // bytes counted beyond the frame
};

constexpr uint32_t kW = 1920, kH = 1080, kAux3 = 64;
// 1920 * 1080 + 64 = 2073664 bytes, at one byte a pixel.
constexpr uint64_t kNeed = uint64_t{kW} * kH + kAux3;

class Assembly : public ::testing::TestWithParam<AssemblyCase> {};

// The test stands in for the receive thread: it opens the device with two hooks, cuts a pattern
// into packets and calls AssembleFrame itself. The first hook lends a frame record, the second
// hears whether it was filled, and the rest compares the record with the source bytes.
TEST_P(Assembly, FramesAreCopiedUpToTheirSizeAndTheTrailerItemsReadInsideIt) {
  const AssemblyCase& c = GetParam();
  GCamInfo info;
  info.name = "fake";
  info.ip = "127.0.0.1";
  info.hsize = 16;
  info.aux3 = kAux3;
  info.res.push_back({kW, kH, 0, 1, 1, {}});
  // Key and distance back from the frame's end. The items follow one another without a gap: 60 - 8
  // = 52 for the time, 52 - 4 = 48 and 48 - 4 = 44 for two words, 44 - 2 = 42 for the first half
  // word.
  info.pairs = {{0, c.seq_at}, {1, 60}, {2, 52}, {5, 48}, {3, 44}, {4, 42}};
  std::vector<GigeResolutionDetail> details;
  ModelDesc row = GigeModelCandidate(info, &details);
  // The row points into details and does not own them, so details must outlive the device and must
  // not be resized.
  row.gige_res = details.data();
  auto cam = std::make_shared<GCam>(info, -1, -1);
  GImpl dev(cam, row, nullptr, static_cast<uint32_t>(kNeed));

  // Allocated to exactly the case's capacity, so that a write past it leaves the heap block.
  std::vector<uint8_t> buffer(c.capacity, 0);
  FrameRec rec;
  uint8_t heard = 0xFF;
  int calls = 0;
  dev.open(
      [&](GPkt**, uint32_t) {
        rec = FrameRec{};
        rec.raw.data = buffer.data();
        rec.raw.capacity = buffer.size();
        // A region is announced through the record the hook returns; AssembleFrame then expects
        // that region's size instead of the full frame.
        if (!c.region.IsEmpty()) {
          rec.raw.roi_active[0] = rec.raw.roi_active[1] = 1;
          rec.raw.roi[1] = c.region;
        }
        return &rec;
      },
      [&](FrameRec* r, uint8_t ok) {
        EXPECT_EQ(r, &rec);
        heard = ok;
        ++calls;
      });

  // The packets: a counting pattern, cut as a camera cuts it.
  std::vector<uint8_t> data(c.sum);
  // The second term shifts the pattern by one every 251 bytes. Without it the bytes would repeat
  // every 256, and a piece copied from a wrong offset could still match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  constexpr uint32_t kPayload = 8000;
  // Rounded up so the rest gets a slot: 2073664 bytes make 259 full packets and one of 1664.
  std::vector<GPkt> slots((c.sum + kPayload - 1) / kPayload);
  std::vector<GPkt*> packets;
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i].payload = data.data() + i * kPayload;
    slots[i].len = static_cast<uint32_t>(std::min<uint64_t>(kPayload, c.sum - i * kPayload));
    packets.push_back(&slots[i]);
  }
  dev.AssembleFrame(packets.data(), static_cast<uint32_t>(packets.size()));
  // A refused frame is reported as well, with 0, because the record lent by the first hook has to
  // come back.
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(heard, c.ok);
  EXPECT_EQ(dev.frameCounts().excess_bytes.load(), c.excess);
  if (!c.ok) return;
  // The region from 8, 4 to 72, 36 is 64 by 32 pixels, so 2048 + 64 = 2112 bytes.
  const uint64_t need =
      c.region.IsEmpty() ? kNeed : uint64_t(c.region.Width()) * uint64_t(c.region.Height()) + kAux3;
  EXPECT_EQ(rec.raw.size, need);
  EXPECT_EQ(rec.trailer_bytes, kAux3);
  EXPECT_EQ(std::memcmp(buffer.data(), data.data(), need), 0);
  EXPECT_EQ(rec.raw.flags & kFlagTrailerItems, c.flags);
  // Counts back from the end of the expected frame, not of the received data; in the Longer case
  // the trailer ends 5000 bytes before the last byte.
  const auto at = [&](uint64_t back) { return data.data() + need - back; };
  // Bit 0 stands for the sequence number. When it is clear, the test asks nothing of the field.
  if (c.flags & 1) {
    EXPECT_EQ(rec.raw.sequence, GetLe32(at(c.seq_at)));
  }
  EXPECT_EQ(rec.raw.timestamp, GetLe64(at(60)));
  EXPECT_EQ(rec.raw.trailer_word[0], GetLe32(at(52)));
  EXPECT_EQ(rec.raw.trailer_word[1], GetLe32(at(48)));
  EXPECT_EQ(rec.raw.trailer_half[0], static_cast<int16_t>(GetLe16(at(44))));
  EXPECT_EQ(rec.raw.trailer_half[1], static_cast<int16_t>(GetLe16(at(42))));
  // As the caller receives them.
  const VexocamFrameInfoV3 out = FrameInfoOf(rec.raw, kW, kH, false);
  // Read by byte offset, not by member name, so a change in the layout of the public structure
  // shows up here.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&out);
  EXPECT_EQ(GetLe32(bytes + 24), rec.raw.trailer_word[0]);
  EXPECT_EQ(GetLe32(bytes + 28), rec.raw.trailer_word[1]);
  EXPECT_EQ(static_cast<int16_t>(GetLe16(bytes + 32)), rec.raw.trailer_half[0]);
  EXPECT_EQ(static_cast<int16_t>(GetLe16(bytes + 34)), rec.raw.trailer_half[1]);
}

// One bit for each of the six pairs; 0x3E is the same set without bit 0, the sequence number.
constexpr uint32_t kAllItems = 0x3F;
constexpr uint32_t kNoSequence = 0x3E;

// Borders tried here: 64 missing bytes or a buffer one byte short refuse the frame, while surplus
// bytes are dropped and counted. For the four-byte sequence number, distances 4 and 64 are the
// extremes that fit; 3 would run past the end of the frame and 65 would start before the trailer.
// The region in a full frame leaves 2073664 - 2112 = 2071552 bytes over.
INSTANTIATE_TEST_SUITE_P(
    Frames, Assembly,
    ::testing::Values(
        // The pixels alone, without the trailer the camera promised.
        AssemblyCase{"PixelsOnly", uint64_t{kW} * kH, kNeed, {}, 64, 0, 0, 0},
        AssemblyCase{"Exact", kNeed, kNeed, {}, 64, 1, kAllItems, 0},
        // More packets than the frame needs: the buffer holds exactly the
        // frame, and the rest is counted (ASan would see a copy past it).
        AssemblyCase{"Longer", kNeed + 5000, kNeed, {}, 64, 1, kAllItems, 5000},
        AssemblyCase{"LongerThanTheBuffer", kNeed, kNeed - 1, {}, 64, 0, 0, 0},
        AssemblyCase{
            "Region", 64 * 32 + kAux3, 64 * 32 + kAux3, {8, 4, 72, 36}, 64, 1, kAllItems, 0},
        AssemblyCase{"RegionInALongerFrame",
                     kNeed,
                     kNeed,
                     {8, 4, 72, 36},
                     4,
                     1,
                     kAllItems,
                     kNeed - (64 * 32 + kAux3)},
        // Trailer values that do not lie inside the trailer read nothing.
        AssemblyCase{"ValueZero", kNeed, kNeed, {}, 0, 1, kNoSequence, 0},
        AssemblyCase{"ValueBelowTheItem", kNeed, kNeed, {}, 3, 1, kNoSequence, 0},
        AssemblyCase{"ValueAboveTheTrailer", kNeed, kNeed, {}, 65, 1, kNoSequence, 0},
        AssemblyCase{"ValueAboveTheFrame", kNeed, kNeed, {}, 32000, 1, kNoSequence, 0},
        AssemblyCase{"Negative", kNeed, kNeed, {}, -4, 1, kNoSequence, 0}),
    [](const ::testing::TestParamInfo<AssemblyCase>& info) {
      return std::string(info.param.name);
    });

TEST(AssemblyHooks, WithoutAFreeBufferTheFrameIsDroppedAndCounted) {
  GCamInfo info;
  info.res.push_back({64, 64, 0, 1, 1, {}});
  std::vector<GigeResolutionDetail> details;
  ModelDesc row = GigeModelCandidate(info, &details);
  row.gige_res = details.data();
  GImpl dev(std::make_shared<GCam>(info, -1, -1), row, nullptr, 64 * 64);
  int done = 0;
  // With no record lent there is nothing to give back, so the done hook stays silent, unlike for a
  // refused frame.
  dev.open([](GPkt**, uint32_t) { return nullptr; }, [&](FrameRec*, uint8_t) { ++done; });
  std::vector<uint8_t> data(64 * 64);
  GPkt slot;
  slot.payload = data.data();
  slot.len = static_cast<uint32_t>(data.size());
  GPkt* packets[] = {&slot};
  dev.AssembleFrame(packets, 1);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(dev.frameCounts().no_buffer.load(), 1u);
}

// The receive thread notes a frame's arrival with the time it reads then,
// which may be later than the time the manager's silence check read.
TEST(GigeSilence, AFrameNotedAfterTheCheckReadTheTimeIsNoSilence) {
  GCam cam(GCamInfo{}, -1, -1);
  int silent = 0;
  cam.SetEventHook([&](int32_t event, int32_t) { silent += event == kEventSilent; });
  cam.SetLastRx(100000);
  // In unsigned arithmetic 99999 - 100000 wraps to a huge value, which a plain difference would
  // take for a long silence.
  cam.CheckRetransmission(99999);
  EXPECT_EQ(silent, 0);
  // Exactly kSilenceMs is still tolerated; the event comes one millisecond later.
  cam.CheckRetransmission(100000 + kSilenceMs);
  EXPECT_EQ(silent, 0);
  cam.CheckRetransmission(100000 + kSilenceMs + 1);
  EXPECT_EQ(silent, 1);
}

// --- Operations against an emulated camera ------------------------------------

gigesim::CameraConfig Camera(const std::string& name, const std::string& ip) {
  gigesim::CameraConfig c;
  c.name = name;
  c.ip = ip;
  c.model = "GD";
  c.product = "GD Camera " + name;  // a row of its own
  c.resolutions = {{1920, 1080}, {960, 540}};
  return c;
}

// Every setting the gates look for, and every capability bit.
gigesim::CameraConfig FullCamera(const std::string& name, const std::string& ip) {
  gigesim::CameraConfig c = Camera(name, ip);
  // The three numbers are minimum, maximum and default, as the voltage range and the preset
  // defaults in the last test show.
  for (uint32_t code : {18u, 19u,   20u,   21u,   22u,   23u,   24u,   26u,   27u,   32u,  33u,
                        38u, 4124u, 4126u, 4127u, 8272u, 8273u, 8274u, 8275u, 8276u, 8300u})
    c.paras[code] = {0, 100, 7};
  c.paras[4127] = {10, 250, 20};
  c.flag = 1 | (uint64_t{1} << 10) | (uint64_t{1} << 17) | (uint64_t{1} << 22) |
           (uint64_t{1} << 19) | (uint64_t{1} << 20) | (uint64_t{1} << 26) | (uint64_t{1} << 38) |
           (uint64_t{1} << 39) | (uint64_t{1} << 40) | (uint64_t{1} << 42) | (uint64_t{1} << 43) |
           (uint64_t{1} << 45);
  c.optflag = 0x3E;
  c.ioctrol = 4;
  // Sizes of areas 0, 1 and 2; the flash and defect table tests depend on them.
  c.flash = {65536, 131072, 65536};
  return c;
}

class GigeDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    clk::FreezeForTesting();
    gigesim::EmulatorOptions options;
    options.discovery_port = 0;
    options.notify_period_ms = 0;
    options.now_ms = [] { return clk::NowMs(); };
    emulator_ = std::make_unique<gigesim::Emulator>(options);
  }
  void TearDown() override {
    // The devices go first, since they work through the manager, which in turn exists only after
    // Open was called.
    devices_.clear();
    if (manager_) manager_->Stop();
    emulator_->Stop();
    SetAdaptersForTesting(std::nullopt);
    clk::SetSpeedupForTesting(1);
  }

  // Serves `config`, discovers it and opens a device on its record.  A
  // camera with the timing words (flag bit 38) gets them in its block.
  GImpl& Open(const gigesim::CameraConfig& config) {
    // Meant for one call a test, because it starts the emulator and replaces the manager. A camera
    // passes through real discovery: the broadcast goes to the emulator, its block becomes a
    // record and a model row, and the device is built from these two.
    std::string error;
    EXPECT_TRUE(emulator_->AddCamera(config, &error)) << error;
    if (config.flag & (uint64_t{1} << 38)) {
      // The timing words are set in the block's fields, not in the configuration, and the altered
      // block is stored before the emulator starts.
      gigesim::BlockFields fields = gigesim::BlockOf(config, emulator_->ctrlport(config.name),
                                                     emulator_->dataport(config.name));
      fields.vminmargin = 10;
      fields.sensorclock = 74250000;
      fields.vminmax = 0x10000;
      // PlbGetTiming gives the upper half, 0x1234, as the clock and the lower, 0x56, as the
      // margin; aux2 is its third value.
      fields.aux1 = uint64_t{0x1234} << 32 | 0x56;
      fields.aux2 = 0x78;
      for (auto& r : fields.res) r[5] = 1100, r[6] = 2200;
      emulator_->SetBlock(config.name, gigesim::WriteBlock(fields));
    }
    emulator_->Start();
    // Keeps the broadcast on the loopback interface and aims it at the emulator's own port.
    AdapterSeam seam;
    seam.adapters = {{"127.0.0.1", 1500, "lo"}};
    seam.destination_ip = "127.255.255.255";
    seam.destination_port = emulator_->discovery_port();
    SetAdaptersForTesting(seam);
    // Runs on the manager's thread. A test must set onCamera_ before it calls Open, or the
    // discovery may pass unnoticed.
    manager_ = std::make_unique<GMngr>([this] {
      if (onCamera_) onCamera_();
    });
    manager_->Start();
    // With the clock frozen no broadcast falls due by itself; one period forward makes the manager
    // send it.
    clk::AdvanceForTesting(kBroadcastPeriodMs);
    const bool found = Eventually([&] { return manager_->Find(config.name) != nullptr; });
    // Open returns a reference and has nothing to return without a record, so it throws, which
    // GoogleTest reports as a failed test.
    if (!found) throw std::runtime_error("camera not discovered");
    name_ = config.name;
    std::shared_ptr<GCam> cam = manager_->Find(config.name);
    const ModelDesc* row = ModelRowOf(cam->device().model);
    // Room for two bytes a pixel and a 64-byte trailer. The device is held by pointer, so the
    // returned reference survives growth of the vector.
    devices_.push_back(std::make_unique<GImpl>(cam, *row, nullptr, 1920 * 1080 * 2 + 64));
    GImpl& dev = *devices_.back();
    EXPECT_EQ(dev.open(nullptr, nullptr), S_OK);
    return dev;
  }

  // The commands the camera received since the last Mark.
  std::vector<gigesim::JournalEntry> Commands() {
    std::vector<gigesim::JournalEntry> out;
    // Kind 'P' leaves out the opening request and the acknowledgements, so a test sees plain
    // commands alone.
    for (const gigesim::JournalEntry& e : emulator_->Journal(name_))
      if (e.socket == "ctrl" && !e.out && e.kind == 'P') out.push_back(e);
    return out;
  }
  // A command still queued at this point is journalled afterwards, so a test should first await
  // what it has sent.
  void Mark() { emulator_->ClearJournal(); }
  // Waits for the command with `code`, sent after the last Mark.
  std::optional<gigesim::JournalEntry> Await(uint32_t code) {
    std::optional<gigesim::JournalEntry> found;
    // The result of Eventually can be ignored: on a time-out found stays empty, and callers check
    // that.
    Eventually([&] {
      for (const gigesim::JournalEntry& e : Commands())
        if (e.code == code) {
          found = e;
          return true;
        }
      return false;
    });
    return found;
  }
  // Nothing but the reset (code 3) sent since the last Mark: a gated
  // operation sent nothing.
  void ExpectOnlyTheReset(GImpl& dev) {
    // The reset serves as a fence. Commands go out in order, so one wrongly sent by an earlier
    // call would reach the journal before it.
    ASSERT_EQ(dev.ResetDevice(), S_OK);
    ASSERT_TRUE(Await(3));
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 1u) << "first code " << commands.front().code;
  }

  std::unique_ptr<gigesim::Emulator> emulator_;
  std::unique_ptr<GMngr> manager_;
  std::vector<std::unique_ptr<GImpl>> devices_;
  std::string name_;
  // Runs on the manager's thread when a camera was discovered.
  std::function<void()> onCamera_;
};

// Only the manager's thread completes commands: a caller waiting there (an
// open inside the discovery callback) would wait for itself.
TEST_F(GigeDevice, AWaitingCommandOnTheManagerThreadFailsAtOnceAndSendsNothing) {
  // Both start with the opposite of what is expected, so a callback that did not run fails the
  // test.
  HRESULT waited = S_OK, queued = E_FAIL;
  onCamera_ = [&] {
    const std::shared_ptr<GCam> cam = manager_->Find("mgr");
    int32_t value = 0;
    waited = cam->GetU32(12, 0, &value);
    queued = cam->put(15, 1);  // a command that does not wait still goes
  };
  GImpl& dev = Open(Camera("mgr", "127.0.0.84"));
  EXPECT_EQ(waited, E_WRONG_THREAD);
  EXPECT_EQ(queued, S_OK);
  ASSERT_TRUE(Await(15));
  for (const auto& e : Commands()) EXPECT_NE(e.code, 12u);
  EXPECT_TRUE(dev.IsAlive());
}

struct CommandCase {
  const char* name;
  std::function<HRESULT(GImpl&)> call;
  uint32_t code;
  // The first four 32-bit words of the payload as the camera reads them.
  std::array<uint32_t, 4> p;
  uint32_t len;  // datagram length
};

TEST_F(GigeDevice, EveryCommandSendsItsCodeAndValues) {
  GImpl& dev = Open(FullCamera("cmd", "127.0.0.71"));
  // ApplyTriggerMode takes no argument and sends this member, hence the 2 in its row.
  dev.trigger_mode = 2;
  dev.readoutMode = 1;
  dev.precise = 0;
  const int32_t wb[3] = {300, 256, 400};
  const uint16_t bb[3] = {5, 6, 7};
  const double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Rows whose words are packed: sharpening puts 300 in the low half, 3 from bit 16 and 9 from bit
  // 24, giving 0x0903012C; -100 travels as its two's complement 0xFFFFFF9C; 'a', 'b', 'c' become
  // 0x636261 with the first byte lowest. The matrix sends 72 raw bytes, so 1.0 appears as the
  // words 0 and 0x3FF00000, followed by the two zero words of the next double.
  const std::vector<CommandCase> cases = {
      {"reset", [](GImpl& d) { return d.ResetDevice(); }, 3, {1, 0, 0, 0}, 30},
      {"time", [](GImpl& d) { return d.SetExpoTime(12345); }, 11, {12345, 0, 0, 0}, 30},
      {"gain", [](GImpl& d) { return d.SetExpoGain(250); }, 12, {250, 0, 0, 0}, 30},
      {"speed", [](GImpl& d) { return d.SetSpeed(2); }, 15, {2, 0, 0, 0}, 30},
      {"both", [](GImpl& d) { return d.SetExpoTimeGain(999, 120); }, 47, {999, 120, 0, 0}, 30},
      {"trigger", [](GImpl& d) { return d.Trigger(0xFFFF); }, 8233, {0xFFFF, 0, 0, 0}, 30},
      {"mode",
       [](GImpl& d) {
         d.SetMode(0, 1);
         return S_OK;
       },
       25,
       {1, 0, 0, 0},
       30},
      {"triggermode",
       [](GImpl& d) {
         d.ApplyTriggerMode();
         return S_OK;
       },
       8232,
       {2, 0, 0, 0},
       30},
      {"led", [](GImpl& d) { return d.SetLEDState(1, 2, 300); }, 27, {1, 2, 300, 0}, 30},
      {"heat", [](GImpl& d) { return d.SetHeat(3); }, 32, {3, 0, 0, 0}, 30},
      {"fan", [](GImpl& d) { return d.SetFan(2); }, 4124, {2, 0, 0, 0}, 30},
      {"tectarget",
       [](GImpl& d) { return d.SetTECTarget(-100, 0); },
       4126,
       {static_cast<uint32_t>(-100), 0, 0, 0},
       30},
      {"black", [](GImpl& d) { return d.SetBlackLevel(40); }, 18, {40, 0, 0, 0}, 30},
      {"tec", [](GImpl& d) { return d.SetTEC(1); }, 4125, {1, 0, 0, 0}, 30},
      {"cg", [](GImpl& d) { return d.SetCG(2, 0); }, 19, {2, 0, 0, 0}, 30},
      // The controller's switch: the camera's default (on) without an engine.
      {"lownoise", [](GImpl& d) { return d.SetLowNoise(0); }, 22, {1, 0, 0, 0}, 30},
      {"sharpen",
       [](GImpl& d) { return d.SetSharpening(300, 3, 9); },
       20,
       {300 | 3 << 16 | 9 << 24, 0, 0, 0},
       30},
      {"denoise", [](GImpl& d) { return d.SetDenoise(40); }, 21, {40, 0, 0, 0}, 30},
      {"aepercent", [](GImpl& d) { return d.SetAePercent(60); }, 24, {60, 0, 0, 0}, 30},
      {"antishutter", [](GImpl& d) { return d.SetAntiShutter(1); }, 26, {1, 0, 0, 0}, 30},
      {"globalreset", [](GImpl& d) { return d.SetGlobalResetMode(1); }, 23, {1, 0, 0, 0}, 30},
      {"pattern", [](GImpl& d) { return d.SetTestPattern(5); }, 38, {5, 0, 0, 0}, 30},
      {"tecvmax", [](GImpl& d) { return d.SetTECVoltageMax(200, 10); }, 4127, {200, 0, 0, 0}, 30},
      {"sequencer", [](GImpl& d) { return d.SetSequencer(1); }, 8276, {1, 0, 0, 0}, 30},
      {"seqtime",
       [](GImpl& d) { return d.SetSequencerExpoTime(3, 5000); },
       8278,
       {3, 5000, 0, 0},
       30},
      {"seqgain",
       [](GImpl& d) { return d.SetSequencerExpoGain(2, 150); },
       8279,
       {2, 150, 0, 0},
       30},
      {"expopost", [](GImpl& d) { return d.SetExpoPostDelay(11); }, 8272, {11, 0, 0, 0}, 30},
      {"expopre", [](GImpl& d) { return d.SetExpoPreDelay(12); }, 8273, {12, 0, 0, 0}, 30},
      {"linepre", [](GImpl& d) { return d.SetLinePreDelay(13); }, 8274, {13, 0, 0, 0}, 30},
      {"linepost", [](GImpl& d) { return d.SetLinePostDelay(14); }, 8275, {14, 0, 0, 0}, 30},
      {"light", [](GImpl& d) { return d.SetLightSource(2); }, 33, {2, 0, 0, 0}, 30},
      {"eventhw", [](GImpl& d) { return d.SetEventHardware(4, 1); }, 51, {4, 1, 0, 0}, 30},
      {"bandwidth", [](GImpl& d) { return d.SetBandwidth(80, 0); }, 4112, {80, 0, 0, 0}, 30},
      {"wb", [&](GImpl& d) { return d.IspSetWB(wb); }, 48, {300, 256, 400, 0}, 30},
      {"bb", [&](GImpl& d) { return d.IspSetBB(bb); }, 49, {5, 6, 7, 0}, 30},
      // The doubles themselves: 1.0 is 0x3FF0000000000000.
      {"matrix",
       [&](GImpl& d) { return d.IspSetMatrix(matrix); },
       50,
       {0, 0x3FF00000, 0, 0},
       12 + 72},
      {"awbrect", [](GImpl& d) { return d.IspSetAWBRect(1, 2, 3, 4); }, 44, {1, 2, 3, 4}, 30},
      {"aerect", [](GImpl& d) { return d.IspSetAERect(5, 6, 7, 8); }, 45, {5, 6, 7, 8}, 30},
      {"abbrect", [](GImpl& d) { return d.IspSetABBRect(9, 10, 11, 12); }, 46, {9, 10, 11, 12}, 30},
      {"pause", [](GImpl& d) { return d.Pause(1); }, 8, {1, 0, 0, 0}, 30},
      {"flush", [](GImpl& d) { return d.DdrFlush(); }, 42, {1, 0, 0, 0}, 30},
      {"realtime", [](GImpl& d) { return d.DdrRealtime(1); }, 43, {1, 0, 0, 0}, 30},
      {"name", [](GImpl& d) { return d.SetName("scope"); }, 2, {}, 30},
      {"io8286", [](GImpl& d) { return d.SetIoCmd8286(9); }, 8286, {9, 0, 0, 0}, 30},
      {"uart",
       [](GImpl& d) {
         const uint8_t bytes[3] = {'a', 'b', 'c'};
         return d.WriteUART(bytes, uint16_t{3});
       },
       8303,
       {0x636261, 0, 0, 0},
       30},
  };
  // Commands that do not wait may return before they are sent, so each row polls the journal for
  // its code before the next Mark clears it.
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mark();
    EXPECT_EQ(c.call(dev), S_OK);
    const auto sent = Await(c.code);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->len, c.len);
    // The name's payload is text, so its words are checked as a string below.
    if (c.code != 2) {
      EXPECT_EQ(sent->p, c.p);
    }
  }
  // The text of the name with its terminator.
  Mark();
  ASSERT_EQ(dev.SetName("scope"), S_OK);
  const auto name = Await(2);
  ASSERT_TRUE(name);
  // The payload begins after 12 header bytes, and the string ends at the first zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->bytes.data()) + 12), "scope");
  EXPECT_EQ(emulator_->Register("cmd", 11), 12345);
}

TEST_F(GigeDevice, AnOperationWithoutItsSettingOrBitSendsNothing) {
  gigesim::CameraConfig plain = Camera("plain", "127.0.0.72");
  // Camera names no settings, and these two clear the remaining conditions, so a gate has nothing
  // to open on.
  plain.optflag = 0;
  plain.ioctrol = 0;
  GImpl& dev = Open(plain);
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> gated = {
      {"led", [&] { return dev.SetLEDState(1, 1, 1); }},
      {"heat", [&] { return dev.SetHeat(1); }},
      {"fan", [&] { return dev.SetFan(1); }},
      {"tectarget", [&] { return dev.SetTECTarget(1, 0); }},
      {"black", [&] { return dev.SetBlackLevel(1); }},
      {"tec", [&] { return dev.SetTEC(1); }},
      {"cg", [&] { return dev.SetCG(1, 0); }},
      {"lownoise", [&] { return dev.SetLowNoise(1); }},
      {"sharpen", [&] { return dev.SetSharpening(1, 1, 1); }},
      {"denoise", [&] { return dev.SetDenoise(1); }},
      {"aepercent", [&] { return dev.SetAePercent(1); }},
      {"antishutter", [&] { return dev.SetAntiShutter(1); }},
      {"globalreset", [&] { return dev.SetGlobalResetMode(1); }},
      {"getglobalreset",
       [&] {
         int v = 0;
         return dev.GetGlobalResetMode(&v);
       }},
      {"pattern", [&] { return dev.SetTestPattern(1); }},
      {"tecvmax", [&] { return dev.SetTECVoltageMax(1, 0); }},
      {"sequencer", [&] { return dev.SetSequencer(1); }},
      {"getsequencer",
       [&] {
         uint8_t on = 0;
         return dev.GetSequencer(&on);
       }},
      {"seqnumber", [&] { return dev.SetSequencerNumber(3); }},
      {"seqtime", [&] { return dev.SetSequencerExpoTime(1, 1); }},
      {"seqgain", [&] { return dev.SetSequencerExpoGain(1, 1); }},
      {"expopost", [&] { return dev.SetExpoPostDelay(1); }},
      {"expopre", [&] { return dev.SetExpoPreDelay(1); }},
      {"linepre", [&] { return dev.SetLinePreDelay(1); }},
      {"linepost", [&] { return dev.SetLinePostDelay(1); }},
      {"light", [&] { return dev.SetLightSource(1); }},
      {"eventhw", [&] { return dev.SetEventHardware(1, 1); }},
      {"bandwidth", [&] { return dev.SetBandwidth(50, 1); }},
      {"temperature",
       [&] {
         int16_t t = 0;
         return dev.GetTemperature(&t);
       }},
      {"uartwrite",
       [&] {
         const uint8_t b = 1;
         return static_cast<HRESULT>(dev.WriteUART(&b, uint16_t{1}));
       }},
      {"uartread",
       [&] {
         uint8_t b = 0;
         return static_cast<HRESULT>(dev.ReadUART(&b, uint16_t{1}));
       }},
  };
  Mark();
  // Refusals come from the device itself, as E_NOTIMPL; one reset after the whole table is enough
  // to show that none reached the camera.
  for (const auto& [name, call] : gated) EXPECT_EQ(call(), E_NOTIMPL) << name;
  ExpectOnlyTheReset(dev);
  EXPECT_FALSE(dev.HasSharpening());
  EXPECT_FALSE(dev.HasDelays());
  EXPECT_FALSE(dev.HasIsp());
  EXPECT_FALSE(dev.HasExtControl());
  EXPECT_FALSE(dev.HasIoControl(0, 47, 0, nullptr));
  EXPECT_EQ(dev.PlbGetTECVoltageRange(), 0u);
}

TEST_F(GigeDevice, TheLinePreDelayAloneMakesTheDelaysAvailable) {
  gigesim::CameraConfig c = Camera("delay", "127.0.0.73");
  c.paras[8274] = {0, 1000, 0};
  GImpl& dev = Open(c);
  EXPECT_TRUE(dev.HasDelays());
  Mark();
  EXPECT_EQ(dev.SetLinePreDelay(77), S_OK);
  const auto sent = Await(8274);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->p[0], 77u);
}

TEST_F(GigeDevice, TemperaturesAtOrBelowAbsoluteZeroFailAndPushedOnesNeedNoTraffic) {
  GImpl& dev = Open(FullCamera("temp", "127.0.0.74"));
  int16_t t = 0;
  ASSERT_EQ(dev.GetTemperature(&t), S_OK);
  EXPECT_EQ(t, 250);
  // Tenths of a degree: -2730 is -273.0 and is refused, -2729 is the first value let through.
  emulator_->SetRegister("temp", 4131, -2730);
  EXPECT_EQ(dev.GetTemperature(&t), E_FAIL);
  emulator_->SetRegister("temp", 4131, -2729);
  ASSERT_EQ(dev.GetTemperature(&t), S_OK);
  EXPECT_EQ(t, -2729);
  // A value the camera pushed is answered from the cache.
  emulator_->SendNotification("temp", 4131, 321);
  // The push arrives on another thread. Until then the calls may still ask the camera, and Mark
  // below throws that traffic away.
  ASSERT_TRUE(Eventually([&] { return dev.GetTemperature(&t) == S_OK && t == 321; }));
  Mark();
  ASSERT_EQ(dev.GetTemperature(&t), S_OK);
  EXPECT_EQ(t, 321);
  ExpectOnlyTheReset(dev);
}

TEST_F(GigeDevice, RegionsAlignToTheCamerasFactorsAndGrowToItsMinimum) {
  GImpl& dev = Open(Camera("roi", "127.0.0.75"));  // factors (8, 2, 8, 2), minimum 64 x 64
  EXPECT_EQ(dev.NormalizeRoi(Rect{0, 0, 0, 0}), (Rect{0, 0, 1920, 1080}));
  // Room on the right and below: the sides grow that way.
  EXPECT_EQ(dev.NormalizeRoi(Rect{5, 5, 17, 17}), (Rect{0, 5, 64, 69}));
  // No room: they grow towards the left and the top.
  EXPECT_EQ(dev.NormalizeRoi(Rect{1900, 1070, 1910, 1075}), (Rect{1848, 1011, 1912, 1075}));
}

TEST_F(GigeDevice, EepromReadsGoInPiecesAndAShortReplyFails) {
  GImpl& dev = Open(FullCamera("eeprom", "127.0.0.76"));
  std::vector<uint8_t> data(2500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  ASSERT_EQ(dev.WriteEEPROM(4096, data.data(), 2500), 2500);
  Mark();
  std::vector<uint8_t> back(2500, 0);
  ASSERT_EQ(dev.ReadEEPROM(4096, back.data(), 2500), 2500);
  EXPECT_EQ(back, data);
  std::vector<std::array<uint32_t, 2>> reads;
  for (const auto& e : Commands())
    if (e.code == kCodeEepromRead) reads.push_back({e.p[0], e.p[1]});
  // 2500 = 1024 + 1024 + 452. The pairs are length, then address.
  EXPECT_EQ(reads, (std::vector<std::array<uint32_t, 2>>{{1024, 4096}, {1024, 5120}, {452, 6144}}));
  // The camera's EEPROM ends at 65536: a piece beyond gets a short reply.
  std::vector<uint8_t> tail(100, 0xAA);
  // From 65500 the memory has 36 bytes left, fewer than the 100 asked for. The call fails as a
  // whole and does not return a partial count.
  EXPECT_EQ(dev.ReadEEPROM(65500, tail.data(), 100), E_DEVICE_IO);
  EXPECT_EQ(dev.ReadEEPROM(0, nullptr, 10), E_INVALIDARG);
  // No bytes asked for is a success with count 0, while a missing buffer is an error.
  EXPECT_EQ(dev.ReadEEPROM(0, tail.data(), 0), 0);
}

TEST_F(GigeDevice, TheDefectTableIsReadWholeOnlyWhenItsSizeWordIsSound) {
  GImpl& dev = Open(FullCamera("defect", "127.0.0.77"));
  constexpr uint32_t kArea1 = 1u << 24;
  std::vector<uint8_t> table(131072);
  // The first four bytes are left for the size word, which each round fills in.
  for (size_t i = 4; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i % 251);
  std::vector<uint8_t> out(131072);
  for (const uint32_t size : {0u, 1u, 5000u, 131072u, 131073u}) {
    SCOPED_TRACE(size);
    // Action 6 erases and action 5 writes. The erase clears the previous round's table before the
    // new one goes in.
    ASSERT_EQ(dev.RwcFlash(kArea1 | 6, 0, 131072, nullptr), S_OK);
    std::memcpy(table.data(), &size, 4);
    for (uint32_t a = 0; a < 131072; a += 1024)
      ASSERT_EQ(dev.RwcFlash(kArea1 | 5, a, 1024, table.data() + a), S_OK);
    const bool sound = size >= 1 && size <= 131072;
    EXPECT_EQ(dev.ReadDefect(out.data()), sound ? size : 0u);
    if (sound) {
      // The table is read in units of 1024: size 5000 brings 5120 bytes. The buffer given to
      // ReadDefect therefore needs room for the rounded size, not just the returned one.
      const size_t whole = (size + 1023) / 1024 * 1024;
      EXPECT_EQ(std::memcmp(out.data(), table.data(), whole), 0);
    }
  }
}

struct FlashCase {
  const char* name;
  // The top byte of action selects the area, the lower 24 bits the operation.
  uint32_t action, address, length;
  bool buffer;
  HRESULT result;
};

TEST_F(GigeDevice, FlashActionsStayInsideTheirAreaAndTakeWholeBlocks) {
  GImpl& dev = Open(FullCamera("flash", "127.0.0.78"));  // 64 KiB, 128 KiB, 64 KiB; blocks 4096
  // Area 9 does not exist; the camera has areas 0 to 2.
  constexpr uint32_t k2 = 2u << 24, k9 = 9u << 24;
  // The borders matter most: address 65536 is the first byte outside area 0, and an erase at 61440
  // for 8192 bytes ends at 69632. In 32 bits 0xFFFFF000 + 8192 wraps to 0x1000, which a check of
  // the end address alone would accept.
  const std::vector<FlashCase> cases = {
      {"length", 0, 0, 0, false, 65536},
      {"length1", 1u << 24 | 0, 0, 0, false, 131072},
      {"lengthMissing", k9 | 0, 0, 0, false, E_INVALIDARG},
      {"block", 1, 0, 0, false, 4096},
      {"unit", 2, 0, 0, false, 1024},
      {"busy", k2 | 3, 0, 0, false, S_OK},
      {"read", 4, 2048, 1024, true, 1024},
      {"readPart", 4, 2048, 100, true, 100},
      {"readUnaligned", 4, 1000, 10, true, E_INVALIDARG},
      {"readEmpty", 4, 0, 0, true, E_INVALIDARG},
      {"readLong", 4, 0, 1025, true, E_INVALIDARG},
      {"readNoBuffer", 4, 0, 10, false, E_INVALIDARG},
      {"readPastTheArea", 4, 65536, 1024, true, E_INVALIDARG},
      {"readMissingArea", k9 | 4, 0, 1024, true, E_INVALIDARG},
      {"write", k2 | 5, 1024, 1024, true, S_OK},
      {"writePastTheArea", 5, 65536, 16, true, E_INVALIDARG},
      {"eraseBlock", k2 | 6, 4096, 4096, false, S_OK},
      {"eraseTwoBlocks", k2 | 6, 8192, 8192, false, S_OK},
      {"eraseWholeArea", 6, 0, 65536, false, S_OK},
      {"erasePartBlock", 6, 0, 1000, false, E_INVALIDARG},
      {"eraseUnaligned", 6, 1024, 4096, false, E_INVALIDARG},
      {"erasePastTheArea", 6, 61440, 8192, false, E_INVALIDARG},
      {"eraseWrapping", 6, 0xFFFFF000u, 8192, false, E_INVALIDARG},
      {"eraseNothing", 6, 0, 0, false, E_INVALIDARG},
      {"other", 7, 0, 0, false, E_INVALIDARG},
  };
  std::vector<uint8_t> buffer(1024, 0x5A);
  for (const FlashCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mark();
    std::vector<uint8_t> read(1024, 0);
    const bool reads = (c.action & 0xFFFFFF) == 4;
    EXPECT_EQ(dev.RwcFlash(c.action, c.address, c.length,
                           c.buffer ? (reads ? read.data() : buffer.data()) : nullptr),
              c.result);
    if (c.result == E_INVALIDARG) ExpectOnlyTheReset(dev);
  }
  // What the write and erases did.
  const std::vector<uint8_t> area2 = emulator_->Flash("flash", 2);
  // The erases in area 2 cover 4096 to 16383, so the byte written at 1024 survives; the whole-area
  // erase went to area 0.
  EXPECT_EQ(area2[1024], 0x5A);
  EXPECT_EQ(area2[4096], 0xFF);
}

TEST_F(GigeDevice, IoTypesMapToTheirCodesAndWholeCameraOnesToPlainSettings) {
  GImpl& dev = Open(FullCamera("io", "127.0.0.79"));
  int32_t out = -1;
  EXPECT_EQ(dev.IoControl(1, 0, 0, &out), E_INVALIDARG);
  EXPECT_EQ(dev.IoControl(1, 2, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(dev.IoControl(1, 23, 0, &out), E_INVALIDARG);
  EXPECT_EQ(dev.IoControl(1, 55, 0, &out), E_INVALIDARG);
  Mark();
  // A line's setting: its code with the line and the value.
  ASSERT_EQ(dev.IoControl(3, 24, 17, nullptr), S_OK);
  auto sent = Await(8291);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->p, (std::array<uint32_t, 4>{3, 17, 0, 0}));
  // Set type 26 and read type 25 share code 8292.
  ASSERT_EQ(dev.IoControl(3, 26, 21, nullptr), S_OK);
  // The value comes back from the register the set command filled, which ties both types to one
  // code and line.
  ASSERT_EQ(dev.IoControl(3, 25, 0, &out), S_OK);
  EXPECT_EQ(out, 21);
  // A whole-camera type: a plain setting (8305 for types 47 and 48) and a
  // plain query.
  Mark();
  // For a whole-camera type the line is not sent: the value moves to the first word, where a
  // line's setting has its line number.
  ASSERT_EQ(dev.IoControl(0, 48, 5, nullptr), S_OK);
  sent = Await(8305);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->p, (std::array<uint32_t, 4>{5, 0, 0, 0}));
  // The set before it used the same code and would satisfy Await if it stayed in the journal.
  Mark();
  ASSERT_EQ(dev.IoControl(0, 47, 0, &out), S_OK);
  sent = Await(8305);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->p, (std::array<uint32_t, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(dev.HasIoControl(0, 47, 0, nullptr));
}

TEST_F(GigeDevice, UartReadsPlaceAtMostWhatWasAskedFor) {
  GImpl& dev = Open(FullCamera("uart", "127.0.0.80"));
  const uint8_t text[5] = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(dev.WriteUART(text, uint16_t{5}), S_OK);
  // The loop-back answers the request's padding too: 16 bytes from byte 12.
  uint8_t buffer[8] = {};
  // A fill that the text does not contain: byte 3 shows whether more than the three requested
  // bytes were placed.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(dev.ReadUART(buffer, uint16_t{3}), 3);
  EXPECT_EQ(std::memcmp(buffer, "hel", 3), 0);
  EXPECT_EQ(buffer[3], 0xEE);
  EXPECT_EQ(dev.ReadUART(buffer, uint16_t{0}), E_INVALIDARG);
  EXPECT_EQ(dev.ReadUART(nullptr, uint16_t{3}), E_INVALIDARG);
}

TEST_F(GigeDevice, SettingTheSequencerLengthResizesItsTables) {
  GImpl& dev = Open(FullCamera("seq", "127.0.0.81"));
  Mark();
  ASSERT_EQ(dev.SetSequencerNumber(5), S_OK);
  // A length of 5 gives tables of 4 entries, one fewer than the length.
  EXPECT_EQ(dev.sequencer_expo_times.size(), 4u);
  EXPECT_EQ(dev.sequencer_expo_gains.size(), 4u);
  const auto sent = Await(8277);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->p[0], 5u);
  // The query is the code with value 0, whose answer the camera gives.
  uint8_t on = 9;
  Mark();
  ASSERT_EQ(dev.GetSequencer(&on), S_OK);
  // The answer is reduced to 0 or 1 whatever number the register holds; 9 above would betray an
  // untouched output.
  EXPECT_EQ(on, emulator_->Register("seq", 8276) != 0 ? 1 : 0);
  EXPECT_TRUE(Await(8276));
}

TEST_F(GigeDevice, AfterCloseEveryOperationAnswersWithoutTheRecord) {
  GImpl& dev = Open(FullCamera("closed", "127.0.0.82"));
  EXPECT_TRUE(dev.IsAlive());
  dev.CloseDevice();
  Mark();
  char text[64];
  int16_t t = 0;
  int v = 0;
  uint8_t byte = 0;
  int32_t out = 0;
  uint8_t buffer[1024];
  // Without a record, calls with a status answer E_UNEXPECTED, plain values are 0 and questions
  // are answered with no. GetSensorInfo and NormalizeRoi differ: the first still succeeds, the
  // second hands the rectangle back unchanged, as there are no factors to align to.
  EXPECT_FALSE(dev.IsAlive());
  EXPECT_EQ(dev.open(nullptr, nullptr), E_UNEXPECTED);
  EXPECT_EQ(dev.StartCamera(0), E_UNEXPECTED);
  EXPECT_EQ(dev.EnableStream(true), E_UNEXPECTED);
  EXPECT_EQ(dev.ResetDevice(), E_UNEXPECTED);
  EXPECT_EQ(dev.SetExpoTime(1), E_UNEXPECTED);
  EXPECT_EQ(dev.SetHeat(1), E_UNEXPECTED);
  EXPECT_EQ(dev.SetTEC(1), E_UNEXPECTED);
  EXPECT_EQ(dev.SetLEDState(1, 1, 1), E_UNEXPECTED);
  EXPECT_EQ(dev.SetSequencerNumber(2), E_UNEXPECTED);
  EXPECT_EQ(dev.SetLinePreDelay(1), E_UNEXPECTED);
  EXPECT_EQ(dev.SetName("x"), E_UNEXPECTED);
  EXPECT_EQ(dev.GetTemperature(&t), E_UNEXPECTED);
  EXPECT_EQ(dev.GetTECVoltage(), 0);
  EXPECT_EQ(dev.GetCmd34Value(&v), E_UNEXPECTED);
  EXPECT_EQ(dev.GetGlobalResetMode(&v), E_UNEXPECTED);
  EXPECT_EQ(dev.GetSequencer(&byte), E_UNEXPECTED);
  EXPECT_EQ(dev.GetFwVersion(text), E_UNEXPECTED);
  EXPECT_EQ(dev.GetHwVersion(text), E_UNEXPECTED);
  EXPECT_EQ(dev.GetFpgaVersion(text), E_UNEXPECTED);
  EXPECT_EQ(dev.GetProductionDate(text), E_UNEXPECTED);
  EXPECT_EQ(dev.QueryName(text), E_UNEXPECTED);
  EXPECT_EQ(dev.GetRevision(), 0);
  EXPECT_FALSE(dev.HasIsp());
  EXPECT_FALSE(dev.HasSharpening());
  EXPECT_FALSE(dev.HasDelays());
  EXPECT_FALSE(dev.HasExtControl());
  EXPECT_FALSE(dev.HasFeatureBit3());
  EXPECT_EQ(dev.GetSensorInfo(buffer), S_OK);
  EXPECT_EQ(dev.NormalizeRoi(Rect{1, 2, 3, 4}), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(dev.GetPreciseFrameRateMax(), 0u);
  EXPECT_EQ(dev.ReadEEPROM(0, buffer, 10), E_UNEXPECTED);
  EXPECT_EQ(dev.WriteEEPROM(0, buffer, 10), E_UNEXPECTED);
  EXPECT_EQ(dev.RwcFlash(0, 0, 0, nullptr), E_UNEXPECTED);
  EXPECT_EQ(dev.ReadDefect(buffer), 0u);
  EXPECT_EQ(dev.IoControl(0, 47, 0, &out), E_UNEXPECTED);
  EXPECT_EQ(dev.ReadUART(buffer, uint16_t{4}), E_UNEXPECTED);
  EXPECT_EQ(dev.PlbGetTECVoltageRange(), 0u);
  // Started at 1 so that the zeros must have been written by the call.
  int a = 1, b = 1, c = 1;
  dev.PlbGetTiming(&a, &b, &c);
  EXPECT_EQ(a + b + c, 0);
  PresetRecord preset{};
  dev.PlbPresetDefaults(preset);
  dev.StopCamera();
  dev.CloseDevice();
  EXPECT_TRUE(Commands().empty());
}

TEST_F(GigeDevice, TimingAndPresetDefaultsComeFromTheCamerasInformation) {
  gigesim::CameraConfig c = FullCamera("info", "127.0.0.83");
  c.paras[18] = {0, 255, 12};
  c.paras[32] = {0, 3, 2};
  c.paras[33] = {0, 4, 3};
  GImpl& dev = Open(c);
  // Maximum in the upper half, minimum in the lower, from the setting {10, 250, 20}.
  EXPECT_EQ(dev.PlbGetTECVoltageRange(), (250u << 16) | 10u);
  int margin = 0, clock = 0, vmax = 0;
  dev.PlbGetTiming(&margin, &clock, &vmax);
  EXPECT_EQ(margin, 0x56);
  EXPECT_EQ(clock, 0x1234);
  EXPECT_EQ(vmax, 0x78);
  // Line time 1100 at 8 bits; 1080 + 10 lines; 100 % bandwidth.
  EXPECT_EQ(dev.GetPreciseFrameRateMin(), 74250000u / (1100u * 0x10000) + 1);
  // 1090 * 1100 = 1199000, which goes 61 times into 74250000.
  EXPECT_EQ(dev.GetPreciseFrameRateMax(), 74250000u / (1090u * 1100));
  dev.bandwidth = 30;  // 1100 * 100 / 30 = 3666, made even
  // 1090 * 3666 = 3995940, so the maximum falls to 18.
  EXPECT_EQ(dev.GetPreciseFrameRateMax(), 74250000u / (1090u * 3666));
  PresetRecord preset{};
  dev.PlbPresetDefaults(preset);
  EXPECT_EQ((PresetGet<uint16_t>(preset, preset_field::kBlackLevel)), 12);
  EXPECT_EQ(preset[preset_field::kHeat], 2);
  EXPECT_EQ(preset[preset_field::kLightSource], 3);
  EXPECT_EQ((PresetGet<uint32_t>(preset, preset_field::kTriggerModeTime)), 5000000u);
  char text[64];
  ASSERT_EQ(dev.GetProductionDate(text), S_OK);
  EXPECT_STREQ(text, "20261218");
  ASSERT_EQ(dev.GetFwVersion(text), S_OK);
  EXPECT_STREQ(text, "1.0");
  EXPECT_TRUE(dev.HasIsp());
  EXPECT_TRUE(dev.HasExtControl());
}

}  // namespace
}  // namespace zecam::gige
