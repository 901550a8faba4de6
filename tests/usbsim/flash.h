// The camera's flash memories and its FPGA programming channel.
//
// Two NOR flashes (firmware and FPGA image) are reached page by page
// (requests 49 to 53): a page write can only clear bits, so writing without
// erasing first corrupts the contents as on real parts, and every write or
// erase keeps the busy flag up for a few polls.  With mode 1 selected the
// same requests also carry the SPI programming commands of the FPGA, whose
// engine here answers the device id, flag and status reads and collects the
// 128-bit data units it is sent.
#ifndef ZECAM_TESTS_USBSIM_FLASH_H
#define ZECAM_TESTS_USBSIM_FLASH_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "usbsim.h"

namespace zecam::usbsim {

class FlashModel {
 public:
  // Flashes holding the config's initial contents, and its SPI channel.
  explicit FlashModel(const DeviceConfig& config);

  static constexpr uint32_t kPageUnit = 256;  // page addresses count 256-byte units
  static constexpr uint32_t kSectorBytes = 65536;

  // Request 53: 0 selects the firmware flash, 1 the FPGA flash and the SPI
  // programming channel.
  void SetMode(uint8_t mode) { mode_ = mode; }
  uint8_t mode() const { return mode_; }

  void WritePage(uint16_t page, const uint8_t* data, size_t length);
  std::vector<uint8_t> ReadPage(uint16_t page, size_t length) const;
  void EraseSector(uint8_t sector);
  // Request 52 with index 0: 1 while busy.  Each poll brings the end nearer.
  uint8_t PollBusy();

  // SPI channel: a command byte with its data (request 49), the reply read
  // (request 50 with index 1), the status poll (request 52 with index 1 or 3).
  void SpiCommand(const uint8_t* bytes, size_t length);
  std::vector<uint8_t> SpiReply(size_t length) const;
  uint8_t SpiStatus() const;

  std::vector<uint8_t> Read(int which, uint32_t offset, uint32_t length) const;
  const std::vector<uint8_t>& spi_image() const { return spi_image_; }
  const std::vector<uint8_t>& spi_commands() const { return spi_commands_; }

 private:
  // Sectors are allocated on first write; unwritten flash reads 0xFF.
  using Memory = std::map<uint32_t, std::vector<uint8_t>>;
  Memory& memory() { return mode_ == 1 ? fpga_ : firmware_; }
  const Memory& memory(int which) const { return which == 1 ? fpga_ : firmware_; }
  static uint8_t ByteAt(const Memory& memory, uint32_t address);
  static void Fill(Memory& memory, const std::vector<uint8_t>& bytes);

  uint8_t mode_ = 0;
  int busy_polls_ = 0;
  Memory firmware_, fpga_;
  DeviceConfig::Spi spi_;
  uint8_t last_command_ = 0;
  std::vector<uint8_t> reply_;
  std::vector<uint8_t> spi_image_;
  uint32_t spi_units_ = 0;  // units since the last start
  std::vector<uint8_t> spi_commands_;
};

}  // namespace zecam::usbsim

#endif  // ZECAM_TESTS_USBSIM_FLASH_H
