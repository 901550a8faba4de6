// Construction of the pipeline controller, engine creation and replacement,
// the pixel-format switch, the frame-grab entry, geometry queries, defect
// lists and the engine callback table.

#include "pipeline/plbase.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "api/aligned_buffer.h"
#include "api/clock.h"
#include "api/implcfg.h"
#include "api/log.h"
#include "api/startup.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_start_stop.h"
#include "pipeline/soft_binning.h"

namespace zecam {
namespace {

// The 64-bit literal matters: flag bits above 31 are tested here, and shifting a plain int by 34
// would be undefined.
constexpr uint64_t Bit(int n) { return 1ull << n; }
constexpr uint64_t kModelTriggerModes = kModelTrigSoft | kModelTrigExt;
constexpr uint32_t kEventFactoryReset = 0x8001;
// About 1.2e-7. PlbNew takes the model's colour matrix when its first coefficient lies above this,
// so an all-zero matrix counts as none.
constexpr double kMatrixEpsilon = 1.0 / (1 << 23);

const char* YesNo(bool v) { return v ? "true" : "false"; }

}  // namespace

PlBase::~PlBase() { PL_Delete(); }

// Fills the controller from the model alone, as `device` is null until the factory sets it. The
// order counts: PlbDefaultPixelFormat reads the flags through `model`, and PlbResetDefectLists
// needs the lists already sized.
void PlBase::PlbConstruct(const ModelDesc& m, Implcfg* cfg, uint8_t bayer_order,
                          int defect_list_count, uint32_t raw_buffer_size) {
  config = cfg;
  // The preset name is the camera's name, with the white-balance mode's
  // suffix; a name too long for both is cut so the suffix stays.
  const bool rgb_gains = cfg && cfg->wb_temptint == 0;
  // Gain-mode and temperature/tint presets get separate keys. A null configuration counts as the
  // temperature/tint case and takes the plain key.
  const char* suffix = rgb_gains ? "@WBRGB" : "";
  presetKey = rgb_gains ? "pgt@WBRGB" : "pgt";
  const char* name = cfg && cfg->model_name ? cfg->model_name : "";
  // One byte is held back for the terminator and the suffix length for the suffix. With "@WBRGB"
  // (6 characters) the name may use the array size less 7; the memset below supplies the closing
  // zero.
  const size_t room = sizeof presetName - 1 - std::strlen(suffix);
  const size_t name_len = std::min(std::strlen(name), room);
  std::memset(presetName, 0, sizeof presetName);
  std::memcpy(presetName, name, name_len);
  std::memcpy(presetName + name_len, suffix, std::strlen(suffix));
  // A camera-stored configuration is read only when the device opens; the
  // first open reads the list again then.
  PlbLoadPresets();

  model = &m;
  device = nullptr;
  rawBufferSize = raw_buffer_size;
  pixelFormat = 0;
  resolutionIndex = static_cast<uint8_t>(m.default_res);
  bayerOrder = bayer_order;
  multiThread = 1;
  useInitWbGain = 1;
  useColorMatrix = 1;
  bgr = upsideDown = 0;
  deviceReady = 0;
  rgb = kOutRgb24;
  bandwidth = 100;
  usmRadius = 2;
  usmThreshold = 0;
  blackLevel = 0;
  fanSpeed = m.default_fan;
  speed = m.default_speed;
  denoise = m.default_denoise;
  usmStrength = m.default_sharpening;
  tecTarget = m.default_tec_target;
  optionByte = m.option_byte;
  aeMaxTime = 350000;
  aeMinTime = 10000;
  aeMaxGain = 500;
  aeMinGain = 100;
  levelRangeMode = 0;
  std::memset(infoBlock, 0, sizeof infoBlock);
  std::copy(m.init_wb_gain, m.init_wb_gain + 3, initWbGain);
  std::copy(m.color_matrix, m.color_matrix + 9, colorMatrix);
  const uint64_t flags = m.pub.flag;
  readoutMode = (flags & kModelBinSkip) ? 1 : 0;
  tec = (flags & kModelTecOnOff) ? 1 : 0;
  preciseInUse = (flags & kModelPreciseFrameRate) ? 1 : 0;
  cpuCount = Startup().cpu_count;

  formatSupported = SupportedFormats(flags);
  // SetPixelFormat chooses its method by this count: two formats use a depth switch, three or more
  // a format index, fewer no switch at all.
  formatCount =
      static_cast<uint8_t>(std::count(formatSupported.begin(), formatSupported.end(), uint8_t{1}));
  pixelFormat = PlbDefaultPixelFormat();

  // A negative count gives an empty vector instead of wrapping to a huge size.
  defectLists.assign(static_cast<size_t>(std::max(defect_list_count, 0)), DefectList{});
  PlbResetDefectLists();
}

// --- Overridable operations ---------------------------------------------------

HRESULT PlBase::PlbOpen(FrameBufferHook frame_buffer, FrameDoneHook frame_done) {
  if (!device) return E_UNEXPECTED;
  // E_UNEXPECTED doubles as the "not opened yet" mark. Any other result, failures included, is
  // kept and returned to later calls, whose hooks are then dropped unused.
  if (device->HrOpen == E_UNEXPECTED)
    device->HrOpen = device->open(std::move(frame_buffer), std::move(frame_done));
  return device->HrOpen;
}

int PlBase::PlbReadFrame(RawFrame&, int, int, const Rect*, const RunFlag*) { return -1; }
void PlBase::PlbIspEnable() {}
int PlBase::PlbHwDefect() { return 0; }
void PlBase::PlbApplyHZ(uint32_t) {}
void PlBase::PlbGetAfParam(int32_t param[7]) { std::fill(param, param + 7, 0); }

HRESULT PlBase::PlbGetInfoBlock(uint8_t out[32]) {
  if (!infoBlockPresent) return E_NOTIMPL;
  std::memcpy(out, infoBlock, sizeof infoBlock);
  return S_OK;
}

const uint8_t* PlBase::PlbInfoBlockPtr() { return infoBlockPresent ? infoBlock : nullptr; }

// --- Geometry -----------------------------------------------------------------

void PlBase::OutputSize(int* width, int* height) const {
  *width = *height = 0;
  // The size stays 0 x 0 without a model, without a table or for an index past the table; callers
  // take 0 as "no size".
  if (!model || !model->res_table || resolutionIndex >= model->pub.preview) return;
  *width = static_cast<int>(model->res_table[resolutionIndex].width);
  *height = static_cast<int>(model->res_table[resolutionIndex].height);
}

void PlBase::ProcessingSize(int* width, int* height) const {
  OutputSize(width, height);
  // A width above 0 shows that OutputSize accepted the resolution index, so it is not checked
  // again before the still table is indexed with it. That table therefore needs a row for each
  // preview resolution.
  if (*width > 0 && model->still_res_table) {
    *width = static_cast<int>(model->still_res_table[resolutionIndex].width);
    *height = static_cast<int>(model->still_res_table[resolutionIndex].height);
  }
}

// Works in two passes over the model's flags, each taking the first match, so the table order is
// the order of preference. The first pass picks a high depth where the model asks for one; the
// second can override it on models without bit 31.
uint8_t PlBase::PlbDefaultPixelFormat() const {
  const uint64_t flags = ModelFlags();
  uint8_t format = 0;
  const uint64_t wide_or_packed = kModelWideDepths | Bit(27) | Bit(28) | Bit(30) | Bit(34);
  if ((flags & wide_or_packed) && model && model->high_depth_default && (flags & kModelUsb3)) {
    static constexpr std::pair<int, uint8_t> kPreferWide[] = {
        {34, 11}, {30, 8}, {27, 5}, {28, 6}, {33, 10}, {15, 4}, {14, 3}, {13, 2}, {12, 1}};
    for (const auto& [bit, f] : kPreferWide)
      if (flags & Bit(bit)) {
        format = f;
        break;
      }
  }
  // Without bit 31 the first match here wins over the earlier pick. For example, a USB 3 model
  // that defaults to high depth and has bits 34 and 33 gets 11 from the first table, but 10 is
  // returned. With no match the earlier pick stands.
  if (!(flags & Bit(31))) {
    static constexpr std::pair<int, uint8_t> kWithoutFormat0[] = {{30, 8}, {27, 5},  {28, 6},
                                                                  {29, 7}, {33, 10}, {32, 9}};
    for (const auto& [bit, f] : kWithoutFormat0)
      if (flags & Bit(bit)) return f;
  }
  return format;
}

bool PlBase::PlbIsWide() const { return ModelHasWide(ModelFlags()) && PixFmtIsWide(pixelFormat); }

int PlBase::PlbFrameTimeout() {
  if (device && device->trigger_mode) return -1;
  // Exposure times are in microseconds, so a maximum of 5,000,000 gives 5000 + 3000 = 8000 ms.
  const int64_t frame = int64_t{expoMax} / 1000 + 3000;
  const int64_t deadline = stillReadDeadlineMs.load();
  if (deadline == 0) return static_cast<int>(frame);
  // The lower bound of 1 matters once the deadline has passed: a negative difference could
  // otherwise reach the reader as -1, which means wait for ever.
  return static_cast<int>(std::clamp<int64_t>(deadline - clk::NowMs(), 1, frame));
}

int PlBase::PlbFrameQuietLimit() const {
  const uint32_t limit = noFrameTimeoutMs.load();
  if (limit == 0 || (device && device->trigger_mode)) return -1;
  // With an exposure of 200,000 us and a limit of 1000 ms the result is 1200 ms. The sum is 64-bit
  // and capped at the int maximum so that it cannot turn negative and read as "no limit".
  const uint64_t quiet = uint64_t{sentExpoTime.load()} / 1000 + limit;
  return static_cast<int>(std::min<uint64_t>(quiet, std::numeric_limits<int>::max()));
}

// The fill thread asks for every frame while the ROTATE option may turn
// the image by half a turn without a restart.
bool PlBase::PlbIsRotated90() {
  // Stays false when there is no engine. Only the quarter turns matter here, since they swap width
  // and height; a half turn leaves the size alone.
  bool rotated = false;
  WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    rotated = (e.settings.procFlags & (kProcRotate90 | kProcRotate270)) != 0;
  });
  return rotated;
}

