// The FPGA's SPI programming engine on the transport's SPI helpers.

#include "device/spi_programming.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "api/clock.h"
#include "api/log.h"
#include "device/usb_flash.h"
#include "device/usb_protocol.h"

namespace zecam {

using namespace usbproto;

namespace {

// Programs an FPGA image into the device through a series of command exchanges on the SPI channel.
// ProgramFpgaOverSpi enters programming mode, reads the device id and checks id, mode and image
// before it builds an Engine. The engine prepares the device and then streams the blocks that the
// mode selects, stopping at the first failed step. Once programming mode was entered, both public
// functions go through SetMode(0) before they return, whatever the checks or the work came to.
// CheckSpiTarget shares the id comparison but sends no image data.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The action byte of the start command (0xAE): 1 programs (modes 3 and 4),
// mode 5 sends 2, modes 1, 2 and 6 send 0.
constexpr uint8_t kActionProgram = 1;
constexpr uint8_t kActionMode5 = 2;
constexpr uint8_t kActionOtherModes = 0;

// The section the update-block range of mode 3 streams.
constexpr uint8_t kSpiUpdateSection = 9;
constexpr uint8_t kSpiFirstCheckSection = 6;
constexpr uint8_t kSpiSecondCheckSection = 7;

// One exchange after another on the programming channel.  A status byte
// that reports a failure sticks in the record, so every later exchange
// counts as failed too.
class SpiChannel {
 public:
  // The record keeps only the address of the transport, which must outlive the channel.
  explicit SpiChannel(CUsb& usb) { cmd_.device = &usb; }

  HRESULT SetMode(uint8_t mode) { return SpiSetMode(cmd_, mode); }

  // The command with `bits` of `data` (may be null for none).
  bool Send(uint8_t command, const uint8_t* data = nullptr, uint32_t bits = 0) {
    Load(command, data, bits);
    // An exchange can go through on the transport and still report a device error, so both are
    // tested.
    return Succeeded(SpiSendCmd(cmd_, bits)) && cmd_.error == 0;
  }

  // The command, then a reply of `bits_in` bits in reply().
  bool Query(uint8_t command, uint32_t bits_in, const uint8_t* data = nullptr,
             uint32_t bits_out = 0) {
    Load(command, data, bits_out);
    return Succeeded(SpiQuery(cmd_, bits_out, bits_in)) && cmd_.error == 0;
  }

  // Points into the record that the exchanges share, so take what you need before the next Query.
  const uint8_t* reply() const { return cmd_.reply; }

 private:
  void Load(uint8_t command, const uint8_t* data, uint32_t bits) {
    cmd_.command = command;
    // The record is reused, so clearing it keeps bytes of the previous command out of this one. A
    // `bits` of 8 copies one byte, 128 copies 16, capped at the buffer size.
    memset(cmd_.data, 0, sizeof cmd_.data);
    if (data != nullptr) memcpy(cmd_.data, data, std::min<size_t>(bits / 8, sizeof cmd_.data));
  }

  SpiCommand cmd_;
};

std::optional<uint32_t> ReadDeviceId(SpiChannel& spi) {
  if (!spi.Query(kSpiReadId, 32)) return std::nullopt;
  // The first reply byte is the lowest: CF 01 81 0F reads as 0x0F8101CF.
  return Le32(spi.reply());
}

bool DeviceIdKnown(uint32_t id) {
  // Bits 12 to 15 and 28 to 31 lie outside the mask, so 0x1F81A1CF is accepted just as 0x0F8101CF
  // is.
  return (id & 0xFFF) == (kSpiFamilyId & 0xFFF) && (id & kSpiFamilyMask) == kSpiFamilyId;
}

bool TargetAgrees(uint32_t id, const SpiImage& image) {
  // The XOR leaves the bits that differ, and only those set in id_mask count. With mask
  // 0x0FFFFFFF, 0x1F8101CF and 0x0F8101CF agree.
  return ((id ^ image.target_id) & image.id_mask) == 0;
}

// The first 128 bits of section `id`, zero-filled where the section ends
// at the image end or is not in the table.
void SectionStart(const SpiImage& image, uint8_t id, uint8_t out[kSpiUnitBytes]) {
  memset(out, 0, kSpiUnitBytes);
  const auto offset = image.SectionOffset(id);
  if (!offset) return;
  // A section starting 8 bytes before the image end yields 8 bytes and then zeros. The subtraction
  // relies on an offset no greater than the length.
  memcpy(out, image.bytes + *offset, std::min<size_t>(kSpiUnitBytes, image.length - *offset));
}

class Engine {
 public:
  // The image is held by reference and must outlive the engine.
  Engine(CUsb& usb, const SpiImage& image, SpiStreamObserver observer, void* context)
      : spi_(usb), image_(image), observer_(observer), context_(context) {}

