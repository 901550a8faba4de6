// Dark-field correction of live frames, on the application's side.
//
// With the lens covered, a capture sums N frames (1 to 99) into 16-bit
// sums and averages them into a dark frame; the dark frame's hot pixels are
// those whose luminance stands more than 16 above the frame's mean.  While
// correction is enabled, every live frame then loses the dark frame
// (saturating at 0) and its hot pixels are repaired from their four
// neighbours.
//
// Live frames are R, G, B bytes in rows padded to 4 bytes; the sums and the
// dark frame are packed (width × 3 bytes a row).  The subtraction has a
// plain form and forms built for AVX2 and AVX-512, the widest the
// processor has running; all give the same bytes.  Plain C++, no Qt: the camera runs it from
// its frame handler on the GUI thread.
#ifndef NELVA_CAMERA_VXDFC_H
#define NELVA_CAMERA_VXDFC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

enum class DfcForm { kPlain, kAvx2, kAvx512 };

// True when the processor runs `form` (the plain form always).
bool dfcFormAvailable(DfcForm form);
// dst = max(0, dst − dark) over n bytes with `form`; false, with nothing
// written, when the processor lacks it.
bool subtractDark(DfcForm form, uint8_t* dst, const uint8_t* dark, size_t n);

class VxDfc {
 public:
  // Progress (data null: a frames summed of b to average) and completion
  // (data: the dark frame, a wide and b high, valid during the call).
  using Callback = void (*)(void* ctx, int a, int b, void* data);

  // The most frames a capture averages: 99 × 255 fits the 16-bit sums.
  static constexpr int kMaxFrames = 99;

  VxDfc() = default;
  virtual ~VxDfc();
  VxDfc(const VxDfc&) = delete;
  VxDfc& operator=(const VxDfc&) = delete;

  // Starts a capture of `frames` frames of width × height; false when it
  // started.  A capture already running is finished with what it summed,
  // at its own size, and nothing starts (true); so does a size that is not
  // positive or a count outside 1 to kMaxFrames.
  bool initDfc(long width, long height, int frames, Callback callback, void* ctx);
  // While a capture runs: adds the frame and answers false (do not
  // correct it).  Otherwise true.
  bool dfcRender(const uint8_t* frame);
  // Corrects the frame in place when a dark frame exists and correction is
  // enabled.
  void dfc(uint8_t* frame) const;
  // Ends the running capture with the frames summed so far.
  void finishDfcSum();
  bool isDfcReady() const { return dark_ != nullptr; }
  void enableDfc(bool on) { enabled_ = on; }
  bool isDfcEnabled() const { return enabled_; }
  // Replaces the dark frame (width × 3 × height packed bytes of the
  // current size): dfcData takes the malloc'ed buffer over, setDfcData
  // copies it.  Either recomputes the hot pixels.
  void dfcData(uint8_t* data);
  void setDfcData(const uint8_t* data);
  // One saturating subtraction: p = p < q ? 0 : p - q.
  static void fixData(uint8_t* p, const uint8_t* q) { *p = *p < *q ? 0 : *p - *q; }

  bool isCapturing() const { return framesToAverage_ > 0; }
  long width() const { return width_; }
  long height() const { return height_; }
  const uint8_t* darkFrame() const { return dark_.get(); }
  // (x, y) pairs of the dark frame's hot pixels, in row order.
  const std::vector<int64_t>& hotPixels() const { return hotPixels_; }

 private:
  struct FreeDeleter {
    void operator()(void* p) const;
  };
  using Bytes = std::unique_ptr<uint8_t[], FreeDeleter>;

  // Padded row length of a live frame.
  size_t frameRowBytes() const { return (static_cast<size_t>(width_) * 3 + 3) & ~size_t(3); }
  size_t darkBytes() const { return static_cast<size_t>(width_) * 3 * static_cast<size_t>(height_); }
  void replaceDark(Bytes data);
  void findHotPixels();

  int framesToAverage_ = 0;
  void* ctx_ = nullptr;
  long width_ = 0;
  long height_ = 0;
  bool enabled_ = false;
  uint16_t framesSummed_ = 0;
  std::vector<uint16_t> sums_;  // non-empty only while a capture runs
  Bytes dark_;
  Callback callback_ = nullptr;
  std::vector<int64_t> hotPixels_;
};

#endif  // NELVA_CAMERA_VXDFC_H
