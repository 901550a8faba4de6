// The firmware update export.  The update file is read and checked whole
// before any camera is opened, so a damaged, foreign or hostile file never
// reaches the camera's flash.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "api/api_trace.h"
#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/hresult.h"
#include "api/log.h"
#include "api/open.h"
#include "api/update_file.h"
#include "api/vexocam_option.h"
#include "api/zecam.h"
#include "device/spi_programming.h"
#include "device/usb.h"
#include "device/usb_flash.h"

namespace zecam {

namespace {

// The bytes of the regular file at `path`: none, with the reason, when it
// cannot be opened or read or is larger than any update file may be.
std::optional<std::vector<uint8_t>> ReadUpdateBytes(const char* path, std::string* why) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "the file cannot be opened";
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> bytes;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
  } else if (uint64_t(st.st_size) > kUpdateLargestFile) {
    *why = "the file is too large";
  } else {
    bytes.emplace(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    // A file that shrank while it was read is short: the reader refuses it.
    bytes->resize(got);
  }
  close(fd);
  return bytes;
}

// Longest open text ("<id>;updatefw=") the camera's open takes.
constexpr size_t kOpenTextLimit = 4096;

// Progress of the whole call.  Each section owns a share of 0-99 by its
// length; a section's own progress (0-99 from the flash helpers or the SPI
// engine) moves within that share.  Reports never go lower (a second
// attempt starts its sections again) and 100 comes only with success.
class UpdateProgress {
 public:
  UpdateProgress(VexocamProgressCallback callback, void* context, uint64_t total_bytes)
      : callback_(callback), context_(context), total_(double(std::max<uint64_t>(total_bytes, 1))) {}

  // Starts a section of `bytes`, `before` bytes into the total.
  void Section(uint64_t before, uint64_t bytes) {
    base_ = 99.0 * double(before) / total_;
    share_ = 99.0 * double(bytes) / total_;
  }

  // Section progress from the flash helpers' callback: `percent` of 99.
  static void FromSection(unsigned percent, void* self) {
    static_cast<UpdateProgress*>(self)->Within(std::min(double(percent), 99.0) / 99.0);
  }

  // Section progress from the SPI engine: units sent of all units.
  static void FromStream(const SpiStreamPosition& at, void* self) {
    static_cast<UpdateProgress*>(self)->Within(double(at.sent) / double(std::max<uint64_t>(at.total, 1)));
  }

  void Done() { Report(100); }

 private:
  // `fraction` (0 to 1) of the current section done.
  void Within(double fraction) {
    Report(unsigned(std::min(std::floor(base_ + fraction * share_), 99.0)));
  }

  void Report(unsigned percent) {
    if (reported_ && percent <= last_) return;
    reported_ = true;
    last_ = percent;
    if (callback_ != nullptr) callback_(percent, context_);
  }

  VexocamProgressCallback callback_;
  void* context_;
  double total_;
  double base_ = 0, share_ = 0;
  bool reported_ = false;
  unsigned last_ = 0;
};

struct CloseCamera {
  void operator()(BaseImpl* camera) const { camera->Close(); }
};
using OpenedCamera = std::unique_ptr<BaseImpl, CloseCamera>;

// The model name as the update file names models: without spaces and the
// bus suffixes.
std::string UpdateModelName(const char* name) {
  std::string model;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c != ' ') model += *c;
  }
  for (const char* suffix : {"(USB2.0)", "(USB3.0)"}) {
    for (size_t at; (at = model.find(suffix)) != std::string::npos;) model.erase(at, std::strlen(suffix));
  }
  return model;
}

// One attempt at every section of the file.
HRESULT WriteSections(BaseImpl& camera, const UpdateFile& file, UpdateProgress& progress) {
  const UpdateHeader& h = file.header;
  CUsb& usb = *camera.usb;
  const double firmware_weight = 99.0 / (2.1 * double(std::max<uint64_t>(h.firmware.length, 1)));
  const double fpga_weight = 99.0 / (2.1 * double(std::max<uint64_t>(h.fpga.length, 1)));
  if (h.firmware.length != 0) {
    progress.Section(0, h.firmware.length);
    double section = 0;
    HRESULT hr = usb.FlashSetMode(0);
    if (Failed(hr)) return hr;
    clk::SleepMs(10);
    hr = UpdateEraseImage(usb, uint32_t(h.firmware.length), &section,
                          &UpdateProgress::FromSection, &progress, firmware_weight);
    if (Failed(hr)) return hr;
    clk::SleepMs(10);
    camera.put_LEDState(0, 2, 500);
    hr = UpdateWriteImage(usb, file.SectionData(h.firmware), uint32_t(h.firmware.length), &section,
                          &UpdateProgress::FromSection, &progress, firmware_weight);
    if (Failed(hr)) return hr;
  }
  if (h.fpga.length != 0 && !h.fpga_through_spi) {
    progress.Section(h.firmware.length, h.fpga.length);
    double section = 0;
    HRESULT hr = usb.FlashSetMode(1);
    if (Failed(hr)) return hr;
    camera.put_LEDState(0, 2, 1500);
    hr = UpdateEraseImage(usb, uint32_t(h.fpga.length), &section, &UpdateProgress::FromSection,
                          &progress, fpga_weight);
    if (Failed(hr)) return hr;
    clk::SleepMs(10);
    camera.put_LEDState(0, 2, 500);
    hr = UpdateWriteImage(usb, file.SectionData(h.fpga), uint32_t(h.fpga.length), &section,
                          &UpdateProgress::FromSection, &progress, fpga_weight);
    if (Failed(hr)) return hr;
    hr = usb.FlashSetMode(0);
    if (Failed(hr)) return hr;
    clk::SleepMs(10);
    camera.reboot_Device();
  }
  return S_OK;
}

