// Fuzz target: the configuration block a camera keeps in its EEPROM.  The
// input is the EEPROM's user area from address 0.  The block reader takes
// it; a block whose settings are taken then opens a fake camera with every
// stored setting (controller, resolution, pixel format, region, I/O lines),
// which collects its settings and writes its block back, and the block it
// wrote must read back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "api/eeprom_area.h"
#include "api/implcfg.h"
#include "camera_test_support.h"
#include "pipeline/pixel_format.h"

namespace {

using zecam::test::CameraModel;
using zecam::test::IoCamera;

constexpr uint64_t kEverySetting =
    zecam::kModelBinSkip | zecam::kModelFan | zecam::kModelTecOnOff | zecam::kModelTecTarget |
    zecam::kModelHeat | zecam::kModelLightSource | zecam::kModelBlackLevel |
    zecam::kModelHighFullwell | zecam::kModelTrigSoft | zecam::kModelPreciseFrameRate |
    zecam::kModelRaw12;

// The EEPROM of `data` as the camera instance reads it.
zecam::EepromReader ReaderOf(const std::vector<uint8_t>& eeprom) {
  return [&eeprom](uint32_t address, uint8_t* out, uint32_t n) -> HRESULT {
    const uint32_t at = zecam::EepromDeviceAddress(address);
    if (at >= eeprom.size() || n > eeprom.size() - at) return zecam::E_INVALIDARG;
    std::copy_n(eeprom.begin() + at, n, out);
    return static_cast<HRESULT>(n);
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> eeprom(zecam::kEepromBytes, 0xFF);
  std::copy_n(data, std::min<size_t>(size, eeprom.size() - zecam::kEepromNameBlockBytes),
              eeprom.begin() + zecam::kEepromNameBlockBytes);

  zecam::Implcfg probe("fuzz", "eeprom");
  if (!probe.LoadEepromBlock(ReaderOf(eeprom))) return 0;

  static const CameraModel model(kEverySetting | zecam::PixelFormatFlag(2) |
                                     zecam::PixelFormatFlag(11),
                                 /*still=*/2, /*io_lines=*/2);
  auto cam = std::make_unique<IoCamera>(model.desc, new zecam::Implcfg("fuzz", "eeprom"));
  cam->hw().eeprom = eeprom;
  cam->hw().has_io_control = true;
  cam->pl->expoMin = 100;
  cam->pl->expoMax = 1000000;
  cam->OpenDevice();
  cam->FlushCfg();
  if (cam->DumpCfg() == zecam::S_OK) {
    zecam::Implcfg again("fuzz", "eeprom");
    if (!again.LoadEepromBlock(ReaderOf(cam->hw().eeprom))) std::abort();
  }
  return 0;
}