void PlBase::PlbFinalSize(int* width, int* height) {
  int w = 0, h = 0;
  // A region of interest replaces the full processing size, and software binning is then applied
  // to whichever was chosen. Without a device there is neither region nor binning.
  const Rect roi = device ? device->roi : Rect{};
  if (!roi.IsEmpty()) {
    w = roi.Width();
    h = roi.Height();
  } else {
    ProcessingSize(&w, &h);
  }
  // The low four bits of the binning code carry the factor; the upper bits are masked off.
  // Negative lengths are raised to 0 below, before the unsigned cast could make them huge.
  const uint8_t factor = device ? BinningFactorFor(device->binning & 0x0F, pixelFormat) : 1;
  *width = static_cast<int>(BinnedLength(static_cast<uint32_t>(std::max(w, 0)), factor));
  *height = static_cast<int>(BinnedLength(static_cast<uint32_t>(std::max(h, 0)), factor));
}

// --- Frames -------------------------------------------------------------------

int PlBase::PlbGrabFrame(RawFrame& frame, int width, int height, const Rect* roi,
                         const RunFlag* running) {
  ZLOG_DEBUG("%s: <--", "PlbGrabFrame");
  const int result = PlbReadFrame(frame, width, height, roi, running);
  ZLOG_DEBUG("%s: -->, %d", "PlbGrabFrame", result);
  return result;
}