// Opens the camera in update mode, checks it against the file and writes
// the sections; the camera is closed on every path once opened.
HRESULT UpdateCamera(const char* id, const UpdateFile& file, UpdateProgress& progress) {
  const std::string open_text = std::string(id) + ";updatefw=";
  if (open_text.size() >= kOpenTextLimit) {
    ZLOG_ERROR("%s: the camera id is too long", "update");
    return E_INVALIDARG;
  }
  OpenedCamera camera(OpenInternal(open_text.c_str()));
  if (!camera) {
    ZLOG_ERROR("%s: %s cannot be opened", "update", id);
    return E_INVALIDARG;
  }
  int32_t status = 0;
  if (Succeeded(camera->get_Option(uint32_t(VexocamOption::OPEN_STATUS), &status)) && status < 0) {
    ZLOG_DEBUG("%s: hr = 0x%08x", "update", unsigned(status));
    return HRESULT(status);
  }
  const UpdateHeader& h = file.header;
  char name[64] = {};
  camera->get_ModelName(name);
  name[sizeof name - 1] = '\0';
  if (!h.Accepts(UpdateModelName(name))) {
    ZLOG_ERROR("%s: the file is not for a %s", "update", name);
    return E_INVALIDARG;
  }
  if (h.ChecksHardware()) {
    char version[64] = {};
    camera->get_HwVersion(version);
    version[sizeof version - 1] = '\0';
    HardwareVersion hardware;
    if (std::sscanf(version, "%u.%u", &hardware.major, &hardware.minor) != 2 ||
        !h.HardwareInRange(hardware)) {
      ZLOG_ERROR("%s: hardware version %s is outside the file's range", "update", version);
      return E_INVALIDARG;
    }
  }
  if (camera->usb == nullptr) {
    ZLOG_ERROR("%s: the camera has no flash to update", "update");
    return E_NOTIMPL;
  }

  const bool fpga_through_spi = h.fpga.length != 0 && h.fpga_through_spi;
  if (fpga_through_spi) {
    // Nothing is erased for an image that this camera's FPGA would refuse
    // once the firmware was already written.
    std::string why;
    const std::optional<SpiImage> image =
        ReadSpiImage(file.SectionData(h.fpga), size_t(h.fpga.length), &why);
    if (!image) {
      ZLOG_ERROR("%s: %s", "update", why.c_str());
      return E_INVALIDARG;
    }
    const HRESULT hr = CheckSpiTarget(*camera->usb, *image);
    if (Failed(hr)) return hr;
  }

  HRESULT hr = S_OK;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    hr = WriteSections(*camera, file, progress);
    if (Succeeded(hr)) break;
    ZLOG_ERROR("%s: attempt %d failed, hr = 0x%08x", "update", attempt, unsigned(hr));
    if (attempt == 1) clk::SleepMs(5000);
  }
  if (Succeeded(hr) && fpga_through_spi) {
    progress.Section(h.firmware.length, h.fpga.length);
    camera->put_LEDState(0, 2, 500);
    hr = ProgramFpgaOverSpi(*camera->usb, 4, file.SectionData(h.fpga), uint32_t(h.fpga.length),
                            &UpdateProgress::FromStream, &progress);
  }
  if (Succeeded(hr)) {
    clk::SleepMs(2000);
    if (h.firmware.length != 0) {
      clk::SleepMs(10);
      camera->reset_Device();
    }
    progress.Done();
  }
  camera->put_LEDState(0, 0, 0);
  return hr;
}

HRESULT RunUpdate(const char* id, const char* path, VexocamProgressCallback progress,
                  void* context) {
  std::string why;
  std::optional<std::vector<uint8_t>> bytes = ReadUpdateBytes(path, &why);
  std::optional<UpdateFile> file;
  if (bytes) file = ReadUpdateFile(std::move(*bytes), &why);
  if (!file) {
    ZLOG_ERROR("%s: %s: %s", "update", path, why.c_str());
    return E_INVALIDARG;
  }
  UpdateProgress reports(progress, context, file->header.firmware.length + file->header.fpga.length);
  return UpdateCamera(id, *file, reports);
}

}  // namespace

}  // namespace zecam

HRESULT Zecam_Update(const char* id, const char* path, VexocamProgressCallback progress,
                     void* context) {
  zecam::ApiTrace("Vexocam_Update", "%s, %s, %p, %p", zecam::TraceText(id), zecam::TraceText(path),
                  zecam::TraceArg(progress), context);
  if (id == nullptr || path == nullptr) return zecam::E_POINTER;
  if (id[0] == '\0' || path[0] == '\0') return zecam::E_INVALIDARG;
  try {
    return zecam::RunUpdate(id, path, progress, context);
  } catch (const std::bad_alloc&) {
    return zecam::E_OUTOFMEMORY;
  }
}