  SpiChannel& spi() { return spi_; }

  bool Prepare() {
    if (!spi_.Send(kSpiPrepare) || !spi_.Query(kSpiReadFlags, 128)) return Fail("device flags");
    // The flag is tested before any Check, because each Check runs a Query on the same reply
    // buffer.
    if ((spi_.reply()[0] & kSpiFlagSectionChecks) != 0) {
      if (!Check(kSpiCheckFirst, kSpiFirstCheckSection) ||
          !Check(kSpiCheckSecond, kSpiSecondCheckSection)) {
        return false;
      }
    }
    if (!spi_.Query(kSpiReadReady, 32)) return Fail("ready read");
    if ((spi_.reply()[0] & kSpiNotReady) != 0) return Fail("the FPGA is not ready");
    return true;
  }

  bool Work(int32_t mode) {
    switch (mode) {
      case 4:
        return Start(kActionProgram) && Stream(kSpiDataSection, 1, image_.block_count);
      case 5:
        return Start(kActionMode5) && Stream(kSpiDataSection, 1, image_.block_count);
      case 3: {
        // The last `update_blocks` blocks up to `last_block`.
        if (image_.update_blocks == 0 || image_.update_blocks > image_.last_block) {
          return Fail("the update block range is empty");
        }
        const uint32_t first = uint32_t(image_.last_block) - image_.update_blocks + 1;
        return Start(kActionProgram) && Stream(kSpiUpdateSection, first, image_.last_block);
      }
      // Mode 7 sends no start command and no data units; it passes only when both status bytes are
      // zero.
      case 7:
        if (!spi_.Send(kSpiPrepare) || !spi_.Query(kSpiReadFlags, 128) ||
            !spi_.Query(kSpiStatusCheck, 16)) {
          return Fail("status check");
        }
        if (spi_.reply()[0] != 0 || spi_.reply()[1] != 0) return Fail("the FPGA reports a fault");
        return true;
      // ProgramFpgaOverSpi rejects modes outside 1 to 7, so no other value arrives here from it.
      default:  // 1, 2 and 6
        return Start(kActionOtherModes) && Stream(kSpiDataSection, 1, image_.block_count);
    }
  }

  bool Fail(const char* what) {
    ZLOG_ERROR("%s: %s failed", "update_Firmware", what);
    return false;
  }

 private:
  bool Check(uint8_t command, uint8_t section) {
    uint8_t data[kSpiUnitBytes];
    SectionStart(image_, section, data);
    if (!spi_.Query(command, 8, data, 128) || spi_.reply()[0] != kSpiCheckPassed) {
      return Fail("section check");
    }
    return true;
  }

  bool Start(uint8_t action) {
    // Fail logs and returns false, so the right-hand side supplies both the message and the
    // result.
    return spi_.Send(kSpiStart, &action, 8) || Fail("programming start");
  }