void PlBase::PlbFillFrameInfo(RawFrame& frame) {
  frame.roi_active[0] = frame.roi_active[1] = 0;
  // The reader fills in what its device reports of the exposure.
  frame.expo_time = 0;
  frame.expo_gain = 0;
  frame.brightness = frame.brightness_percent = 0;
  if (device) {
    // A pending region is written before the regions are copied into the frame. The flag is
    // cleared first, so one request leads to one write from here.
    if (device->roi_pending) {
      device->roi_pending = 0;
      device->bWriteRoi(nullptr);
    }
    frame.roi[0] = device->roi;
    frame.roi[1] = device->roi_normalized;
    int w = 0, h = 0;
    OutputSize(&w, &h);
    // One shorter side is enough: with a 1920 x 1080 output, a 1920 x 540 region counts as active,
    // while an empty or full-size one does not. The second mark is set only together with the
    // first.
    const auto smaller = [&](const Rect& r) {
      return !r.IsEmpty() && (r.Width() < w || r.Height() < h);
    };
    if (smaller(frame.roi[0])) {
      frame.roi_active[0] = 1;
      frame.roi_active[1] = smaller(frame.roi[1]) ? 1 : 0;
    }
  }
  frame.pixel_format = pixelFormat;
}

uint8_t* PlBase::PlbRawBuffer() {
  // Allocated on the first call and then reused; the controller owns the memory, so callers must
  // not free it. With a raw size of 0 the result is null.
  if (!rawBuffer_ && rawBufferSize) rawBuffer_.reset(AllocAligned(rawBufferSize));
  return rawBuffer_.get();
}

