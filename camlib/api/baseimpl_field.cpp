// The camera instance's flat-field and dark-field operations: starting a
// capture, and writing the correction data to a file and reading it back
// (field_file.h).
//
// Files are read and written outside the kind's lock, which the fill
// thread takes for every frame: an export copies the data under the lock
// and writes the copy; an import checks the whole file into new planes and
// swaps them in under the lock, so a refused file leaves the data there
// were untouched.  Exports replace the file whole (regular_file.h).

#include <string>
#include <type_traits>
#include <utility>

#include "api/baseimpl.h"
#include "api/field_file.h"
#include "api/log.h"
#include "api/regular_file.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

// The kind's state of an engine, so one body serves both kinds.
template <typename E>
struct FieldOf {
  FieldOf(E& e, FieldKind kind)
      : lock(kind == FieldKind::kFlat ? e.ffcLock : e.dfcLock),
        capturing(kind == FieldKind::kFlat ? e.ffcCapturing : e.dfcCapturing),
        present(kind == FieldKind::kFlat ? e.ffcPresent : e.dfcPresent),
        average(kind == FieldKind::kFlat ? e.ffcAverage : e.dfcAverage),
        count(kind == FieldKind::kFlat ? e.ffcCount : e.dfcCount),
        size_logged(kind == FieldKind::kFlat ? e.ffcSizeLogged : e.dfcSizeLogged),
        sums(kind == FieldKind::kFlat ? e.ffcSum : e.dfcSum) {}
  Mutex& lock;
  uint8_t& capturing;
  uint8_t& present;
  uint8_t& average;
  uint8_t& count;
  uint8_t& size_logged;
  FieldSums& sums;
};

// The data planes of the kind: gains, or dark samples of the engine's width.
template <typename E>
auto& PlanesOf(E& e, std::integral_constant<FieldKind, FieldKind::kFlat>) {
  return e.ffcGain;
}
template <typename E>
auto& PlanesOf(E& e, std::integral_constant<FieldKind, FieldKind::kDark>) {
  return e.darkFrame;
}

const char* TagOf(FieldKind kind, bool import) {
  if (kind == FieldKind::kFlat) return import ? "FfcImport" : "FfcExport";
  return import ? "DfcImport" : "DfcExport";
}

template <FieldKind kKind>
HRESULT StartCapture(PlBase& pl) {
  return pl.WithEngine([](auto& e) {
           FieldOf field(e, kKind);
           MutexLock lock(field.lock);
           if (field.average == 0) field.average = 1;
           field.count = 0;
           field.sums.clear();
           field.size_logged = 0;
           if constexpr (kKind == FieldKind::kDark) e.hotPixels.clear();
           field.capturing = 1;
         })
             ? S_OK
             : E_UNEXPECTED;
}

template <FieldKind kKind>
HRESULT Export(PlBase& pl, const char* path) {
  const char* const tag = TagOf(kKind, false);
  int width = 0, height = 0;
  pl.PlbFinalSize(&width, &height);
  HRESULT hr = E_UNEXPECTED;
  std::string file;
  pl.WithEngine([&](auto& e) {
    FieldOf field(e, kKind);
    MutexLock lock(field.lock);
    const auto& planes = PlanesOf(e, std::integral_constant<FieldKind, kKind>{});
    if (!field.present) return;
    // The data belong to the size they were made for.
    if (!planes.SizeIs(width, height) || planes.planes != FieldPlaneCount(e.pixelFormat)) {
      ZLOG_ERROR("%s: data %dx%d, delivered %dx%d", tag, planes.width, planes.height, width,
                 height);
      return;
    }
    file = EncodeFieldFile(kKind, width, height, e.pixelFormat, planes.data());
    hr = file.empty() ? E_UNEXPECTED : S_OK;
  });
  if (hr != S_OK) return hr;
  if (path == nullptr) return E_INVALIDARG;
  const std::string why = ReplaceRegularFile(path, file);
  if (!why.empty()) {
    ZLOG_ERROR("%s: %s", tag, why.c_str());
    return E_INVALIDARG;
  }
  return S_OK;
}

template <FieldKind kKind>
HRESULT Import(PlBase& pl, const char* path) {
  const char* const tag = TagOf(kKind, true);
  int width = 0, height = 0;
  pl.PlbFinalSize(&width, &height);
  HRESULT hr = E_UNEXPECTED;
  pl.WithEngine([&](auto& e) {
    if (e.pixelFormat >= kPixelFormatCount) return;
    if (path == nullptr) {
      hr = E_INVALIDARG;
      return;
    }
    FieldFileExpect expect;
    expect.kind = kKind;
    expect.width = width;
    expect.height = height;
    expect.layout = e.pixelFormat;
    if (kKind == FieldKind::kFlat) expect.gain_limit = GainLimit(e.workBits);
    const size_t bytes = FieldFileBytes(kKind, width, height, e.pixelFormat);
    const RegularFile read = ReadRegularFile(path, bytes);
    if (read.status != RegularFile::Status::kRead) {
      ZLOG_ERROR("%s: %s", tag, read.error.c_str());
      hr = E_INVALIDARG;
      return;
    }
    std::remove_reference_t<decltype(PlanesOf(e, std::integral_constant<FieldKind, kKind>{}))>
        fresh;
    if (!fresh.Allocate(width, height, FieldPlaneCount(e.pixelFormat))) {
      hr = E_OUTOFMEMORY;
      return;
    }
    const FieldFileError error = DecodeFieldFile(
        reinterpret_cast<const uint8_t*>(read.text.data()), read.text.size(), expect, fresh.data());
    if (error != FieldFileError::kNone) {
      ZLOG_ERROR("%s: %s", tag, FieldFileErrorText(error));
      hr = E_INVALIDARG;
      return;
    }
    FieldOf field(e, kKind);
    MutexLock lock(field.lock);
    PlanesOf(e, std::integral_constant<FieldKind, kKind>{}) = std::move(fresh);
    if constexpr (kKind == FieldKind::kDark) e.hotPixels.clear();
    field.size_logged = 0;
    hr = field.present ? S_FALSE : S_OK;
    field.present = 1;
  });
  // The same hook as the end of a capture.
  if (hr == S_OK) kKind == FieldKind::kFlat ? pl.FfcNotice() : pl.DfcNotice();
  return hr;
}

}  // namespace

HRESULT BaseImpl::FfcOnce() {
  return Streaming() ? StartCapture<FieldKind::kFlat>(*pl) : E_UNEXPECTED;
}
HRESULT BaseImpl::DfcOnce() {
  return Streaming() ? StartCapture<FieldKind::kDark>(*pl) : E_UNEXPECTED;
}
HRESULT BaseImpl::FfcExport(const char* path) { return Export<FieldKind::kFlat>(*pl, path); }
HRESULT BaseImpl::DfcExport(const char* path) { return Export<FieldKind::kDark>(*pl, path); }
HRESULT BaseImpl::FfcImport(const char* path) { return Import<FieldKind::kFlat>(*pl, path); }
HRESULT BaseImpl::DfcImport(const char* path) { return Import<FieldKind::kDark>(*pl, path); }

}  // namespace zecam
