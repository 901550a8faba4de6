// Test doubles of the pipeline tests: model rows built in the test, a device
// that records what the controller sends it, and a controller subclass.
#ifndef ZECAM_TESTS_PL_TEST_SUPPORT_H
#define ZECAM_TESTS_PL_TEST_SUPPORT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/model_table.h"
#include "device/icam.h"
#include "eventually.h"
#include "pipeline/balance.h"
#include "pipeline/level_range.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/plbase.h"

namespace zecam::test {

constexpr uint64_t Bit(int n) { return 1ull << n; }
constexpr uint64_t kFormat0 = Bit(31);

// A model row with one resolution of `width` x `height`.
struct TestModel {
  TestModel(uint64_t flags, uint32_t width, uint32_t height) {
    res[0] = ResolutionEntry{width, height, 25, 1, 1};
    desc.pub.name = "QT99";
    desc.pub.flag = flags;
    desc.pub.preview = 1;
    desc.pub.maxspeed = 3;
    desc.pub.maxfanspeed = 2;
    desc.pub.res[0] = {width, height};
    desc.res_table = res;
    desc.gain_min = 100;
    desc.gain_max = 1600;
    desc.gain_default = 100;
    desc.default_speed = 3;
    desc.default_fan = 2;
    desc.heat_max = 4;
    desc.light_source_count = 3;
    const bool mono = flags & kModelMono;
    for (int i = 0; i < 9; ++i) desc.color_matrix[i] = (!mono && i % 4 == 0) ? 1.0 : 0.0;
    for (int i = 0; i < 3; ++i) desc.init_wb_gain[i] = mono ? 0 : 256;
  }
  ResolutionEntry res[1];
  ModelDesc desc{};
};

// A device that answers like a present, plain camera and records the
// settings it receives, in order, as "Name(args)".
class RecordingCam : public ICam {
 public:
  std::vector<std::string> calls;
  bool alive = true;
  bool has_isp = false;
  bool skip_gamma = false;
  bool has_sharpening = false;
  bool has_denoise = false;
  bool has_ae_percent = false;
  bool has_anti_shutter = false;
  int global_reset_mode = 0;
  HRESULT global_reset_read = E_NOTIMPL;
  std::vector<uint16_t> gamma_table;  // the last table IspSetGamma received
  // What the level-range and sharpening writes answer.
  HRESULT level_range_result = S_OK;
  HRESULT sharpening_result = S_OK;

  void Record(const std::string& call) { calls.push_back(call); }
  // Records "name(a,b,...)" with the arguments in decimal and answers S_OK.
  template <typename... Args>
  HRESULT Recorded(const char* name, Args... args) {
    std::string call = std::string(name) + "(";
    ((call += std::to_string(args) + ","), ...);
    if constexpr (sizeof...(args) > 0) call.pop_back();
    Record(call + ")");
    return S_OK;
  }

  bool IsAlive() override { return alive; }
  HRESULT ResetDevice() override { return S_OK; }
  uint32_t ReadDefect(uint8_t*) override { return 0; }
  HRESULT GetSensorInfo(void*) override { return E_NOTIMPL; }
  Rect NormalizeRoi(const Rect& r) override { return r; }
  HRESULT bWriteRoi(const Rect*) override {
    Record("bWriteRoi");
    return S_OK;
  }
  HRESULT SetLEDState(uint16_t, uint16_t, uint16_t) override { return E_NOTIMPL; }
  int32_t ReadEEPROM(uint32_t, uint8_t*, uint32_t) override { return E_NOTIMPL; }
  int32_t WriteEEPROM(uint32_t, const uint8_t*, uint32_t) override { return E_NOTIMPL; }
  uint16_t GetRevision() override { return 0; }
  HRESULT GetFwVersion(char*) override { return E_NOTIMPL; }
  HRESULT GetHwVersion(char*) override { return E_NOTIMPL; }
  HRESULT IspSetWB(const int32_t g[3]) override { return Recorded("IspSetWB", g[0], g[1], g[2]); }
  HRESULT IspSetBB(const uint16_t b[3]) override { return Recorded("IspSetBB", b[0], b[1], b[2]); }
  HRESULT IspSetMatrix(const double*) override {
    Record("IspSetMatrix");
    return S_OK;
  }
  HRESULT IspSetAWBRect(uint16_t x, uint16_t w, uint16_t y, uint16_t h) override {
    return Recorded("IspSetAWBRect", x, w, y, h);
  }
  HRESULT IspSetAERect(uint16_t x, uint16_t w, uint16_t y, uint16_t h) override {
    return Recorded("IspSetAERect", x, w, y, h);
  }
  HRESULT IspSetABBRect(uint16_t x, uint16_t w, uint16_t y, uint16_t h) override {
    return Recorded("IspSetABBRect", x, w, y, h);
  }
  HRESULT IspSetGamma(const uint16_t* table, uint32_t bits) override {
    gamma_table.assign(table, table + (size_t{1} << bits));
    return Recorded("IspSetGamma", bits);
  }
  bool HasIsp() override { return has_isp; }
  HRESULT Pause(int) override { return S_OK; }
  HRESULT DdrFlush() override { return S_OK; }
  HRESULT DdrRealtime(int) override { return S_OK; }
  HRESULT GetEventHardware(uint32_t) override { return 0; }
  HRESULT SetEventHardware(uint32_t, int) override { return S_OK; }
  HRESULT SetTestPattern(int v) override { return Recorded("SetTestPattern", v); }
  HRESULT bEnableLevelRange(int) override { return S_OK; }
  // Records "bWriteLevelRange(mode,[l,t,r,b],(low),(high))", "-" for an
  // absent region or array.
  HRESULT bWriteLevelRange(uint16_t mode, const Rect* rect, const uint16_t* low,
                           const uint16_t* high) override {
    const auto four = [](const uint16_t* v) {
      if (!v) return std::string("-");
      return "(" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) +
             "," + std::to_string(v[3]) + ")";
    };
    std::string region = "-";
    if (rect)
      region = "[" + std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
               std::to_string(rect->right) + "," + std::to_string(rect->bottom) + "]";
    Record("bWriteLevelRange(" + std::to_string(mode) + "," + region + "," + four(low) + "," +
           four(high) + ")");
    return level_range_result;
  }