// --- Engine creation and replacement -------------------------------------------

void PlBase::PlbNew(const PlSettings* record) {
  ZLOG_DEBUG("%s: pixelformat = %hhu, rgb = %u, bgr = %c, upsizedown = %c", "PlbNew", pixelFormat,
             rgb, bgr ? 'y' : 'n', upsideDown ? 'y' : 'n');
  if (!model) return;
  const uint64_t flags = ModelFlags();
  PlEngineSetup s;
  s.model = model;
  s.config = config;
  s.host = this;
  s.pixelFormat = pixelFormat;
  s.formatSupported = formatSupported;
  s.outputFormat = rgb;
  s.bgr = bgr;
  s.upsideDown = upsideDown;
  s.multiThread = multiThread;
  s.bayerOrder = bayerOrder;
  s.resolutionIndex = resolutionIndex;
  OutputSize(&s.outWidth, &s.outHeight);
  ProcessingSize(&s.rawWidth, &s.rawHeight);
  if (device) {
    if (flags & kModelIsp) {
      s.hasIsp = device->HasIsp();
      s.skipIspGamma = device->SkipIspGamma();
    }
    s.hasAePercent = device->HasAePercent();
    s.hasAntiShutter = device->HasAntiShutter();
  }
  s.hasResExpoTable = !expoTable.empty();
  s.expoMin = expoMin;
  s.expoMax = expoMax;
  s.expoTime = expoTime;
  if (useInitWbGain && initWbGain[0] >= 1) std::copy(initWbGain, initWbGain + 3, s.initWbGain);
  // Only the copy in the setup is normalised; `colorMatrix` keeps the model's own values for the
  // next engine.
  if (useColorMatrix && colorMatrix[0] > kMatrixEpsilon) {
    std::copy(colorMatrix, colorMatrix + 9, s.colorMatrix);
    NormalizeMatrixRows(s.colorMatrix);
  }
  s.hooks = hooks;

  const bool wide = ModelHasWide(flags) && PixFmtIsWide(pixelFormat);
  ZLOG_DEBUG("%s: ColorBGR = %s", "PL_New", YesNo(bgr));
  if (wide) {
    engine16 = PL_New<uint16_t>(s, record);
  } else {
    engine8 = PL_New<uint8_t>(s, record);
  }
  // The exposure limits are not part of the setup record, so they are handed over once the engine
  // exists. WithEngine skips this when none was created.
  WithEngine([&](auto& e) { PL_SetAeLimits(&e, aeMaxTime, aeMaxGain); });
  PlbInstallHistogram();
}

