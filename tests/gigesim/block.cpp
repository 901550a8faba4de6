// The camera-information block, written field by field in wire order.
//
// The writer is the camera's half of the layout; the library reads it with
// its own reader, and a golden block in the tests pins both to the same
// bytes.

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "device/gige_protocol.h"
#include "gigesim.h"

namespace zecam::gigesim {
namespace {

using gige::PutLe16;
using gige::PutLe32;
using gige::PutLe64;

// Builds the block as one growing byte vector, so the order of the calls is the layout and no
// offsets are kept. The capacity given at construction is the least room each text gets in the
// block.
class Writer {
 public:
  explicit Writer(uint8_t text_capacity) : text_capacity_(text_capacity) {}

  std::vector<uint8_t> bytes;

  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) { Append(2, [v](uint8_t* p) { PutLe16(p, v); }); }
  void U32(uint32_t v) { Append(4, [v](uint8_t* p) { PutLe32(p, v); }); }
  void U64(uint64_t v) { Append(8, [v](uint8_t* p) { PutLe64(p, v); }); }
  // Sends the bit pattern, not a converted number: 2.4f is 0x4019999A and goes out as 9A 99 19 40.
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
  }
  template <typename Array>
  void Raw(const Array& a) {
    // No length goes out, so the reader must know the array's size. The element type picks one or
    // two bytes, which is why 32-bit items are written with U32 instead.
    for (auto v : a) {
      if constexpr (sizeof(v) == 1) U8(v); else U16(v);
    }
  }
  void Text(const std::string& text) {
    // The text goes out as capacity, used length, characters and zero padding. With a capacity of
    // 8, "cam" gives 8, 3, the three letters and five zeros. Both lengths are single bytes, so
    // longer text is cut at 255.
    const size_t used = std::min<size_t>(text.size(), 255);
    const size_t capacity = std::max<size_t>(used, text_capacity_);
    U8(static_cast<uint8_t>(capacity));
    U8(static_cast<uint8_t>(used));
    bytes.insert(bytes.end(), text.begin(), text.begin() + used);
    bytes.insert(bytes.end(), capacity - used, 0);
  }
  // A list: byte length, count, elements.
  template <typename T, typename WriteOne>
  void List(size_t size, const std::vector<T>& items, WriteOne write_one) {
    // The byte length is computed from `size`, not measured, so `size` must equal what write_one
    // appends for one element.
    U16(static_cast<uint16_t>(items.size() * size));
    U8(static_cast<uint8_t>(items.size()));
    for (const T& item : items) write_one(item);
  }

 private:
  template <typename Put>
  void Append(size_t n, Put put) {
    // Grow first and take the address afterwards, because the resize may move the buffer.
    bytes.resize(bytes.size() + n);
    put(&bytes[bytes.size() - n]);
  }
  uint8_t text_capacity_;
};

}  // namespace

// The values follow from the frame number alone, so a test can recompute what QueueFrame wrote.
// Frame 5 gives 22, 0xFFFFFFFA, -5 and 105; the modulo keeps the last two within 16 bits.
TrailerItems TrailerItemsOf(uint32_t fno) {
  TrailerItems t;
  t.item2 = fno * 3 + 7;
  t.item5 = ~fno;
  t.item3 = static_cast<int16_t>(-static_cast<int32_t>(fno % 30000));
  t.item4 = static_cast<int16_t>(fno % 30000 + 100);
  return t;
}

std::vector<std::pair<uint16_t, int16_t>> TrailerPairsOf(uint32_t trailer) {
  std::vector<std::pair<uint16_t, int16_t>> pairs;
  // An item's position is given as its distance from the end of the frame. A 24-byte trailer gives
  // item 0 the value 24, item 1 the value 20 and item 4 the value 2, matching the offsets
  // QueueFrame writes to.
  const auto at = [&](uint32_t offset) { return static_cast<int16_t>(trailer - offset); };
  if (trailer >= 12) pairs = {{0, at(0)}, {1, at(4)}};
  if (trailer >= 24) pairs.insert(pairs.end(), {{2, at(12)}, {5, at(16)}, {3, at(20)}, {4, at(22)}});
  return pairs;
}

