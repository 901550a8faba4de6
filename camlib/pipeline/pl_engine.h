// The processing engine: everything one camera's pipeline keeps between
// frames.
//
// One engine exists per controller at a time, built for one pixel format,
// output format, byte order, row order and resolution; a change of any of
// them replaces the engine instead of resizing it.  `PlEngine<uint8_t>` is
// the 8-bit engine (256-entry tables); `PlEngine<uint16_t>` is the 16-bit
// engine, whose samples hold up to `workBits` bits and whose tables have
// 65,536 entries whatever that depth.  The two differ only in sample width
// and maximum.
//
// Threads: the settings block is applied under `settingsLock`; every other
// single field is written and read whole and takes effect from the next
// frame.  `histogramLock`, `ffcLock` and `dfcLock` guard their state between
// the fill thread and the setters; `wbLock` and `levelLock` order the
// rebuilds of the white-balance and level tables.
#ifndef ZECAM_PIPELINE_PL_ENGINE_H
#define ZECAM_PIPELINE_PL_ENGINE_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "api/aligned_buffer.h"
#include "api/model_table.h"
#include "api/rect.h"
#include "api/thread_annotations.h"
#include "pipeline/demosaic_workspace.h"
#include "pipeline/field_correction.h"
#include "pipeline/field_planes.h"
#include "pipeline/image_layout.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_hooks.h"
#include "pipeline/pl_settings.h"
#include "pipeline/pl_tables.h"
#include "pipeline/pl_workers.h"

namespace zecam {

class Implcfg;

// Output formats (option RGB).
enum OutputFormat : uint32_t {
  kOutRgb24 = 0,
  kOutRgb48 = 1,
  kOutRgb32 = 2,
  kOutGrey8 = 3,
  kOutGrey16 = 4,
  kOutRgb64 = 5,
};

uint8_t OutputChannels(uint32_t output_format);
bool OutputIs16Bit(uint32_t output_format);

// Bytes of one row of a caller's output buffer (rows padded to 4 bytes).
size_t OutputRowBytes(uint32_t output_format, int width);

// What the controller hands to a new engine.
struct PlEngineSetup {
  const ModelDesc* model = nullptr;
  Implcfg* config = nullptr;
  PlEngineHost* host = nullptr;
  uint8_t pixelFormat = 0;
  std::array<uint8_t, kPixelFormatCount> formatSupported{};
  uint32_t outputFormat = kOutRgb24;
  uint8_t bgr = 0;
  uint8_t upsideDown = 0;
  uint8_t multiThread = 1;
  uint8_t bayerOrder = 0;
  int32_t resolutionIndex = 0;
  int32_t outWidth = 0, outHeight = 0;  // the size the caller receives
  int32_t rawWidth = 0, rawHeight = 0;  // the size frames are processed at
  uint8_t hasIsp = 0;
  uint8_t skipIspGamma = 0;
  uint8_t hasAePercent = 0;
  uint8_t hasAntiShutter = 0;
  uint8_t hasResExpoTable = 0;
  uint32_t expoMin = 0, expoMax = 0, expoTime = 0;
  int32_t initWbGain[3] = {256, 256, 256};
  double colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  PlCallerHooks hooks;
};

template <typename T>
struct PlEngine {
  static constexpr uint32_t kTableSize = kTableEntries<T>;

  uint32_t MaxSample() const { return MaxSampleValue(workBits); }
  bool IsMono() const { return (model->pub.flag & kModelMono) != 0; }
  uint64_t ModelFlags() const { return model->pub.flag; }

  PlSettings settings{};

  // Identity and geometry, fixed for the engine's life.
  uint8_t pixelFormat = 0;
  std::array<uint8_t, kPixelFormatCount> formatSupported{};
  uint8_t sensorBits = 8;
  uint8_t workBits = 8;
  uint32_t outputFormat = kOutRgb24;
  uint8_t outChannels = 3;
  uint8_t bgr = 0;
  uint8_t upsideDown = 0;
  uint8_t multiThread = 1;
  uint8_t bayerOrder = 0;
  int32_t resolutionIndex = 0;
  int32_t outWidth = 0, outHeight = 0;
  int32_t rawWidth = 0, rawHeight = 0;
  const ModelDesc* model = nullptr;
  Implcfg* config = nullptr;
  uint8_t hasIsp = 0, skipIspGamma = 0, hasAePercent = 0, hasAntiShutter = 0;
  uint8_t hasResExpoTable = 0, modelBit6 = 0, ippEnabled = 0, simdEnabled = 0;
  // Output sample index of each 2x2 cell site per Bayer order.
  uint8_t colorCodes[16] = {};