  // Blocks `first` to `last` of section `id`, unit by unit.
  bool Stream(uint8_t id, uint32_t first, uint32_t last) {
    // Must come before the loops, which dereference the optional unit counts and section offset
    // without testing them.
    if (!image_.BlocksFit(id, first, last)) return Fail("the data blocks lie outside the image");
    SpiStreamPosition at;
    // Summed up front so that the observer sees the full total from the first unit on.
    for (uint32_t block = first; block <= last; ++block) at.total += *image_.BlockUnits(block);
    // Starts at the section start even when `first` is not 1, and then runs on across blocks
    // without a reset, so the units must lie back to back.
    const uint8_t* unit = image_.bytes + *image_.SectionOffset(id);
    for (at.block = first; at.block <= last; ++at.block) {
      at.block_units = *image_.BlockUnits(at.block);
      for (at.unit = 0; at.unit < at.block_units; ++at.unit, ++at.sent, unit += kSpiUnitBytes) {
        // Called before the send: for blocks of 3 and 2 units, `sent` runs from 0 to 4 of 5, and
        // completion shows only in the return value.
        if (observer_ != nullptr) observer_(at, context_);
        if (!spi_.Send(kSpiUnit, unit, 128)) {
          spi_.Query(kSpiErrorStatus, 64);
          ZLOG_ERROR("%s: unit %u of block %u failed", "update_Firmware", at.unit, at.block);
          return false;
        }
      }
    }
    return true;
  }

  SpiChannel spi_;
  const SpiImage& image_;
  SpiStreamObserver observer_;
  void* context_;
};

}  // namespace

HRESULT ProgramFpgaOverSpi(CUsb& usb, int32_t mode, const uint8_t* image, uint32_t length,
                           SpiStreamObserver observer, void* context) {
  SpiChannel entry(usb);
  const HRESULT hr = entry.SetMode(1);
  // Nothing was entered, so this is the one exit that skips SetMode(0).
  if (Failed(hr)) return hr;

  const std::optional<uint32_t> id = ReadDeviceId(entry);
  std::string why;
  const std::optional<SpiImage> parsed =
      image != nullptr ? ReadSpiImage(image, length, &why) : std::nullopt;
  bool ok = false;
  // The order of these tests matters: `id` and `parsed` must both be known to hold a value before
  // TargetAgrees dereferences them.
  if (!id || !DeviceIdKnown(*id)) {
    ZLOG_ERROR("%s: the device id is not one this engine programs", "update_Firmware");
  } else if (mode < 1 || mode > 7) {
    ZLOG_ERROR("%s: mode %d is unknown", "update_Firmware", int(mode));
  } else if (!parsed) {
    ZLOG_ERROR("%s: %s", "update_Firmware", image != nullptr ? why.c_str() : "no image");
  } else if (!TargetAgrees(*id, *parsed)) {
    ZLOG_ERROR("%s: the image is for device 0x%08x", "update_Firmware", parsed->target_id);
  } else {
    // The engine has a channel record of its own, so an error that sticks during the work does not
    // mark `entry`, which still has to leave the mode.
    Engine engine(usb, *parsed, observer, context);
    ok = engine.Prepare() && engine.Work(mode);
    // The device leaves programming whatever the work came to.
    engine.spi().Send(kSpiFinish);
    clk::SleepMs(10);
    engine.spi().Send(kSpiRelease);
    engine.spi().Send(kSpiRelease);
  }
  entry.SetMode(0);
  return ok ? S_OK : E_FAIL;
}

HRESULT CheckSpiTarget(CUsb& usb, const SpiImage& image) {
  SpiChannel spi(usb);
  HRESULT hr = spi.SetMode(1);
  if (Failed(hr)) return hr;
  const std::optional<uint32_t> id = ReadDeviceId(spi);
  if (!id) {
    hr = E_FAIL;
    ZLOG_ERROR("%s: the device id cannot be read", "update");
  } else if (!DeviceIdKnown(*id) || !TargetAgrees(*id, image)) {
    // A separate code lets the caller tell a wrong image from a channel that cannot be read.
    hr = E_INVALIDARG;
    ZLOG_ERROR("%s: the FPGA image is for device 0x%08x, the camera is 0x%08x", "update",
               image.target_id, *id);
  }
  // The result is not folded into hr, which keeps the outcome of the id check.
  spi.SetMode(0);
  return hr;
}

}  // namespace zecam