// The ports are passed in because the configured ones may be 0; the block must carry those really
// bound.
BlockFields BlockOf(const CameraConfig& camera, uint16_t ctrlport, uint16_t dataport) {
  BlockFields b;
  const bool mono = camera.layout == scene::SensorLayout::kMono;
  b.name = camera.name;
  b.sn = camera.sn;
  b.dispname = camera.dispname;
  b.pdate = "20261218";
  b.mac = camera.mac;
  inet_pton(AF_INET, camera.ip.c_str(), b.ips[0].data());
  // A configured flag replaces the default whole: the mono bit is not added to it.
  b.flag = camera.flag != 0 ? camera.flag : (uint64_t{1} | (mono ? uint64_t{1} << 4 : 0));
  b.optflag = camera.optflag;
  b.xpixsz = b.ypixsz = 2.4f;
  b.ioctrol = camera.ioctrol;
  b.bayer = mono ? 4 : 1;  // RGGB: red at (0, 0)
  b.hdrkind = camera.hdrkind;
  b.ctrlport = ctrlport;
  b.dataport = dataport;
  b.flashlen = camera.flash;
  b.flashblock = camera.flashblock;
  b.eeprom = camera.eeprom;
  b.model = camera.model;
  b.product = camera.product;
  b.fwver = b.hwver = b.fpgaver = "1.0";
  b.roifactor = {8, 2, 8, 2};
  b.roimin = {64, 64};
  b.aux3 = camera.trailer;
  b.pairs = camera.pairs.empty() ? TrailerPairsOf(camera.trailer) : camera.pairs;
  for (const Resolution& r : camera.resolutions)
    b.res.push_back({r.width, r.height, 1, 1, 1, 1, 1, 0});
  for (const auto& [code, range] : camera.paras)
    b.para.push_back({static_cast<int32_t>(code), range.min, range.max, range.def});
  return b;
}

std::vector<uint8_t> WriteBlock(const BlockFields& f) {
  Writer w(f.text_capacity);
  w.U8(f.ver);
  w.Text(f.name);
  w.Text(f.sn);
  w.Text(f.dispname);
  w.Text(f.pdate);
  w.Raw(f.mac);
  w.U8(f.netflag);
  for (const auto& ip : f.ips) w.Raw(ip);
  w.U64(f.flag);
  w.U32(f.optflag);
  w.F32(f.xpixsz);
  w.F32(f.ypixsz);
  w.U8(f.ioctrol);
  w.U8(f.bayer);
  w.U8(f.hdrkind);
  w.U8(f.extA);
  w.U8(f.extB);
  w.Raw(f.ext16);
  w.Raw(f.extblock);
  w.U16(f.ctrlport);
  w.U16(f.dataport);
  w.List(gige::kFlashLenSize, f.flashlen, [&](uint32_t v) { w.U32(v); });
  w.U32(f.flashblock);
  w.U32(f.eeprom);
  w.Text(f.model);
  w.Text(f.product);
  w.Text(f.fwver);
  w.Text(f.hwver);
  w.Text(f.fpgaver);
  w.Raw(f.roifactor);
  w.Raw(f.roimin);
  w.U32(f.vminmargin);
  w.U32(f.sensorclock);
  w.U32(f.vminmax);
  w.U64(f.aux1);
  w.U32(f.aux2);
  w.U32(f.aux3);
  w.U32(f.aux4);
  w.List(gige::kPairSize, f.pairs, [&](const std::pair<uint16_t, int16_t>& p) {
    w.U16(p.first);
    w.U16(static_cast<uint16_t>(p.second));
  });
  w.List(gige::kResolutionSize, f.res, [&](const std::array<uint32_t, 8>& r) {
    for (uint32_t v : r) w.U32(v);
  });
  w.List(gige::kParaSize, f.para, [&](const std::array<int32_t, 4>& p) {
    for (int32_t v : p) w.U32(static_cast<uint32_t>(v));
  });
  w.Raw(f.trailer);
  // A member of a local is not moved implicitly, so without std::move the vector would be copied.
  return std::move(w.bytes);
}

}  // namespace zecam::gigesim