  // Colour state.
  double colorMatrix[9] = {};
  uint8_t matrixEnabled = 0;
  // White-balance gains in effect; written under `wbLock`, which also
  // orders the rebuilds of their tables.  The temperature and tint of the
  // settings block are written under both `wbLock` and `settingsLock`, so
  // either lock reads them whole.
  int32_t wbGain[3] = {256, 256, 256};
  int32_t initWbGain[3] = {256, 256, 256};
  // Pixels of the processing size, written under `settingsLock` and read
  // under it by the grab and fill threads.
  Rect aeRectPx, awbRectPx, abbRectPx;

  // Exposure state.  The requested time and gain, the automatic-exposure
  // settings of the block and everything below are read and written under
  // `settingsLock`, which the grab thread's exposure step holds.
  uint32_t expoMin = 0, expoMax = 0, expoTime = 0;
  uint32_t aeMinTime = 0, aeMaxTime = 0;
  uint16_t aeMinGain = 0, aeMaxGain = 0;
  // The time and gain the grab thread last handed on.
  uint32_t realExpoTime = 0;
  uint16_t realGain = 0;
  uint32_t aeFrameCount = 0;
  // Search state 0 to 4 (pl_auto_exposure.h) and its reference points:
  // brightness, exposure time and gain.
  int32_t aeStatus = 0;
  int32_t aeRefBri[4] = {};
  uint32_t aeRefExpoTime[4] = {};
  int32_t aeRefGain[4] = {};
  uint32_t aeLastBri = 0;
  // -1 until the first evaluation, 0 while adjusting, 1 once stable.
  int32_t aeState = -1;

  uint32_t usmRadius = 2, usmThreshold = 0;

  // One-shot requests, set by a caller while frames run and taken by the
  // next frame pass.
  std::atomic<uint8_t> awbPending{0}, abbPending{0};
  uint8_t auxRectFrameCount = 0;
  // Marks the automatic-exposure rectangle in the delivered frames; the
  // caller switches it while the fill thread reads it.
  std::atomic<uint8_t> auxRectShow{0};

  // Flat-field and dark-field state, under `ffcLock` and `dfcLock`
  // (field_planes.h): the fill thread takes the lock of a kind for each
  // frame it captures or corrects.  `*SizeLogged` keeps a frame of another
  // size than the data from being logged more than once.
  uint8_t ffcEnabled = 0, ffcPresent = 0, dfcEnabled = 0, dfcPresent = 0;
  uint8_t ffcAverage = 1, dfcAverage = 1, ffcCount = 0, dfcCount = 0;
  uint8_t ffcCapturing = 0, dfcCapturing = 0;
  uint8_t ffcSizeLogged = 0, dfcSizeLogged = 0;
  FieldSums ffcSum, dfcSum;
  FieldPlanes<uint32_t> ffcGain;
  FieldPlanes<T> darkFrame;
  std::vector<HotPixel> hotPixels;

  PlEngineHost* host = nullptr;
  // The caller's hooks: the histogram request and the full-depth histogram
  // callback are read and written under `histogramLock`, the demosaic
  // callback under `settingsLock`.
  PlCallerHooks hooks;
  // The caller's linear table of this width (kTableSize entries), and its
  // curves: 256 entries, and 2^depth entries for the depth in use.  Read in
  // place, never copied; a caller replaces them while frames run.
  std::atomic<const T*> linearLut{nullptr};
  std::atomic<const uint8_t*> userCurve8{nullptr};
  std::atomic<const uint16_t*> userCurve16{nullptr};

  PlWorkers workers;
  uint8_t histogramThisFrame = 0;
  // The frame in progress counts its histogram for the caller's request
  // (not only for automatic levels); on the fill thread only.
  bool histogramForCaller = false;

  Mutex settingsLock, histogramLock, ffcLock, dfcLock, wbLock;
  // Orders the tone, colour and vignetting rebuilds (pl_table_builders.h)
  // and guards their scratch.
  Mutex tableLock;
  // Orders the level-range changes with the rebuilds of their tables.
  Mutex levelLock;

  // Derived tables published by their builders, and the snapshot the pass
  // in progress reads (taken and read on the fill thread and the workers)
  // with the curve table chosen for it.
  PlTablePublisher<T> tables;
  PlTableSet<T> frameTables;
  const T* frameCurve = nullptr;
  // The settings as the pass in progress reads those a caller changes while
  // frames run (black balance, grey output, the pipeline flags): copied
  // under `settingsLock` when the pass begins (StageTakeSettings); on the
  // fill thread only.
  PlSettings frameSettings{};

  // Tone builder scratch, under `tableLock`: the intermediate tables of the
  // tone chain, and on ISP models working on bytes of a deeper sensor the
  // table the device gets at the sensor's depth.
  std::vector<uint16_t> toneScratch;
  std::vector<uint16_t> ispToneLut;