void PlBase::PlbInstallHistogram() {
  WithEngine([&](auto& e) {
    // The fill thread takes the request under the same lock.
    MutexLock lock(e.histogramLock);
    e.hooks.histogram = hooks.histogram;
    e.hooks.histogramContext = hooks.histogramContext;
    e.hooks.histogramCount = hooks.histogramCount;
  });
}

// Compares the engine's creation parameters with the controller's. On a difference it copies the
// state out, deletes the engine, builds the new one and puts the copies back. Without an engine,
// or with nothing changed, it returns 0 and leaves `pixelFormat` alone.
int PlBase::PlbInit(uint8_t newformat, bool preset_load) {
  ZLOG_DEBUG("%s: newformat = %hhu, bPrestLoad = %s", "PlbInit", newformat, YesNo(preset_load));
  bool unchanged = true;
  PlSettings record{};
  uint8_t aux_rect_show = 0;
  uint16_t black[3] = {0, 0, 0};
  const bool has_engine = WithEngine([&](auto& e) {
    unchanged = e.pixelFormat == newformat && e.outputFormat == rgb &&
                e.multiThread == multiThread && e.bgr == bgr && e.upsideDown == upsideDown &&
                e.resolutionIndex == resolutionIndex;
    if (unchanged) return;
    // The state goes into local copies here because PL_Delete below destroys the engine that holds
    // it.
    PL_GetPresetState(&e, &record);
    aux_rect_show = e.auxRectShow;
    if (preset_load) {
      PlbLoadBlackBalance(black, newformat);
    } else {
      PlbSaveBlackBalance(pixelFormat);
      // Black-balance offsets are held in the raw sample scale of the
      // format: convert them from the old format's scale to the new one's.
      const int from = static_cast<int>(BlackBalanceBits(ModelFlags(), e.pixelFormat));
      const int to = static_cast<int>(BlackBalanceBits(ModelFlags(), newformat));
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = e.settings.blackBalance[c];
        // If the scales are 8 and 12 bits, an offset of 10 becomes 160 going up and 160 becomes 10
        // going down. The cap keeps the result within the new scale, 4095 for 12 bits.
        const uint32_t scaled = to >= from ? v << (to - from) : v >> (from - to);
        black[c] = static_cast<uint16_t>(std::min<uint32_t>(scaled, (1u << to) - 1));
      }
    }
    PL_SaveSettings(&e);
  });
  if (!has_engine || unchanged) return 0;
  PL_Delete();
  // Set between delete and create, because PlbNew reads the member to choose the sample width.
  pixelFormat = newformat;
  PlbNew(&record);
  // Comes after PlbNew so that the offsets in the new format's scale replace whatever the engine
  // started with.
  PL_SetBlackBalance(black);
  WithEngine([&](auto& e) { e.auxRectShow = aux_rect_show; });
  return 1;
}

void PlBase::SetPixelFormat(uint8_t newformat, bool preset_load, bool started) {
  ZLOG_DEBUG("%s: newformat = %hhu, bPrestLoad = %s", "SetPixelFormat", newformat,
             YesNo(preset_load));
  // With two formats the device knows just a depth mode, 1 for wide and 0 for narrow. A request
  // that does not change the depth leaves `mode` at -1 and ends here, as does going from wide to a
  // format other than 0 or 9.
  if (formatCount == 2) {
    // The depth of the format in force decides, not the engine present:
    // while stopped the engine of an earlier format stays until the next
    // start, so a switch back before it would otherwise be lost.
    const bool wide_now = PixFmtIsWide(pixelFormat);
    int mode = -1;
    if (!wide_now && PixFmtIsWide(newformat)) mode = 1;
    if (wide_now && (newformat == 0 || newformat == 9)) mode = 0;
    if (mode < 0) return;
    PlbSwitchPipeline(newformat, preset_load, started);
    if (started && device) device->SetPixelFormat(mode);
  } else if (formatCount >= 3) {
    // The range test has to stand first, since it guards the index into `formatSupported`.
    if (newformat >= kPixelFormatCount || !formatSupported[newformat] || newformat == pixelFormat)
      return;
    PlbSwitchPipeline(newformat, preset_load, started);
    if (started && device) device->SetPixelFormatIndex(newformat);
  } else {
    return;
  }
  // The level is sent again because the value the device takes depends on the format now in force.
  if (started) put_BlackLevel(blackLevel);
}

