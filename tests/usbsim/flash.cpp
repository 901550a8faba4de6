// Flash pages and the FPGA programming channel.

#include "flash.h"

#include <algorithm>

#include "device/usb_protocol.h"

namespace zecam::usbsim {
namespace {

// Busy time is counted in polls, not on a clock: after a write PollBusy answers 1, 1, then 0.
constexpr int kBusyPollsAfterWrite = 2;
constexpr int kBusyPollsAfterErase = 3;

// Appends the low `bytes` bytes, lowest first: 0x01020304 with 4 becomes 04 03 02 01.
void PutLe(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

namespace proto = zecam::usbproto;

FlashModel::FlashModel(const DeviceConfig& config) : spi_(config.spi) {
  Fill(firmware_, config.firmware_flash);
  Fill(fpga_, config.fpga_flash);
}

void FlashModel::Fill(Memory& memory, const std::vector<uint8_t>& bytes) {
  // Image bytes beyond 16 MiB are dropped without an error.
  constexpr size_t kFlashBytes = 16u << 20;
  for (size_t at = 0; at < std::min(bytes.size(), kFlashBytes); ++at) {
    std::vector<uint8_t>& sector = memory[uint32_t(at / kSectorBytes)];
    // The map creates an empty vector on first access. It is filled with 0xFF, the value ByteAt
    // gives for a sector that is not stored.
    if (sector.empty()) sector.assign(kSectorBytes, 0xFF);
    sector[at % kSectorBytes] = bytes[at];
  }
}

uint8_t FlashModel::SpiStatus() const {
  // With bad_after at 3 the status turns bad once the third unit has arrived and stays so until
  // kSpiStart resets the count.
  return spi_.bad_after && spi_units_ >= *spi_.bad_after ? proto::kSpiStatusBad : 0;
}

uint8_t FlashModel::ByteAt(const Memory& memory, uint32_t address) {
  const auto sector = memory.find(address / kSectorBytes);
  // Uses find, so that reading never creates a sector.
  return sector == memory.end() ? 0xFF : sector->second[address % kSectorBytes];
}

void FlashModel::WritePage(uint16_t page, const uint8_t* data, size_t length) {
  Memory& mem = memory();
  uint32_t address = uint32_t{page} * kPageUnit;
  // The sector is looked up for each byte, so a write may run across a sector boundary.
  for (size_t i = 0; i < length; ++i, ++address) {
    std::vector<uint8_t>& sector = mem[address / kSectorBytes];
    if (sector.empty()) sector.assign(kSectorBytes, 0xFF);
    // For example, 0x3C written over 0xF0 leaves 0x30; only an erase brings bits back to 1.
    sector[address % kSectorBytes] &= data[i];  // programming only clears bits
  }
  busy_polls_ = kBusyPollsAfterWrite;
}

std::vector<uint8_t> FlashModel::ReadPage(uint16_t page, size_t length) const {
  std::vector<uint8_t> out(length);
  const Memory& mem = memory(mode_);
  for (size_t i = 0; i < length; ++i) out[i] = ByteAt(mem, uint32_t{page} * kPageUnit + i);
  return out;
}

void FlashModel::EraseSector(uint8_t sector) {
  // Dropping the entry is the whole erase, since a missing sector reads as 0xFF.
  memory().erase(sector);
  busy_polls_ = kBusyPollsAfterErase;
}

uint8_t FlashModel::PollBusy() {
  if (busy_polls_ == 0) return 0;
  --busy_polls_;
  return 1;
}

void FlashModel::SpiCommand(const uint8_t* bytes, size_t length) {
  if (length == 0) return;
  last_command_ = bytes[0];
  spi_commands_.push_back(last_command_);
  // Each command replaces the previous reply, so SpiReply must be called before the next command.
  // A command without a reply leaves only the echo and zeros to read.
  reply_.clear();
  switch (last_command_) {
    case proto::kSpiReadId:
      PutLe(reply_, spi_.device_id, 4);
      break;
    case proto::kSpiReadFlags:
      reply_.push_back(spi_.flags);
      reply_.resize(16, 0);
      break;
    case proto::kSpiCheckFirst:
    case proto::kSpiCheckSecond:
      reply_.push_back(spi_.check_answer);
      break;
    case proto::kSpiReadReady:
      PutLe(reply_, spi_.not_ready ? proto::kSpiNotReady : 0, 4);
      break;
    case proto::kSpiStatusCheck:
    case proto::kSpiErrorStatus:
      PutLe(reply_, 0, 8);
      break;
    case proto::kSpiUnit:
      // Skips the command byte and takes at most 16 data bytes: a length of 5 adds 4. The length
      // check at the top keeps this range from running backwards.
      spi_image_.insert(spi_image_.end(), bytes + 1, bytes + std::min<size_t>(length, 17));
      ++spi_units_;
      break;
    case proto::kSpiStart:  // a new image
      spi_image_.clear();
      spi_units_ = 0;
      break;
    default:  // 0xB8, 0x0C, 0x23: accepted without a reply
      break;
  }
}

std::vector<uint8_t> FlashModel::SpiReply(size_t length) const {
  // The first byte echoes the command; the reply follows, zero-filled.
  std::vector<uint8_t> out(length, 0);
  if (length == 0) return out;
  out[0] = last_command_;
  // The echo shifts the reply by one, so a 4-byte ID needs a length of 5; a shorter read cuts it
  // off.
  for (size_t i = 1; i < length && i - 1 < reply_.size(); ++i) out[i] = reply_[i - 1];
  return out;
}

std::vector<uint8_t> FlashModel::Read(int which, uint32_t offset, uint32_t length) const {
  std::vector<uint8_t> out(length);
  for (uint32_t i = 0; i < length; ++i) out[i] = ByteAt(memory(which), offset + i);
  return out;
}

}  // namespace zecam::usbsim
