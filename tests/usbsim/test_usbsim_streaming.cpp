// Frames on bulk endpoint 0x81: sizes, block cutting, the synthetic scene,
// the trailer, trigger counts, transfers in flight and the bulk faults.

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/usb_protocol.h"
#include "model_specs.h"
#include "scene.h"
#include "usbsim.h"
#include "usbsim_fixture.h"

namespace zecam::usbsim::testing {
namespace {

namespace proto = usbproto;
constexpr int kBlock = 0x40000;

struct Completion {
  int status;
  int length;
  int slot;
};

// Keeps `slots` bulk reads of 0x40000 bytes in flight on 0x81 and logs their
// completions in order; each completed read is resubmitted while wanted.
class BulkReader {
 public:
  BulkReader(libusb_context* ctx, libusb_device_handle* h, int slots, unsigned timeout = 0)
      : ctx_(ctx) {
    for (int i = 0; i < slots; ++i) {
      auto slot = std::make_unique<Slot>();
      slot->owner = this;
      slot->index = i;
      slot->buffer.resize(kBlock);
      slot->transfer = libusb_alloc_transfer(0);
      libusb_fill_bulk_transfer(slot->transfer, h, 0x81, slot->buffer.data(), kBlock, OnDone,
                                slot.get(), timeout);
      slots_.push_back(std::move(slot));
    }
  }
  ~BulkReader() {
    for (auto& s : slots_)
      if (s->pending) libusb_cancel_transfer(s->transfer);
    while (Pending() > 0) Handle(50);
    for (auto& s : slots_) libusb_free_transfer(s->transfer);
  }

  void Start() {
    for (auto& s : slots_) Submit(*s);
  }

  // Handles events until `count` completions arrived or `seconds` passed.
  void RunUntil(size_t count, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (log.size() < count && std::chrono::steady_clock::now() < end) Handle(100);
  }

  void Handle(int ms) {
    timeval tv{0, ms * 1000};
    libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
  }

  int Pending() const {
    int n = 0;
    for (const auto& s : slots_) n += s->pending;
    return n;
  }

  // The payload of the completions in order.
  std::vector<uint8_t> data;
  std::vector<Completion> log;
  size_t stop_after = SIZE_MAX;  // completions after which nothing is resubmitted
  std::vector<int> submit_errors;

 private:
  struct Slot {
    BulkReader* owner;
    int index;
    bool pending = false;
    std::vector<uint8_t> buffer;
    libusb_transfer* transfer;
  };

  void Submit(Slot& s) {
    const int r = libusb_submit_transfer(s.transfer);
    if (r == 0)
      s.pending = true;
    else
      submit_errors.push_back(r);
  }

  static void LIBUSB_CALL OnDone(libusb_transfer* t) {
    auto* s = static_cast<Slot*>(t->user_data);
    BulkReader* r = s->owner;
    s->pending = false;
    r->log.push_back({t->status, t->actual_length, s->index});
    r->data.insert(r->data.end(), s->buffer.begin(), s->buffer.begin() + t->actual_length);
    if (t->status == LIBUSB_TRANSFER_COMPLETED && r->log.size() < r->stop_after) r->Submit(*s);
  }