void PlBase::PlbSwitchPipeline(uint8_t newformat, bool preset_load, bool started) {
  ZLOG_DEBUG("%s: newformat = %hhu, bPrestLoad = %s, bStarted = %s", "PlbSwitchPipeline", newformat,
             YesNo(preset_load), YesNo(started));
  if (config) config->PutU8("PixelFormat", newformat);
  // While stopped, only the choice is recorded, in the configuration and in `pixelFormat`; the old
  // engine stays in place.
  if (!started) {
    pixelFormat = newformat;
    return;
  }
  // The precise rate is stored per resolution and sample width. This must run before PlbInit,
  // while `engine16` still tells the width the rate belongs to.
  if (preciseInUse && config) config->PutPrecise(precise, resolutionIndex, engine16 ? 1 : 0);
  if (PlbInit(newformat, preset_load)) InitPipeLineStep2();
}

void PlBase::PL_Stop() {
  // The leading :: is needed to reach the free function; the plain name would find this member and
  // call it again.
  if (engine8)
    ::zecam::PL_Stop(engine8.get());
  else
    ::zecam::PL_Stop(engine16.get());
}

void PlBase::PL_Delete() {
  ::zecam::PL_Delete(engine8);
  ::zecam::PL_Delete(engine16);
}

// --- Defect lists ----------------------------------------------------------------

int PlBase::PlbDefectListIndex(uint32_t resolution) const {
  const int index = static_cast<int>(resolution);
  if (!(ModelFlags() & kModelBinSkip) || index == 0) return index;
  // On models with both readout modes, resolution 1 uses list 1 for bin and 2 for skip, resolution
  // 2 uses lists 3 and 4. Resolution 0 has list 0 for both, so n resolutions need 2n - 1 lists.
  return 2 * index - (readoutMode ? 0 : 1);
}

void PlBase::PlbPrepareDefectList(int index, int width, int height) {
  if (index < 0 || static_cast<size_t>(index) >= defectLists.size()) return;
  DefectList& list = defectLists[static_cast<size_t>(index)];
  // A list is checked once, against the size of the first call; another size has no effect until
  // PlbResetDefectLists clears the mark.
  if (list.prepared) return;
  for (DefectEntry& d : list.entries) {
    d.valid = 1;
    // Bad entries stay in the list but are marked invalid, and a coordinate outside the image is
    // moved to 0. The two pixels along each edge are invalid as well: at width 100, x may run from
    // 2 to 97.
    if (d.x < 0 || d.x >= width) {
      d.x = 0;
      d.valid = 0;
    }
    if (d.x < 2 || d.x >= width - 2) d.valid = 0;
    if (d.y < 0 || d.y >= height) {
      d.y = 0;
      d.valid = 0;
    }
    if (d.y < 2 || d.y >= height - 2) d.valid = 0;
  }
  list.prepared = 1;
}

// Empties the lists but keeps their number, so list indices stay in range. `defectCurrent` is
// dropped first, as a pointer to an entry must not outlive the entries.
int PlBase::PlbResetDefectLists() {
  defectCount = 0;
  defectCurrent = nullptr;
  for (DefectList& list : defectLists) {
    list.entries.clear();
    list.count = -1;
    list.prepared = 0;
  }
  return static_cast<int>(defectLists.size());
}

// --- Factory reset -----------------------------------------------------------------