  // Tables of kTableSize entries each.
  std::vector<double> lumaTables;  // 0.299, 0.587, 0.114 times the value (luma.h)
  std::array<int32_t, 256> videoRange{};
  float histogramTables[4][256] ZECAM_GUARDED_BY(histogramLock) = {};
  // A caller asked for automatic levels while no frame counts its
  // histogram: the next frame counts one, and its levels are set from it.
  bool autoLevelsDue ZECAM_GUARDED_BY(histogramLock) = false;
  uint32_t histCounts[4][256] = {};
  uint32_t histCountsWorkers[kMaxWorkers][4][256] = {};
  // Colour engines: where each band composes its tone, level and curve
  // tables, 3 x (MaxSample() + 1) samples for each worker and one more for
  // the thread that splits the frame.
  std::vector<T> bandTables;
  // Colour engines, for the same band slots (pl_colour_pass.h): the mosaic
  // rows a band reads through the raw tables, the strip of the image it
  // demosaics and finishes before storing it, and for grey output the
  // strip's three-channel demosaic; `band...Samples` samples a slot.
  std::vector<T> bandMosaic, bandStrip, bandStripRgb;
  size_t bandMosaicSamples = 0, bandStripSamples = 0, bandStripRgbSamples = 0;
  // The per-colour raw tables of the frame in progress, composed when more
  // than one raw stage applies: 3 x kTableSize.
  std::vector<T> rawTables;
  // The full-depth histogram's counts: three arrays of kTableSize.
  std::vector<uint32_t> rawHistCounts;
  // Room for the 8-bit engine's two-sample white-balance look-up
  // (raw_colour.h); empty in other engines.
  std::vector<uint16_t> bayerPairs;
  // The filmic curves, generated at creation on models that support tone
  // curves: 256 entries, and 2^sensorBits entries when sensorBits is above
  // 8.  Never changed afterwards.
  std::vector<uint8_t> acesCurve8;
  std::vector<uint16_t> acesCurve16;
  // Radius index per pixel of the processing size, built under `tableLock`
  // when vignetting is first switched on and shared by the published
  // vignetting groups.
  std::shared_ptr<const std::vector<int32_t>> vignetIndex;

  // Work buffers.  Without `workBuffer` the caller's output buffer is the
  // work buffer.
  std::vector<T> workBuffer;
  // The demosaic's three-channel image of a colour camera's grey output.
  std::vector<T> greyRgb;
  AlignedBytes demosaicStaging, demosaicScratch;
  size_t demosaicStagingBytes = 0, demosaicScratchBytes = 0;
  // Work memory of the own edge-directed and AHD demosaics, taken by the
  // first frame that needs it.
  DemosaicWorkspace demosaicWork;

  // Sharpening (unsharp_mask.h), on the fill thread only: bands of rows of
  // the image, of its blur and of the own blur's first pass, and the
  // three-sample copies of four-sample images; rows of `usmRowSamples`
  // samples.  Made on first use, kept.  The optimised library's Gaussian
  // state and work buffer were made for `usmKey` (radius, width, height;
  // zeros: none).
  AlignedBytes usmSource, usmBlurred, usmScratch, usmStagingA, usmStagingB;
  size_t usmRowSamples = 0;
  AlignedBytes usmGaussSpec, usmGaussWork;
  std::array<int32_t, 3> usmKey{};
  // The copy a quarter turn reads from (flip_rotate.h), on the fill thread
  // only; made on first use, grown for a larger image.
  AlignedBytes rotateScratch;
  size_t rotateScratchBytes = 0;
};

using PlEngine8 = PlEngine<uint8_t>;
using PlEngine16 = PlEngine<uint16_t>;

// Builds an engine for `setup` and gives it its settings: `record` when
// given, else the configuration's (`PL_LoadSettings`).  Null when the
// output size is empty or memory runs out.
template <typename T>
std::unique_ptr<PlEngine<T>> PL_New(const PlEngineSetup& setup, const PlSettings* record);

// Stops the workers and releases the engine.
template <typename T>
void PL_Delete(std::unique_ptr<PlEngine<T>>& engine);

// Stores the byte order and fills the channel table.
template <typename T>
void PL_SetByteOrder(PlEngine<T>& engine, uint8_t bgr);

// The engine's three luma tables (red, green, blue).
template <typename T>
void LumaTablePointers(const PlEngine<T>& engine, const double* tables[3]) {
  for (size_t c = 0; c < 3; ++c) tables[c] = engine.lumaTables.data() + c * PlEngine<T>::kTableSize;
}

// True when every element is within 2^-23 of the identity's.
bool IsIdentityMatrix(const double matrix[9]);
// Divides each row whose sum differs from 1 by more than 0.01 by its sum.
void NormalizeMatrixRows(double matrix[9]);

// Relative (1/10,000,000) and pixel rectangles of the processing size.
template <typename T>
Rect PL_RectFromRelative(const PlEngine<T>& engine, const Rect& relative);
template <typename T>
Rect PL_RectToRelative(const PlEngine<T>& engine, const Rect& pixels);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_ENGINE_H