  libusb_context* ctx_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

class UsbsimStreaming : public UsbsimTest {
 protected:
  // Opens a camera, authenticates with session 0 (registers in clear).
  libusb_device_handle* Camera(const std::string& model, uint8_t address, DeviceId* id) {
    *id = Plug(model, address);
    libusb_device_handle* h = Open(address);
    Authenticate(h, 0);
    EXPECT_EQ(Out(h, proto::kReqNewOpen, 0, 0), 0);
    return h;
  }
};

// 28 x 37449 8-bit pixels and QM04's 4-byte trailer make exactly 4 blocks.
TEST_F(UsbsimStreaming, AFrameOfFourBlocksEndsWithAZeroLengthPacket) {
  DeviceId id;
  libusb_device_handle* h = Camera("QM04", 5, &id);
  ASSERT_EQ(WriteReg(h, 0, 0x2000, 2), 0);  // the mode whose width unit is 4
  ASSERT_EQ(WriteReg(h, 0, 0xA200, 28 / 4), 0);
  ASSERT_EQ(WriteReg(h, 0, 0xA400, 37449), 0);
  ASSERT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
  ASSERT_EQ(WriteReg(h, 0, 0x0A00, 0xFFFF), 0);

  BulkReader reader(ctx_, h, 4);
  reader.stop_after = 5;
  reader.Start();
  reader.RunUntil(5);
  ASSERT_GE(reader.log.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(reader.log[i].status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(reader.log[i].length, i < 4 ? kBlock : 0) << i;
    EXPECT_EQ(reader.log[i].slot, i % 4);  // completed in submission order
  }
}

TEST_F(UsbsimStreaming, FramesCarryTheSceneAndTheTrailer) {
  DeviceId id;
  libusb_device_handle* h = Camera("QM01", 5, &id);
  const uint32_t w = 256, ht = 64;
  ASSERT_EQ(WriteReg(h, 0, 0xA200, w / 4), 0);
  ASSERT_EQ(WriteReg(h, 0, 0xA400, ht), 0);
  ASSERT_EQ(WriteReg(h, 0, 0x0200, 1), 0);  // 14-bit samples
  ASSERT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
  ASSERT_EQ(WriteReg(h, 0, 0x0A00, 2), 0);  // two frames

  BulkReader reader(ctx_, h, 4, 300);
  reader.stop_after = 3;
  reader.Start();
  reader.RunUntil(3);
  const size_t frame = w * ht * 2 + 68;
  ASSERT_GE(reader.log.size(), 3u);
  EXPECT_EQ(reader.log[0].length, static_cast<int>(frame));
  EXPECT_EQ(reader.log[1].length, static_cast<int>(frame));
  EXPECT_EQ(reader.log[2].status, LIBUSB_TRANSFER_TIMED_OUT);  // the count ran out
  EXPECT_EQ(FramesSent(id), 2u);

  for (uint64_t f = 0; f < 2; ++f) {
    const uint8_t* p = reader.data.data() + f * frame;
    for (uint32_t y : {0u, 1u, 40u, 63u}) {
      for (uint32_t x : {0u, 1u, 100u, 255u}) {
        const uint16_t sample =
            static_cast<uint16_t>(p[2 * (y * w + x)] | p[2 * (y * w + x) + 1] << 8);
        EXPECT_EQ(sample, SceneSample(SensorLayout::kRGGB, 14, f, x, y, w, ht))
            << f << " " << x << "," << y;
      }
    }
    uint32_t sequence;
    std::memcpy(&sequence, p + frame - 20, 4);
    EXPECT_EQ(sequence, f);
  }
  // The scene: the top-left bar is white, the scene drifts between frames.
  uint8_t rgb[3];
  SceneColour(0, 0, 0, w, ht, rgb);
  EXPECT_EQ(rgb[0], rgb[2]);
  EXPECT_GT(rgb[0], 100);
  EXPECT_EQ(SceneShift(0), 0u);
  EXPECT_EQ(SceneShift(1), 2u);
}

// The window's width unit is the selected readout mode's on the models
// whose unit changes with it, whatever height the window has; on the others
// it is that of the resolution of the window's height.  Each frame fits one
// transfer.
TEST_F(UsbsimStreaming, WidthUnitsFollowTheReadoutModeWhereTheyDiffer) {
  struct Case {
    const char* model;
    uint16_t mode;  // register 0x2000
    uint16_t height;
    uint32_t width;  // of a window 24 units wide
  };
  const Case cases[] = {
      {"QM03", 0, 1000, 240}, {"QM03", 1, 100, 240},  {"QM03", 2, 100, 144},
      {"QM03", 3, 100, 96},   {"QM03", 2, 1216, 144},  // the height of another mode
      {"QM06", 2, 100, 144},  {"QM04", 0, 100, 240},  {"QM04", 1, 1216, 144},
      {"QM04", 2, 100, 96},   {"QM04", 7, 100, 240},  // no such mode: the first
      {"QM02", 2, 100, 96},   {"QM01", 2, 1342, 96},
  };
  uint8_t address = 5;
  for (const Case& c : cases) {
    DeviceId id;
    libusb_device_handle* h = Camera(c.model, address++, &id);
    ASSERT_EQ(WriteReg(h, 0, 0x2000, c.mode), 0);
    ASSERT_EQ(WriteReg(h, 0, 0xA200, 24), 0);
    ASSERT_EQ(WriteReg(h, 0, 0xA400, c.height), 0);
    ASSERT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
    ASSERT_EQ(WriteReg(h, 0, 0x0A00, 1), 0);
    BulkReader reader(ctx_, h, 1, 1000);
    reader.stop_after = 1;
    reader.Start();
    reader.RunUntil(1);
    ASSERT_EQ(reader.log.size(), 1u) << c.model << " mode " << c.mode;
    const uint32_t trailer = std::string(c.model) == "QM01" ? 68 : c.model[3] == '2' ? 20 : 4;
    EXPECT_EQ(reader.data.size(), c.width * c.height + trailer) << c.model << " mode " << c.mode;
    Close(h);
  }
}

// The cameras of the 5440 x 3648 and 4128 x 2808 monochrome and colour
// sensors stream every resolution in 8-bit and wide samples, sized by the
// window registers of their map (V4: 0x0800 x 4 / 0x0900, plain: 0xA200 x 4
// / 0xA400) and ended by their trailer: 68 bytes with the frame's sequence
// number, or 20 on a QM14 whose FPGA predates version 0x300.
TEST_F(UsbsimStreaming, FamiliesOfTheV4AndPlainMapsStreamEveryResolution) {
  struct Row {
    const char* model;
    uint16_t fpga;  // 0: the default
    bool v4;
    uint32_t trailer;
  };
  const Row rows[] = {{"QM13", 0, true, 68},   {"QM14", 0, false, 68}, {"QM14", 0x200, false, 20},
                      {"QM15", 0, true, 68},   {"QM18", 0, true, 68}};
  uint8_t address = 5;
  for (const Row& row : rows) {
    const ModelSpec* spec = FindModelSpec(row.model);
    ASSERT_NE(spec, nullptr);
    DeviceConfig config;
    config.model = row.model;
    if (row.fpga != 0) config.fpga = row.fpga;
    const DeviceId id = PlugUnpaced(3, address, config);
    libusb_device_handle* h = Open(address++);
    Authenticate(h, 0);
    ASSERT_EQ(Out(h, proto::kReqNewOpen, 0, 0), 0);
    const uint16_t width_reg = row.v4 ? 0x0800 : 0xA200, height_reg = row.v4 ? 0x0900 : 0xA400;
    const uint16_t trigger = row.v4 ? 0x0100 : 0x0A00;
    ASSERT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
    for (size_t index = 0; index < spec->res_count; ++index) {
      for (const bool wide : {false, true}) {
        SCOPED_TRACE(std::string(row.model) + " index " + std::to_string(index) +
                     (wide ? " wide" : " 8-bit"));
        const ResolutionSpec& res = spec->res[index];
        ASSERT_EQ(WriteReg(h, 0, width_reg, res.width / 4), 0);
        ASSERT_EQ(WriteReg(h, 0, height_reg, res.height), 0);
        ASSERT_EQ(WriteReg(h, 0, 0x0200, wide ? 1 : 0), 0);
        const uint32_t sent = FramesSent(id);
        ASSERT_EQ(WriteReg(h, 0, trigger, 1), 0);
        BulkReader reader(ctx_, h, 4, 5000);
        reader.Start();
        // One frame was released: what arrives is that frame.
        const size_t frame_bytes = size_t{res.width} * res.height * (wide ? 2 : 1) + row.trailer;
        while (reader.data.size() < frame_bytes && reader.Pending() > 0) reader.Handle(100);
        ASSERT_EQ(reader.data.size(), frame_bytes);
        EXPECT_EQ(FramesSent(id), sent + 1);
        if (row.trailer == 68) {
          const uint8_t* end = reader.data.data() + frame_bytes;
          const uint32_t sequence = end[-20] | end[-19] << 8 | end[-18] << 16 | end[-17] << 24;
          EXPECT_EQ(sequence, sent);
        }
      }
    }
    Close(h);
  }
}

// Held frames: none starts, the one being sent completes, and the count of
// frames sent stays where it is until they run again.
TEST_F(UsbsimStreaming, HeldFramesLetTheFrameInProgressComplete) {
  DeviceId id;
  libusb_device_handle* h = Camera("QM03", 5, &id);
  ASSERT_EQ(WriteReg(h, 0, 0xA200, 1000 / 10), 0);
  ASSERT_EQ(WriteReg(h, 0, 0xA400, 600), 0);  // 600000 + 4 bytes: 3 blocks
  ASSERT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
  ASSERT_EQ(WriteReg(h, 0, 0x0A00, 0xFFFF), 0);
  std::vector<uint8_t> buffer(kBlock);
  int got = 0;
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 1000), 0);
  EXPECT_EQ(FramesSent(id), 1u);
  HoldFrames(id);
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 1000), 0);
  EXPECT_EQ(got, kBlock);
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 1000), 0);
  EXPECT_EQ(got, 600004 - 2 * kBlock) << "the frame in progress ends";
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 100), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(FramesSent(id), 1u);
  HoldFrames(id, false);
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 1000), 0);
  EXPECT_EQ(got, kBlock);
  EXPECT_EQ(FramesSent(id), 2u);
}

