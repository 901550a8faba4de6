// Reading and validating the camera-information block.

#include "device/gige_caminfo.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "api/log.h"
#include "device/gige_protocol.h"

namespace zecam::gige {
namespace {

// A cursor over the block that fails once and stays failed.
class Reader {
 public:
  // Borrows the bytes without copying them, so the block must outlive the reader.
  Reader(const uint8_t* data, size_t length) : data_(data), length_(length) {}

  bool ok() const { return ok_; }
  size_t consumed() const { return pos_; }

  // Hands out the next `n` bytes, or null once the block is too short. As pos_ never passes
  // length_, the subtraction cannot wrap, which a test on pos_ + n could. With length 10 and
  // position 8, a request for 4 finds 2 left, fails, and leaves the position at 8.
  const uint8_t* Take(size_t n) {
    if (!ok_ || length_ - pos_ < n) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  // Like the wider integer readers below, leaves the target untouched on failure, so a field keeps
  // the value it had.
  void U8(uint8_t* v) {
    if (const uint8_t* p = Take(1)) *v = p[0];
  }
  void U16(uint16_t* v) {
    if (const uint8_t* p = Take(2)) *v = GetLe16(p);
  }
  void U32(uint32_t* v) {
    if (const uint8_t* p = Take(4)) *v = GetLe32(p);
  }
  void U64(uint64_t* v) {
    if (const uint8_t* p = Take(8)) *v = GetLe64(p);
  }
  void F32(float* v) {
    // The bits pass through an integer so that GetLe32 settles the byte order, and memcpy
    // reinterprets them without breaking aliasing rules. Unlike the integer readers, this one
    // stores 0.0 after a failure.
    uint32_t bits = 0;
    U32(&bits);
    std::memcpy(v, &bits, sizeof bits);
  }
  template <size_t N>
  void Bytes(std::array<uint8_t, N>* v) {
    if (const uint8_t* p = Take(N)) std::copy(p, p + N, v->begin());
  }
  template <size_t N>
  void U16s(std::array<uint16_t, N>* v) {
    for (uint16_t& x : *v) U16(&x);
  }
  void Text(std::string* v) {
    if (!ok_) return;
    // ReadLpString checks the field against the bytes left and returns its full size, so the
    // addition below cannot pass the end of the block.
    const int n = ReadLpString(v, data_ + pos_, length_ - pos_);
    if (n < 0) {
      ok_ = false;
      return;
    }
    pos_ += static_cast<size_t>(n);
  }
  void Address(int family, std::string* v) {
    // The field has the same size for both families; for IPv4 inet_ntop reads just its first four
    // bytes. An all-zero field gives an empty string, which AcceptCamInfo later replaces for `ip`.
    const uint8_t* p = Take(kAddressSize);
    v->clear();
    if (!p || std::all_of(p, p + kAddressSize, [](uint8_t b) { return b == 0; })) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(family == AF_INET6 ? AF_INET6 : AF_INET, p, text, sizeof text)) *v = text;
  }
  // A list: byte length, count, then exactly count elements of `size`
  // bytes.  A length that is not count × size would make every later field
  // read from the wrong place, so it refuses the block.
  template <typename T, typename ReadOne>
  void List(size_t size, std::vector<T>* v, ReadOne read_one) {
    uint16_t bytes = 0;
    uint8_t count = 0;
    U16(&bytes);
    U8(&count);
    if (!ok_) return;
    // With elements of 4 bytes, a count of 3 must come with a byte length of 12; 11 or 16 fails
    // the reader.
    if (bytes != size_t{count} * size) {
      ok_ = false;
      return;
    }
    // One Take covers the whole list, so `read_one` has no bounds check of its own and must stay
    // within `size` bytes of its pointer.
    const uint8_t* p = Take(bytes);
    if (!p) return;
    v->assign(count, T{});
    for (size_t i = 0; i < count; ++i) read_one(p + i * size, &(*v)[i]);
  }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// A text a log line, an id or a file name may carry: no NUL, no control
// characters.
bool PlainText(const std::string& text) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise
  // compare below 0x20 and be refused.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer lines are cut to 255 characters and still end in NUL.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// Ends the examination with a failure line.
bool Refuse(const char* tag, std::string text, std::string* refusal) {
  // Logs before the text is moved into `refusal`. The constant false result lets a check end with
  // a single return statement.
  ZLOG_DEBUG("%s: %s", tag, text.c_str());
  *refusal = std::move(text);
  return false;
}

std::string MacText(const std::array<uint8_t, 6>& mac) {
  // Twelve hex digits and the NUL.
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

// Needs at least one resolution, as res[0] is read unconditionally; AcceptCamInfo turns an empty
// list away first.
bool CheckResolutions(const GCamInfo& info, std::string* refusal) {
  if (info.res.size() > kMaxResolutions)
    return Refuse("gige_fix", Format("too many res, %zu", info.res.size()), refusal);
  const GResolution& first = info.res[0];
  const uint64_t first_area = uint64_t{first.width} * first.height;
  // The first entry is the reference for the rest: unscaled (1/1) and not empty. No later entry
  // may have a larger area, which lets GigeFrameBytes size frames from res[0] alone.
  bool good = first.scaleNum == 1 && first.scaleDen == 1 && first_area > 0;
  for (size_t i = 0; good && i < info.res.size(); ++i) {
    const GResolution& r = info.res[i];
    const uint64_t area = uint64_t{r.width} * r.height;
    // Sides and areas feed buffer sizes: keep them where 32-bit arithmetic
    // of frame sizes cannot wrap.
    good = r.width <= 0xFFFF && r.height <= 0xFFFF && area <= kMaxFrameArea &&
           (area == 0 || r.attr != 0);
    // The scale of a later entry must be at least 1: 2/1 or 3/2 passes, 1/2 and a zero denominator
    // do not.
    if (i > 0) good = good && area <= first_area && r.scaleDen > 0 && r.scaleNum >= r.scaleDen;
  }
  return good || Refuse("gige_fix", "bad res", refusal);
}

}  // namespace

// With duplicate codes the first entry wins. The pointer leads into `para` and holds until that
// vector changes; null means the camera does not list the code.
const GPara* GCamInfo::FindPara(uint32_t code) const {
  for (const GPara& p : para)
    if (p.code == code) return &p;
  return nullptr;
}

// A text is a capacity byte, a used-length byte and then `capacity` bytes, whatever part of them
// is used. Capacity 16 with 5 used gives a 5-character text and returns 18, the distance to the
// next field. A used length above the capacity, or a field running past `length`, returns -1.
int ReadLpString(std::string* text, const uint8_t* data, size_t length) {
  if (length < 2) return -1;
  const size_t capacity = data[0], used = data[1];
  if (used > capacity || length < capacity + 2) return -1;
  text->assign(reinterpret_cast<const char*>(data + 2), used);
  return static_cast<int>(capacity + 2);
}

// Fields carry no tags, so the order of these reads is the wire format: adding, dropping or
// swapping one shifts everything after it. Failure is sticky in the reader, so one check at the
// end is enough. Returns the bytes consumed, which may be fewer than `length`, or -1 with `info`
// partly filled.
int UnpackCamInfo(const uint8_t* payload, size_t length, int family, GCamInfo* info) {
  Reader r(payload, length);
  r.U8(&info->ver);
  r.Text(&info->name);
  r.Text(&info->sn);
  r.Text(&info->dispname);
  r.Text(&info->pdate);
  r.Bytes(&info->mac);
  r.U8(&info->netflag);
  r.Address(family, &info->ip);
  r.Address(family, &info->ipAux1);
  r.Address(family, &info->ipAux2);
  r.U64(&info->flag);
  r.U32(&info->optflag);
  r.F32(&info->xpixsz);
  r.F32(&info->ypixsz);
  r.U8(&info->ioctrol);
  r.U8(&info->bayer);
  r.U8(&info->hdrkind);
  r.U8(&info->extA);
  r.U8(&info->extB);
  r.U16s(&info->ext16);
  r.Bytes(&info->extblock);
  r.U16(&info->ctrlport);
  r.U16(&info->dataport);
  r.List(kFlashLenSize, &info->flashlen, [](const uint8_t* p, uint32_t* v) { *v = GetLe32(p); });
  r.U32(&info->flashblock);
  r.U32(&info->eeprom);
  r.Text(&info->model);
  r.Text(&info->product);
  r.Text(&info->fwver);
  r.Text(&info->hwver);
  r.Text(&info->fpgaver);
  r.U16s(&info->roifactor);
  r.U16s(&info->roimin);
  r.U32(&info->vminmargin);
  r.U32(&info->sensorclock);
  r.U32(&info->vminmax);
  r.U64(&info->aux1);
  r.U32(&info->aux2);
  r.U32(&info->aux3);
  r.U32(&info->aux4);
  r.List(kPairSize, &info->pairs, [](const uint8_t* p, GPair* v) {
    v->key = GetLe16(p);
    // The value is signed on the wire: 0xFFFF becomes -1, and AcceptCamInfo drops such a pair.
    v->value = static_cast<int16_t>(GetLe16(p + 2));
  });
  r.List(kResolutionSize, &info->res, [](const uint8_t* p, GResolution* v) {
    v->width = GetLe32(p);
    v->height = GetLe32(p + 4);
    v->attr = GetLe32(p + 8);
    v->scaleNum = GetLe32(p + 12);
    v->scaleDen = GetLe32(p + 16);
    for (size_t i = 0; i < v->extra.size(); ++i) v->extra[i] = GetLe32(p + 20 + 4 * i);
  });
  r.List(kParaSize, &info->para, [](const uint8_t* p, GPara* v) {
    v->code = GetLe32(p);
    v->min = static_cast<int32_t>(GetLe32(p + 4));
    v->max = static_cast<int32_t>(GetLe32(p + 8));
    v->def = static_cast<int32_t>(GetLe32(p + 12));
  });
  r.Bytes(&info->trailer);
  if (!r.ok()) return -1;
  // Not read from the block but derived from the header kind; AcceptCamInfo refuses a size of 0.
  info->hsize = HeaderSize(info->hdrkind);
  return static_cast<int>(r.consumed());
}

// Unpacks the block, then checks and completes `info` in place, so its contents count only when
// the result is true. A false result with an empty `refusal` is a quiet rejection; the other
// failures leave a reason there.
bool AcceptCamInfo(const uint8_t* payload, size_t length, int family, const std::string& source_ip,
                   GCamInfo* info, std::string* refusal) {
  refusal->clear();
  if (length < 1 || payload[0] != 1) return false;
  if (UnpackCamInfo(payload, length, family, info) < 0) return false;
  // The magic sits behind every variable-length field, so finding it also shows that the fields
  // before it were read at the right offsets.
  if (info->trailer[0] != kMagic0 || info->trailer[1] != kMagic1)
    return Refuse("gige_unpack", "bad magic", refusal);
  ZLOG_DEBUG("%s: ip = %s, sn = %s, pdate = %s, model = %s, hwver = %s, fwver = %s, fpgaver = %s, "
             "res = %u, hsize = %d",
             "gige_unpack", info->ip.c_str(), info->sn.c_str(), info->pdate.c_str(),
             info->model.c_str(), info->hwver.c_str(), info->fwver.c_str(), info->fpgaver.c_str(),
             static_cast<unsigned>(info->res.size()), info->hsize);
  // These tests come before anything indexes res[0], here or in CheckResolutions.
  if (info->model.empty() || info->res.empty()) return false;
  if (info->para.empty() || info->hsize == 0) return false;

  // Texts end up in ids, log lines and settings keys.
  const std::pair<const char*, const std::string*> texts[] = {
      {"name", &info->name},       {"sn", &info->sn},           {"dispname", &info->dispname},
      {"pdate", &info->pdate},     {"model", &info->model},     {"product", &info->product},
      {"fwver", &info->fwver},     {"hwver", &info->hwver},     {"fpgaver", &info->fpgaver}};
  // Runs on the texts as received; the fallbacks filled in further down come from an address, the
  // MAC or the name checked here.
  for (const auto& [field, text] : texts)
    if (!PlainText(*text)) return Refuse("gige_fix", Format("bad text, %s", field), refusal);
  if (info->name.size() > kMaxNameLength)
    return Refuse("gige_fix", Format("name too long, %zu", info->name.size()), refusal);

  const uint64_t flag = info->flag;
  const uint64_t kinds = flag & kFlagSensorKinds;
  if (kinds == 0) return Refuse("gige_fix", "sensor flag missing", refusal);
  // Clearing the lowest set bit leaves something only if two or more kinds are set: 0110 & 0101 =
  // 0100 is a conflict, 0100 & 0011 = 0 is a single kind.
  if ((kinds & (kinds - 1)) != 0) return Refuse("gige_fix", "sensor flag conflict", refusal);
  if (!CheckResolutions(*info, refusal)) return false;
  // When neither bit is given, bit 45 becomes the default. It goes into info->flag only; the local
  // `flag` keeps the received value for the tests that follow.
  if ((flag & (kFlagBit45 | kFlagBit46)) == 0) info->flag |= kFlagBit45;

  // The I/O line flag and a nonzero `ioctrol` must come together, and cameras with I/O lines must
  // also offer the software trigger.
  if (flag & kFlagIoLines) {
    if (info->ioctrol == 0) return Refuse("gige_fix", "bad ioctrol", refusal);
    if (!(flag & kFlagTriggerSoftware)) return Refuse("gige_fix", "no trigger software", refusal);
  } else {
    if (info->ioctrol != 0)
      return Refuse("gige_fix", Format("bad ioctrol, %hhu", info->ioctrol), refusal);
    if ((flag & kFlagTriggerSingle) && !(flag & kFlagTriggerSoftware))
      return Refuse("gige_fix", "bad trigger single", refusal);
  }

  // The order matters: the name falls back to the address, which must be filled first, and the
  // serial number falls back to the name when the MAC is all zero.
  if (info->ip.empty()) info->ip = source_ip;
  if (info->name.empty()) info->name = info->ip;
  if (info->sn.empty())
    info->sn = std::any_of(info->mac.begin(), info->mac.end(), [](uint8_t b) { return b != 0; })
                   ? MacText(info->mac)
                   : info->name;

  // A mono camera with contradicting fields is corrected rather than refused. The reverse case is
  // refused, because nothing here tells which colour pattern would be the right one.
  if (flag & kFlagMono) {
    if (info->bayer != kBayerMono) {
      info->bayer = kBayerMono;
      ZLOG_DEBUG("%s: mono camera force bayer to MONO", "gige_fix");
    }
    if (info->optflag & 1) {
      info->optflag &= ~1u;
      ZLOG_DEBUG("%s: mono camera force no curve", "gige_fix");
    }
  } else if (info->bayer == kBayerMono) {
    return Refuse("gige_fix", "color camera use MONO bayer", refusal);
  }

  // Passes only when min <= def <= max: [0, 100] with default 50 is accepted, with default 101
  // refused.
  for (const GPara& p : info->para)
    if (p.min > p.max || p.def > p.max || p.min > p.def)
      return Refuse("gige_fix", Format("para range error, %u", p.code), refusal);
  const auto& rf = info->roifactor;
  // The OR has its low bit set as soon as one factor is odd, so a single test covers all four: 2 |
  // 4 | 6 | 3 = 7 is refused.
  if ((rf[0] | rf[1] | rf[2] | rf[3]) & 1)
    return Refuse("gige_fix",
                  Format("roifactor error, [%hu, %hu, %hu, %hu]", rf[0], rf[1], rf[2], rf[3]),
                  refusal);
  if ((info->roimin[0] | info->roimin[1]) & 1)
    return Refuse("gige_fix", Format("roimin error, [%hu, %hu]", info->roimin[0], info->roimin[1]),
                  refusal);
  if (info->flashlen.size() < 3)
    return Refuse("gige_fix", "mandatory flash (sensor, defect pixel, user)", refusal);
  // Each length must be a nonzero multiple of 1024: 2048 passes, 1536 leaves 512 over and is
  // refused.
  for (uint32_t len : info->flashlen)
    if (len < 1024 || len % 1024 != 0)
      return Refuse("gige_fix", Format("flash length error, %u", len), refusal);
  if (info->flashblock % 1024 != 0)
    return Refuse("gige_fix", Format("bad flash block, %u\n", info->flashblock), refusal);
  // Both codes are optional, but a camera that lists one must give it a range from 0 to a positive
  // maximum.
  for (uint32_t code : {4124u, 32u})
    if (const GPara* p = info->FindPara(code); p && (p->min != 0 || p->max <= 0))
      return Refuse("gige_fix", Format("para bad range, [%d, %d]", p->min, p->max), refusal);

  if (flag & kFlagTimingWords) {
    if (info->vminmargin == 0 || info->sensorclock == 0 || info->vminmax == 0)
      return Refuse("gige_fix",
                    Format("bad vminmargin(%u), sensorclock(%u) or vminmax(%u)", info->vminmargin,
                           info->sensorclock, info->vminmax),
                    refusal);
    // Words 5 and 6 of each resolution divide timing values later.
    for (size_t i = 0; i < info->res.size(); ++i)
      if (info->res[i].extra[0] == 0 || info->res[i].extra[1] == 0)
        return Refuse("gige_fix", Format("bad res divisor, %zu", i), refusal);
  } else {
    // Without the timing words the camera must list parameter 15 instead, with a range that starts
    // at 0 and reaches above it.
    const GPara* speed = info->FindPara(15);
    if (!speed) return Refuse("gige_fix", "speed missing", refusal);
    if (speed->min != 0 || speed->max <= 0)
      return Refuse("gige_fix", Format("speed range error, [%d, %d]", speed->min, speed->max),
                    refusal);
  }

  // Ports name where commands and frames go; aux3 sizes a buffer of the
  // camera device.
  if (info->ctrlport == 0 || info->dataport == 0)
    return Refuse("gige_fix", Format("bad port, ctrl = %hu, data = %hu", info->ctrlport,
                                     info->dataport),
                  refusal);
  if (info->aux3 > kMaxAux3) return Refuse("gige_fix", Format("bad aux3, %u", info->aux3), refusal);

  // Runs last, so a refused block keeps its pairs as received. The remaining pairs stay in their
  // order with values of at least 1.
  info->pairs.erase(std::remove_if(info->pairs.begin(), info->pairs.end(),
                                   [](const GPair& p) { return p.value <= 0; }),
                    info->pairs.end());
  return true;
}

}  // namespace zecam::gige
