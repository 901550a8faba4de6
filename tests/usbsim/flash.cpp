// Flash pages and the FPGA programming channel.

#include "flash.h"

#include <algorithm>

namespace zecam::usbsim {
namespace {

constexpr int kBusyPollsAfterWrite = 2;
constexpr int kBusyPollsAfterErase = 3;

void PutLe(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

uint8_t FlashModel::ByteAt(const Memory& memory, uint32_t address) {
  const auto sector = memory.find(address / kSectorBytes);
  return sector == memory.end() ? 0xFF : sector->second[address % kSectorBytes];
}

void FlashModel::WritePage(uint16_t page, const uint8_t* data, size_t length) {
  Memory& mem = memory();
  uint32_t address = uint32_t{page} * kPageUnit;
  for (size_t i = 0; i < length; ++i, ++address) {
    std::vector<uint8_t>& sector = mem[address / kSectorBytes];
    if (sector.empty()) sector.assign(kSectorBytes, 0xFF);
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
  reply_.clear();
  switch (last_command_) {
    case 0x0F:  // device id
      PutLe(reply_, kSpiDeviceId, 4);
      break;
    case 0xF2:  // device flags: no section checks requested
      PutLe(reply_, 0, 16);
      break;
    case 0xA8:  // section checks pass
    case 0xAA:
      reply_.push_back(1);
      break;
    case 0x0B:  // ready for programming
    case 0xBC:  // status check
    case 0xD8:  // error status
      PutLe(reply_, 0, 8);
      break;
    case 0xEE:  // one 128-bit data unit
      spi_image_.insert(spi_image_.end(), bytes + 1, bytes + std::min<size_t>(length, 17));
      break;
    case 0xAE:  // start of programming: a new image
      spi_image_.clear();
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
  for (size_t i = 1; i < length && i - 1 < reply_.size(); ++i) out[i] = reply_[i - 1];
  return out;
}

std::vector<uint8_t> FlashModel::Read(int which, uint32_t offset, uint32_t length) const {
  std::vector<uint8_t> out(length);
  for (uint32_t i = 0; i < length; ++i) out[i] = ByteAt(memory(which), offset + i);
  return out;
}

}  // namespace zecam::usbsim