TEST_F(UsbsimStreaming, NothingFlowsUntilStartedAndTriggered) {
  DeviceId id;
  libusb_device_handle* h = Camera("QM01", 5, &id);
  ASSERT_EQ(WriteReg(h, 0, 0xA200, 16), 0);
  ASSERT_EQ(WriteReg(h, 0, 0xA400, 16), 0);
  ASSERT_EQ(WriteReg(h, 0, 0x0A00, 0xFFFF), 0);
  std::vector<uint8_t> buffer(kBlock);
  int got = -1;
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 50), LIBUSB_ERROR_TIMEOUT);
  ASSERT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 1000), 0);
  EXPECT_EQ(got, 64 * 16 + 68);
  ASSERT_EQ(Out(h, proto::kReqPause, 0, 1), 0);
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 50), LIBUSB_ERROR_TIMEOUT);
  ASSERT_EQ(Out(h, proto::kReqPause, 0, 0), 0);
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 1000), 0);
  ASSERT_EQ(Out(h, proto::kReqNewStop, 0, 0), 0);
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 50), LIBUSB_ERROR_TIMEOUT);
}

// With "light" a QM01's samples follow its exposure: light x (time / 10 ms)
// x (gain / 100 %), read back from the registers its exposure and gain
// writes leave, fixed when a frame's first byte goes out.
TEST_F(UsbsimStreaming, SensorRespondsToItsExposure) {
  struct Case {
    bool wide;
    double light;
    uint16_t vmax_low;   // exposure lines + 2: 2002 lines of 10 us is 20 ms
    uint16_t gain_code;  // 2048: 409500 / 2047 = 200.05 %
    double factor;
  };
  for (const Case& c : {Case{false, 0.5, 2002, 2048, 0.5 * 2 * (409500.0 / 2047 / 100)},
                        Case{true, 0.25, 2002, 0, 0.25 * 2},
                        Case{false, 3, 0, 0, 3}}) {  // not programmed: 10 ms, 100 %
    RemoveAllDevices();
    DeviceConfig config;
    config.model = "QM01";
    config.light = c.light;
    PlugUnpaced(3, 5, config);
    libusb_device_handle* h = Open(5);
    Authenticate(h, 0);
    ASSERT_EQ(Out(h, proto::kReqNewOpen, 0, 0), 0);
    const uint32_t w = 256, ht = 64;
    ASSERT_EQ(WriteReg(h, 0, 0xA200, w / 4), 0);
    ASSERT_EQ(WriteReg(h, 0, 0xA400, ht), 0);
    ASSERT_EQ(WriteReg(h, 0, 0x0200, c.wide ? 1 : 0), 0);
    if (c.vmax_low) {
      ASSERT_EQ(WriteReg(h, 0, 0x8000, 720), 0);  // 10 us a line at 72 MHz
      ASSERT_EQ(WriteReg(h, 0, 0x5000, c.vmax_low), 0);
      ASSERT_EQ(WriteReg(h, 0, 0x1000, 0x3D00 | (c.gain_code & 0xFF)), 0);
      ASSERT_EQ(WriteReg(h, 0, 0x1000, 0x3E00 | (c.gain_code >> 8)), 0);
    }
    ASSERT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
    ASSERT_EQ(WriteReg(h, 0, 0x0A00, 1), 0);

    BulkReader reader(ctx_, h, 1, 300);
    reader.stop_after = 1;
    reader.Start();
    reader.RunUntil(1);
    ASSERT_EQ(reader.log.size(), 1u);
    const uint32_t bits = c.wide ? 14 : 8;
    const double max = (1u << bits) - 1;
    for (uint32_t y : {0u, 1u, 50u}) {
      for (uint32_t x : {0u, 1u, 100u, 200u}) {
        const size_t i = y * w + x;
        const uint32_t sample =
            c.wide ? reader.data[2 * i] | reader.data[2 * i + 1] << 8 : reader.data[i];
        const double scene = SceneSample(SensorLayout::kRGGB, bits, 0, x, y, w, ht);
        EXPECT_EQ(sample, std::min(max, std::floor(scene * c.factor + 0.5)))
            << c.light << " " << x << "," << y;
      }
    }
    Close(h);
  }
}

