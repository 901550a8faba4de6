// Fuzz target: datagram sequences through the stream receiver of a network
// camera, apart from any socket.
//
// Input: one byte choosing the header (even: 16 bytes, odd: 18), then
// steps, each an opcode byte and its bytes:
//   0 n bytes[n]          a raw datagram of n bytes
//   1 fno pno tot len     a stream packet (small numbers, len payload bytes)
//   2 kind v              a camera message "XW\0<kind>" with frame number v
//   3 p                   wait percentage p (0 to 255), or a flush when p > 200
// After every step every packet slot is free or held by a basket, and every
// delivered frame has all its packets, in increasing frame order.
//
// Every delivered frame is then assembled by a camera device around a
// record without sockets, into a front buffer exactly as long as the frame
// (ASan sees any copy past it); the first byte also chooses the trailer
// length and where the device looks for the trailer's items, also outside
// the trailer.  A frame handed back whole has exactly the frame's size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api/frame_records.h"
#include "api/model_table.h"
#include "device/gige_device.h"
#include "device/gige_model.h"
#include "device/gige_protocol.h"
#include "device/gige_stream.h"

namespace {

constexpr uint32_t kPayload = 64;
constexpr uint64_t kFrameBytes = 40 * kPayload;
// The device's frame: 40 x 60 8-bit pixels and up to 127 trailer bytes.
constexpr uint32_t kWidth = 40, kHeight = 60;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zecam::gige;
  if (size == 0) return 0;
  const uint32_t hsize = (data[0] & 1) ? 18 : 16;
  uint32_t lastDelivered = 0;
  bool flushed = false;
  GCamInfo info;
  info.aux3 = data[0] >> 1;
  info.res.push_back({kWidth, kHeight, 0, 1, 1, {}});
  for (uint16_t key = 0; key < 7; ++key)
    info.pairs.push_back({key, static_cast<int16_t>((data[0] * (key + 3)) % 150 - 10)});
  std::vector<zecam::GigeResolutionDetail> details;
  zecam::ModelDesc row = GigeModelCandidate(info, &details);
  row.gige_res = details.data();
  const uint32_t need = kWidth * kHeight + info.aux3;
  GImpl dev(std::make_shared<GCam>(info, -1, -1), row, nullptr, need);
  std::vector<uint8_t> buffer(need);
  zecam::FrameRec rec;
  dev.open(
      [&](GPkt**, uint32_t) {
        rec = zecam::FrameRec{};
        rec.raw.data = buffer.data();
        rec.raw.capacity = buffer.size();
        return &rec;
      },
      [&](zecam::FrameRec* r, uint8_t ok) {
        if (r != &rec || (ok && r->raw.size != need)) std::abort();
      });
  GEngOutlets out;
  out.frame = [&](GPkt* const* pkts, uint32_t count) {
    dev.AssembleFrame(pkts, count);
    if (count == 0) std::abort();
    const uint32_t fno = GetLe32(pkts[0]->hdr + 4);
    for (uint32_t i = 0; i < count; ++i) {
      if (!pkts[i] || GetLe32(pkts[i]->hdr + 4) != fno || GetLe32(pkts[i]->hdr + 8) != i ||
          GetLe32(pkts[i]->hdr + 12) != count || pkts[i]->len > kPayload)
        std::abort();
    }
    // A flush starts the numbers afresh; otherwise they only rise.
    if (fno <= lastDelivered && !flushed) std::abort();
    lastDelivered = fno;
    flushed = false;
  };
  out.send = [](const uint8_t* msg, size_t n) {
    if (n < kMinMessage || !HasMagic(msg, n)) std::abort();
  };
  GEng eng(GStreamShape{hsize, kPayload, kFrameBytes}, out);
  const size_t slots = GEng::kBaskets * eng.maxnum();
  std::vector<uint8_t> d;
  size_t pos = 1;
  while (pos < size) {
    const uint8_t op = data[pos++] % 4;
    d.clear();
    if (op == 0) {
      if (pos >= size) break;
      const uint8_t length = data[pos++];
      const size_t n = std::min<size_t>(length, size - pos);
      d.assign(data + pos, data + pos + n);
      pos += n;
    } else if (op == 1) {
      if (size - pos < 4) break;
      const uint8_t* p = data + pos;
      pos += 4;
      d.assign(hsize + p[3] % (kPayload + 8), 0);
      const size_t h = hsize - 16;
      d[h] = kMagic0;
      d[h + 1] = kMagic1;
      PutLe32(&d[h + 4], p[0] % 8);
      PutLe32(&d[h + 8], p[1] % 48);
      PutLe32(&d[h + 12], p[2] % 48);
    } else if (op == 2) {
      if (size - pos < 2) break;
      d = {kMagic0, kMagic1, 0, data[pos], data[pos + 1], 0, 0, 0};
      pos += 2;
    } else {
      if (pos >= size) break;
      const uint8_t p = data[pos++];
      if (p > 200) {
        eng.RequestFlush();
        flushed = true;
        lastDelivered = 0;
      } else {
        eng.SetWaitPercent(p);
      }
      continue;
    }
    eng.OnDatagram(d.data(), d.size());
    if (eng.FreeSlots() + eng.HeldSlots() != slots) std::abort();
  }
  return 0;
}