  bool SkipIspGamma() override { return skip_gamma; }
  bool HasSharpening() override { return has_sharpening; }
  bool HasDenoise() override { return has_denoise; }
  bool HasAePercent() override { return has_ae_percent; }
  bool HasAntiShutter() override { return has_anti_shutter; }
  HRESULT SetSharpening(uint16_t s, uint8_t r, uint8_t t) override {
    Recorded("SetSharpening", s, r, t);
    return sharpening_result;
  }
  HRESULT SetDenoise(uint8_t v) override { return Recorded("SetDenoise", v); }
  HRESULT SetAePercent(uint8_t v) override { return Recorded("SetAePercent", v); }
  HRESULT SetAntiShutter(uint8_t v) override { return Recorded("SetAntiShutter", v); }
  HRESULT SetBlackLevel(uint16_t v) override { return Recorded("SetBlackLevel", v); }
  HRESULT SetTECTarget(int v, int) override { return Recorded("SetTECTarget", v); }
  HRESULT SetFan(uint16_t v) override { return Recorded("SetFan", v); }
  HRESULT SetTEC(int v) override { return Recorded("SetTEC", v); }
  HRESULT SetHeat(uint16_t v) override { return Recorded("SetHeat", v); }
  HRESULT SetLightSource(uint16_t v) override { return Recorded("SetLightSource", v); }
  HRESULT SetCG(int v, int) override { return Recorded("SetCG", v); }
  HRESULT SetLowNoise(int v) override { return Recorded("SetLowNoise", v); }
  void SetMode(int mode, int negated) override { Recorded("SetMode", mode, negated); }
  HRESULT SetBandwidth(uint32_t v, int) override { return Recorded("SetBandwidth", v); }
  void SetPixelFormat(int wide) override { Recorded("SetPixelFormat", wide); }
  void SetPixelFormatIndex(uint8_t f) override { Recorded("SetPixelFormatIndex", f); }
  HRESULT GetGlobalResetMode(int* mode) override {
    *mode = global_reset_mode;
    return global_reset_read;
  }
  HRESULT SetGlobalResetMode(int mode) override { return Recorded("SetGlobalResetMode", mode); }

  // The recorded calls that begin with one of `names`.
  std::vector<std::string> Only(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      for (const std::string& n : names)
        if (c.compare(0, n.size(), n) == 0) out.push_back(c);
    return out;
  }
};

// The table groups an engine has published.
template <typename T>
PlTableSet<T> Published(const PlEngine<T>& engine) {
  return engine.tables.Snapshot();
}

// A controller with the operations every camera class must supply; its
// frame reader answers a fixed code.
class TestPipeline : public PlBase {
 public:
  int read_result = 1;
  int reads = 0;
  int PlbReadFrame(RawFrame&, int, int, const Rect*, const RunFlag*) override {
    ++reads;
    return read_result;
  }
  // Maximum in the high half, minimum in the low half; 0 without TEC.
  uint32_t tec_voltage_range = 0;
  void PlbGetTiming(int*, int*, int*) override {}
  uint32_t PlbGetTECVoltageRange() override { return tec_voltage_range; }
};