// The 4128 x 2808 sensor on the older interfaces: frames run while its
// register 0x3033 holds 0x20 and no legacy request 1 with 0 came after the
// last non-zero one; bulk pairs reach the sensor; below FPGA 0x400 (QM17:
// always) the width register counts 8 pixels.
TEST_F(UsbsimStreaming, OlderInterfaceSensorCamerasRunWhileTheSensorStreams) {
  struct Case {
    const char* model;
    std::optional<uint16_t> fpga;
    uint32_t width_unit;
    uint32_t trailer;
  };
  const Case cases[] = {{"QM16", std::nullopt, 4, 68}, {"QM16", 0x300, 8, 12},
                        {"QM17", std::nullopt, 8, 12}, {"QM19", 0x3FF, 8, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.fpga.value_or(0)));
    RemoveAllDevices();
    DeviceConfig config;
    config.model = c.model;
    config.fpga = c.fpga;
    const DeviceId id = PlugUnpaced(3, 5, config);
    libusb_device_handle* h = Open(5);
    Authenticate(h, 0);
    ASSERT_EQ(Out(h, proto::kReqNewOpen, 0, 0), 0);
    const uint32_t w = 64, ht = 16;
    ASSERT_EQ(WriteReg(h, 0, 0xA200, static_cast<uint16_t>(w / c.width_unit)), 0);
    ASSERT_EQ(WriteReg(h, 0, 0xA400, ht), 0);
    ASSERT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
    const auto frame_bytes = [&] {
      std::vector<uint8_t> buffer(kBlock);
      int got = 0;
      const int rc = libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 200);
      return rc == 0 ? got : rc;
    };
    EXPECT_EQ(frame_bytes(), LIBUSB_ERROR_TIMEOUT) << "the sensor is in standby";
    ClearJournal(id);
    // 0x3033 = 0x20 as one little-endian bulk pair.
    ASSERT_EQ(Out(h, proto::kReqWriteRegBulk, 0, 0, {0x33, 0x30, 0x20, 0x00}), 4);
    const std::vector<JournalEntry> journal = Journal(id);
    EXPECT_EQ(FormatJournal({journal.back()}), "sensor 3033=0020 r218\n");
    EXPECT_EQ(frame_bytes(), static_cast<int>(w * ht + c.trailer));
    ASSERT_EQ(Out(h, proto::kReqLegacyInit, 0, 15), 0);
    EXPECT_EQ(frame_bytes(), LIBUSB_ERROR_TIMEOUT) << "stopped by request 1 with 0";
    ASSERT_EQ(Out(h, proto::kReqLegacyInit, 3, 15), 0);
    EXPECT_EQ(frame_bytes(), static_cast<int>(w * ht + c.trailer));
    ASSERT_EQ(WriteSensorReg(h, 0, 0x3033, 0x30), 0);
    frame_bytes();  // a frame under way ends
    EXPECT_EQ(frame_bytes(), LIBUSB_ERROR_TIMEOUT) << "standby again";
    Close(h);
  }
}