void PlBase::ResetToFactory() {
  if (model) resolutionIndex = static_cast<uint8_t>(model->default_res);
  if (device) {
    device->roi = Rect{};
    device->roi_normalized = Rect{};
    device->roi_list.clear();
    device->roi_pending = 0;
    device->binning = 1;
  }
  PL_SetDfcStatus(0xFFFFFFFFu);
  PL_SetFfcStatus(0xFFFFFFFFu);
  if ((ModelFlags() & kModelTriggerModes) && device) {
    // Trigger mode is switched off first, so the mode's exposure time is applied with the device
    // already in video mode.
    device->trigger_mode = 0;
    PlbApplyModeExpoTime();
  }
  // Raised last, so that a listener reading the state finds the reset values.
  if (onEvent) onEvent(kEventFactoryReset);
}

// --- Engine callback table -----------------------------------------------------------

bool PlBase::RawMode() const { return config && config->raw_mode.load() != 0; }

void PlBase::EventProc(uint32_t event) {
  ZLOG_DEBUG("%s: 0x%x", "EventProc", event);
  if (onEvent) onEvent(event);
}

// Replaces a completion that has not fired yet; the earlier one is then never called.
void PlBase::SetAwbOnceDone(std::function<void(int32_t, int32_t)> done) {
  MutexLock lock(slotLock_);
  awbOnceDone_ = std::move(done);
}

void PlBase::SetAwbInitDone(std::function<void(const int32_t*)> done) {
  MutexLock lock(slotLock_);
  awbInitDone_ = std::move(done);
}

void PlBase::SetAbbOnceDone(std::function<void(const uint16_t*)> done) {
  MutexLock lock(slotLock_);
  abbOnceDone_ = std::move(done);
}

// The swap with an empty function takes the slot and clears it in one step under the lock, so each
// completion fires at most once. The call itself runs unlocked, which lets the callback set the
// next completion without blocking on `slotLock_`.
void PlBase::AwbTempTintDone(int32_t temp, int32_t tint) {
  std::function<void(int32_t, int32_t)> done;
  {
    MutexLock lock(slotLock_);
    done.swap(awbOnceDone_);
  }
  if (done) done(temp, tint);
}

void PlBase::AwbGainsDone(const int32_t gains[3]) {
  std::function<void(const int32_t*)> done;
  {
    MutexLock lock(slotLock_);
    done.swap(awbInitDone_);
  }
  // The caller gets offsets from the neutral gain of 128: gains of 128, 160 and 100 are reported
  // as 0, 32 and -28.
  const int32_t relative[3] = {gains[0] - 128, gains[1] - 128, gains[2] - 128};
  if (done) done(relative);
}

void PlBase::AbbDone(const uint16_t black[3]) {
  std::function<void(const uint16_t*)> done;
  {
    MutexLock lock(slotLock_);
    done.swap(abbOnceDone_);
  }
  if (done) done(black);
}

void PlBase::FfcNotice() {
  if (onFfcDone) onFfcDone();
}

void PlBase::DfcNotice() {
  if (onDfcDone) onDfcDone();
}

// Raw mode holds back the colour settings for the camera's own processor, here and in the three
// callbacks that follow; so does a missing processor or device.
void PlBase::IspColorMatrix(const double matrix[9]) {
  if (!RawMode() && hasIsp && device) device->IspSetMatrix(matrix);
}

void PlBase::IspWhiteBalance(const int32_t gains[3]) {
  if (!RawMode() && hasIsp && device) device->IspSetWB(gains);
}

void PlBase::IspBlackBalance(const uint16_t black[3]) {
  if (!RawMode() && hasIsp && device) device->IspSetBB(black);
}

void PlBase::IspGamma(const uint8_t* table, uint32_t bits) {
  // The widened copy has room for 256 entries, which is 2 to the power 8; a larger table is
  // dropped without a call. Entries are widened unscaled, and the 16-bit overload then makes the
  // remaining checks.
  if (bits > 8) return;
  uint16_t wide[256];
  const size_t n = size_t{1} << bits;
  std::copy(table, table + n, wide);
  IspGamma(wide, bits);
}

void PlBase::IspGamma(const uint16_t* table, uint32_t bits) {
  if (RawMode() || !hasIsp || !device || device->SkipIspGamma()) return;
  device->IspSetGamma(table, bits);
}

}  // namespace zecam