// A controller of class `Pipeline` for `model` with a recording device
// attached; `raw_bytes` sizes its still raw buffer.
template <class Pipeline>
struct RigOf {
  explicit RigOf(const ModelDesc& model, Implcfg* cfg = nullptr, unsigned cpus = 2,
                 uint32_t raw_bytes = 0) {
    pl.PlbConstruct(model, cfg, (model.pub.flag & kModelMono) ? 4 : 1, 4, raw_bytes);
    pl.device = &cam;
    pl.cpuCount = cpus;
    cam.model = &model.pub;
    pl.expoMin = 100;
    pl.expoMax = 2000000;
    pl.expoTime = 10000;
  }
  ~RigOf() { pl.PL_Delete(); }
  // Creates the engine and runs both start steps, which start the workers.
  void Start() {
    pl.PlbNew(nullptr);
    pl.InitPipeLineStep1(0);
    pl.InitPipeLineStep2();
  }
  RecordingCam cam;
  Pipeline pl;
};
using Rig = RigOf<TestPipeline>;

// Every colour stage at work: white balance at 4500 K and tint 1100 (the
// raw tables), hue 10 and saturation 150 (the matrix), contrast 10 and
// gamma 120 (the tone table), a level range that differs per channel,
// vignetting and, with `curve`, the filmic curve.
template <typename T>
void LiveSettings(PlEngine<T>& e, bool curve) {
  int32_t gains[3];
  TempTintToGains(4500, 1100, gains);
  {
    MutexLock lock(e.wbLock);
    for (int c = 0; c < 3; ++c) e.wbGain[c] = gains[c];
  }
  PL_UpdateWbGain(e);
  const int32_t hsb[3] = {10, 150, 0};
  PL_SetHSB(&e, hsb);
  PL_SetContrastGamma(&e, 10, 120);
  const uint8_t low[4] = {8, 12, 20, 6}, high[4] = {245, 240, 230, 250};
  PL_SetLevelRange(&e, low, high);
  PL_SetVignet(&e, 60.0, 0.1);
  PL_SetVignetEnable(&e, true);
  if (curve) {
    MutexLock lock(e.settingsLock);
    e.settings.procFlags |= kProcCurve2;
  }
}

// What frames made while a setter ran looked like.
struct SetterRace {
  size_t references = 0;  // different images the combinations make
  int mixed = 0;          // frames equal to none of them
  size_t distinct = 0;    // different frames seen
};

// Two controls of two settings each, `first`(engine, i) and
// `second`(engine, i) for i = 0 or 1.  Makes the image of each of the four
// combinations, then frames of `raw` (a `width` x `height` mosaic into
// RGB24) with three workers while another thread flips the controls in
// turn, and compares: 300 frames, and more until two of them differ (the
// setter has changed the tables under the frames) or the patience runs
// out.
template <typename First, typename Second>
SetterRace RaceTwoSettings(const ModelDesc& model, const std::vector<uint8_t>& raw, int width,
                           int height, First first, Second second) {
  const auto frame = [&](PlBase& pl) {
    std::vector<uint8_t> copy = raw, out(OutputRowBytes(kOutRgb24, width) * height);
    PL_ProcessFrame(&pl, copy.data(), out.data(), nullptr, 1, false);
    return out;
  };
  std::set<std::vector<uint8_t>> expected;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      RigOf<TestPipeline> reference(model);
      reference.pl.PlbNew(nullptr);
      first(*reference.pl.engine8, a);
      second(*reference.pl.engine8, b);
      expected.insert(frame(reference.pl));
    }
  SetterRace race;
  race.references = expected.size();
  RigOf<TestPipeline> rig(model, nullptr, 16);
  rig.Start();
  PlEngine8& e = *rig.pl.engine8;
  if (e.workers.Count() != 3) return race;
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i & 1)
        second(e, (i >> 1) & 1);
      else
        first(e, (i >> 1) & 1);
    }
  });
  std::set<std::vector<uint8_t>> seen;
  const auto until = std::chrono::steady_clock::now() + kPatience;
  for (int f = 0; f < 300 || (seen.size() < 2 && std::chrono::steady_clock::now() < until); ++f) {
    const std::vector<uint8_t> out = frame(rig.pl);
    race.mixed += expected.count(out) == 0;
    seen.insert(out);
  }
  stop = true;
  setter.join();
  rig.pl.PL_Stop();
  race.distinct = seen.size();
  return race;
}

}  // namespace zecam::test

#endif  // ZECAM_TESTS_PL_TEST_SUPPORT_H