// Models without an exposure decoder show the scene as it is.
TEST_F(UsbsimStreaming, ModelsWithoutAnExposureDecoderIgnoreTheLight) {
  DeviceConfig config;
  config.model = "QM17";
  config.light = 0.1;
  PlugUnpaced(3, 5, config);
  libusb_device_handle* h = Open(5);
  Authenticate(h, 0);
  ASSERT_EQ(Out(h, proto::kReqNewOpen, 0, 0), 0);
  ASSERT_EQ(WriteReg(h, 0, 0xA200, 64 / 8), 0);
  ASSERT_EQ(WriteReg(h, 0, 0xA400, 16), 0);
  ASSERT_EQ(Out(h, proto::kReqNewStart, 0, 0), 0);
  ASSERT_EQ(WriteSensorReg(h, 0, 0x3033, 0x20), 0);  // the sensor streams
  std::vector<uint8_t> buffer(kBlock);
  int got = 0;
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, buffer.data(), kBlock, &got, 1000), 0);
  for (uint32_t x = 0; x < 64; x += 9)
    EXPECT_EQ(buffer[x], SceneSample(SensorLayout::kRGGB, 8, 0, x, 0, 64, 16)) << x;
}

TEST_F(UsbsimStreaming, CancelledTransfersEndCancelled) {
  DeviceId id;
  libusb_device_handle* h = Camera("QM01", 5, &id);
  BulkReader reader(ctx_, h, 2);
  reader.Start();
  reader.Handle(10);
  EXPECT_EQ(reader.Pending(), 2);
}

// A 3-block frame (2 full blocks and a short one); faults hit a given block.
class UsbsimBulkFaults : public UsbsimStreaming {
 protected:
  void SetUp() override {
    UsbsimStreaming::SetUp();
    h_ = Camera("QM01", 5, &id_);
    ASSERT_EQ(WriteReg(h_, 0, 0xA200, 1024 / 4), 0);
    ASSERT_EQ(WriteReg(h_, 0, 0xA400, 600), 0);  // 614400 + 68 bytes
    ASSERT_EQ(Out(h_, proto::kReqNewStart, 0, 0), 0);
    ASSERT_EQ(WriteReg(h_, 0, 0x0A00, 0xFFFF), 0);
  }
  Fault BulkFault(FaultKind kind, uint32_t block) {
    Fault f;
    f.kind = kind;
    f.endpoint = 0x81;
    f.block = block;
    return f;
  }
  DeviceId id_;
  libusb_device_handle* h_;
};

TEST_F(UsbsimBulkFaults, EachFaultReachesTheCompletion) {
  struct Case {
    FaultKind kind;
    int status;
  };
  const Case cases[] = {{FaultKind::kStall, LIBUSB_TRANSFER_STALL},
                        {FaultKind::kOverflow, LIBUSB_TRANSFER_OVERFLOW},
                        {FaultKind::kTimeout, LIBUSB_TRANSFER_TIMED_OUT}};
  for (const Case& c : cases) {
    ASSERT_EQ(Out(h_, proto::kReqFlush, 0, 0), 0);  // next transfer starts a frame
    InjectFault(id_, BulkFault(c.kind, 1));
    BulkReader reader(ctx_, h_, 1, 200);
    reader.stop_after = 2;
    reader.Start();
    reader.RunUntil(2);
    ASSERT_EQ(reader.log.size(), 2u);
    EXPECT_EQ(reader.log[0].status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(reader.log[1].status, c.status);
    if (c.kind == FaultKind::kStall) {
      int got = 0;
      std::vector<uint8_t> buffer(kBlock);
      // The endpoint stays halted until the host clears 0x81 itself.
      EXPECT_EQ(libusb_bulk_transfer(h_, 0x81, buffer.data(), kBlock, &got, 100),
                LIBUSB_ERROR_PIPE);
      EXPECT_EQ(libusb_clear_halt(h_, 0x01), LIBUSB_ERROR_NOT_FOUND);
      EXPECT_EQ(libusb_clear_halt(h_, 0x81), 0);
      EXPECT_EQ(libusb_bulk_transfer(h_, 0x81, buffer.data(), kBlock, &got, 1000), 0);
    }
  }
}

TEST_F(UsbsimBulkFaults, ShortPacketAtBlockKDropsTheRestOfTheFrame) {
  Fault f = BulkFault(FaultKind::kShortPacket, 1);
  f.length = 1000;
  InjectFault(id_, f);
  BulkReader reader(ctx_, h_, 4);
  reader.stop_after = 5;
  reader.Start();
  reader.RunUntil(5);
  ASSERT_GE(reader.log.size(), 5u);
  EXPECT_EQ(reader.log[0].length, kBlock);
  EXPECT_EQ(reader.log[1].length, 1000);
  // The next frame starts at once with its first block.
  EXPECT_EQ(reader.log[2].length, kBlock);
  EXPECT_EQ(reader.log[3].length, kBlock);
  EXPECT_EQ(reader.log[4].length, 614400 + 68 - 2 * kBlock);
}

TEST_F(UsbsimBulkFaults, TimedOutBlockLeavesItsDataForTheNextTransfer) {
  InjectFault(id_, BulkFault(FaultKind::kTimeout, 0));
  // A time-out long enough that on a loaded machine, too, slot 1's three
  // completions come before slot 0's.
  BulkReader reader(ctx_, h_, 2, 1000);
  reader.stop_after = 3;
  reader.Start();
  reader.RunUntil(3);
  ASSERT_EQ(reader.log.size(), 3u);
  // Slot 1 gets block 0 while slot 0 waits out its time-out.
  EXPECT_EQ(reader.log[0].slot, 1);
  EXPECT_EQ(reader.log[0].length, kBlock);
}

TEST_F(UsbsimBulkFaults, NoDeviceUnplugsAndRaisesADeparture) {
  int departures = 0;
  ASSERT_EQ(libusb_hotplug_register_callback(
                ctx_, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, LIBUSB_HOTPLUG_MATCH_ANY,
                LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                [](libusb_context*, libusb_device*, libusb_hotplug_event, void* user) {
                  ++*static_cast<int*>(user);
                  return 0;
                },
                &departures, nullptr),
            0);
  InjectFault(id_, BulkFault(FaultKind::kNoDevice, 2));
  BulkReader reader(ctx_, h_, 4);
  reader.Start();
  reader.RunUntil(4);
  ASSERT_GE(reader.log.size(), 4u);
  EXPECT_EQ(reader.log[2].status, LIBUSB_TRANSFER_NO_DEVICE);
  EXPECT_EQ(reader.log[3].status, LIBUSB_TRANSFER_NO_DEVICE);
  // Resubmissions after the unplug fail as they would on a real bus.
  for (int r : reader.submit_errors) EXPECT_EQ(r, LIBUSB_ERROR_NO_DEVICE);
  reader.Handle(10);
  EXPECT_EQ(departures, 1);
  EXPECT_TRUE(AttachedDevices().empty());
}

TEST_F(UsbsimBulkFaults, SilenceHoldsTheData) {
  Fault silence;
  silence.kind = FaultKind::kSilence;
  silence.ms = 60000;
  InjectFault(id_, silence);
  std::vector<uint8_t> buffer(kBlock);
  int got = 0;
  EXPECT_EQ(libusb_bulk_transfer(h_, 0x81, buffer.data(), kBlock, &got, 50), LIBUSB_ERROR_TIMEOUT);
  ClearFaults(id_);
  EXPECT_EQ(libusb_bulk_transfer(h_, 0x81, buffer.data(), kBlock, &got, 1000), 0);
}

TEST_F(UsbsimStreaming, EventPipeDeliversFedPackets) {
  DeviceId id;
  libusb_device_handle* h = Camera("QM09", 5, &id);
  std::vector<uint8_t> buffer(64);
  int got = 0;
  EXPECT_EQ(libusb_bulk_transfer(h, 0x82, buffer.data(), 64, &got, 30), LIBUSB_ERROR_TIMEOUT);
  ASSERT_EQ(Out(h, proto::kReqFeedPipe, 2, 0), 0);
  ASSERT_EQ(libusb_bulk_transfer(h, 0x82, buffer.data(), 64, &got, 1000), 0);
  EXPECT_EQ(got, 8);
  ASSERT_EQ(libusb_bulk_transfer(h, 0x02, buffer.data(), 5, &got, 1000), 0);
  ASSERT_EQ(libusb_bulk_transfer(h, 0x82, buffer.data(), 64, &got, 1000), 0);
  EXPECT_EQ(got, 5);
}

}  // namespace
}  // namespace zecam::usbsim::testing
