// The model table against the list of built-in cameras.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/model_table.h"
#include "api/zecam.h"

namespace zecam {
namespace {

// Compares each row of the process-wide model table with a hand-written list, then checks the
// lookups and name comparisons that work with such rows. One ExpectedRow describes a camera's USB
// 3 row; ExpectRow derives the USB 2 row from it, so 22 entries cover 43 rows, the filter wheel
// having just one. Table order matters, because rows are fetched by index and some tests name
// index 0 or 2 directly. A row registered by another test in the same program would break the
// counts.
struct ExpectedRow {
  const char* class_name;
  const char* name;
  uint16_t pid;
  // Flags as given at registration; the bits they imply are added by Implied before the
  // comparison.
  uint64_t flags;
  // Number of preview resolutions. Zero marks a device without a sensor, for which the size and
  // colour checks change.
  uint32_t preview;
  uint32_t first_width, first_height, first_fps;
  float pixel_size;
  uint32_t max_speed, still, max_fan;
  uint16_t gain_max;
  uint32_t heat_max;
  uint8_t default_cg, default_low_noise;
};

// USB 3 rows in table order (the USB 2 row follows each camera).
const ExpectedRow kExpected[] = {
    {"QM01", "QH01", 0x12E4, 0x180876B44C9, 3, 6064, 4040, 15, 5.94f, 2, 0, 1, 15000, 4, 0, 1},
    {"FILTERWHEEL", "FILTERWHEEL", 0xBF10, 0x100000000000, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0, 0, 0},
    {"QM02", "QH02", 0x11E6, 0x83492649, 4, 5440, 3648, 18, 2.4f, 3, 4, 2, 5000, 0, 0, 0},
    {"QM03", "QH02", 0x11A2, 0x81492649, 4, 5440, 3648, 18, 2.4f, 2, 4, 2, 5000, 0, 0, 0},
    {"QM04", "QH02", 0x1112, 0x81492241, 3, 5440, 3648, 18, 2.4f, 2, 3, 1, 5000, 0, 0, 0},
    {"QM05", "QH03", 0x11EC, 0x83492659, 4, 5440, 3648, 18, 2.4f, 3, 4, 2, 5000, 0, 0, 0},
    {"QM06", "QH03", 0x11A0, 0x81492659, 4, 5440, 3648, 18, 2.4f, 2, 4, 2, 5000, 0, 0, 0},
    {"QM07", "QH04", 0x146F, 0x40887698649, 2, 3840, 2160, 45, 2.9f, 2, 0, 1, 15000, 0, 1, 0},
    {"QM08", "QH04", 0x1302, 0x87692649, 2, 3840, 2160, 43, 2.9f, 2, 0, 1, 15000, 0, 0, 0},
    {"QM09", "QH05", 0x13DA, 0x580876B8CC9, 3, 6224, 4168, 14, 3.76f, 2, 0, 1, 10000, 4, 1, 1},
    {"QM10", "QH05", 0x12B7, 0x180876B8CC9, 3, 6224, 4168, 14, 3.76f, 2, 0, 1, 10000, 4, 1, 1},
    {"QM11", "QH06", 0x1428, 0x580876B8CD9, 3, 6224, 4168, 14, 3.76f, 2, 0, 1, 10000, 4, 1, 1},
    {"QM12", "QH06", 0x12BF, 0x180876B8CD9, 3, 6224, 4168, 14, 3.76f, 2, 0, 1, 10000, 4, 1, 1},
    {"QM13", "QH07", 0x1445, 0x80836B24D9, 4, 5440, 3648, 17, 2.4f, 3, 0, 1, 5000, 4, 0, 0},
    {"QM14", "QH07", 0x11D2, 0x836B24D9, 4, 5440, 3648, 17, 2.4f, 3, 0, 1, 5000, 0, 0, 0},
    {"QM15", "QH08", 0x1433, 0x80876B44C9, 4, 4128, 2808, 32, 4.63f, 2, 0, 1, 16000, 4, 0, 0},
    {"QM16", "QH08", 0x121A, 0x80876B44C9, 4, 4128, 2808, 32, 4.63f, 2, 0, 1, 16000, 4, 0, 0},
    {"QM17", "QH08", 0x11FD, 0x876B44C9, 4, 3704, 2778, 32, 4.63f, 2, 4, 1, 16000, 0, 1, 0},
    {"QM18", "QH09", 0x143F, 0x80876B44D9, 4, 4128, 2808, 32, 4.63f, 2, 0, 1, 16000, 4, 0, 0},
    {"QM19", "QH09", 0x12CF, 0x80876B44D9, 4, 8176, 5616, 8, 4.63f, 2, 0, 1, 16000, 4, 0, 0},
    {"QM20", "QH10", 0x1426, 0x580876B4CC9, 3, 3008, 3008, 40, 3.76f, 2, 0, 1, 15000, 4, 1, 1},
    {"QM21", "QH10", 0x12BB, 0x180876B4CC9, 3, 3008, 3008, 40, 3.76f, 2, 0, 1, 15000, 4, 0, 1},
};

uint64_t Usb2Flags(uint64_t flags) {
  return (flags & kModelUsb3) ? ((flags & ~kModelUsb3) | kModelUsb2) : flags;
}

// Repeats the rules by which registration completes the flags. It runs after the USB 2 exchange,
// so both rows of a camera are held to the same rules.
uint64_t Implied(uint64_t f) {
  if (f & kModelFrameMemory) f |= kModelBit24;
  if (f & kModelCgHdr) f |= kModelCg;
  if (f & 0x6) f |= kModelBit36;
  return f;
}

void ExpectRow(const ModelDesc& row, const ExpectedRow& e, bool usb2) {
  SCOPED_TRACE(std::string(e.class_name) + (usb2 ? " USB2" : " USB3"));
  const std::string name = std::string(e.name) + (usb2 ? "(USB2.0)" : "");
  EXPECT_EQ(name, row.pub.name);
  EXPECT_STREQ(e.class_name, row.class_name);
  // The USB 2 row has the next product id: 0x12E4 becomes 0x12E5.
  EXPECT_EQ(e.pid + (usb2 ? 1 : 0), row.pid[0]);
  // The second id slot is empty, which is why a lookup for product 0 has to be refused: it would
  // otherwise match this zero.
  EXPECT_EQ(0, row.pid[1]);
  EXPECT_EQ(Implied(usb2 ? Usb2Flags(e.flags) : e.flags), row.pub.flag);
  EXPECT_EQ(e.preview, row.pub.preview);
  EXPECT_EQ(e.max_speed, row.pub.maxspeed);
  EXPECT_EQ(e.still, row.pub.still);
  EXPECT_EQ(e.max_fan, row.pub.maxfanspeed);
  EXPECT_EQ(0u, row.pub.ioctrol);
  EXPECT_FLOAT_EQ(e.pixel_size, row.pub.xpixsz);
  EXPECT_FLOAT_EQ(e.pixel_size, row.pub.ypixsz);
  // The filter wheel has no resolutions, so there is no first entry to compare.
  if (e.preview) {
    EXPECT_EQ(e.first_width, row.pub.res[0].width);
    EXPECT_EQ(e.first_height, row.pub.res[0].height);
    EXPECT_EQ(e.first_fps, row.res_table[0].fps);
  }
  // Slots behind the last resolution must be zero, up to the array's 16.
  for (uint32_t i = e.preview; i < 16; ++i) EXPECT_EQ(0u, row.pub.res[i].width);
  EXPECT_EQ(100, row.gain_min);
  EXPECT_EQ(e.gain_max, row.gain_max);
  EXPECT_EQ(100, row.gain_default);
  EXPECT_EQ(e.heat_max, row.heat_max);
  EXPECT_EQ(e.default_cg, row.default_cg);
  EXPECT_EQ(e.default_low_noise, row.default_low_noise);
  EXPECT_EQ(e.max_speed, row.default_speed);
  EXPECT_EQ(e.max_fan, row.default_fan);
  EXPECT_EQ(0u, row.default_res);
  EXPECT_EQ(nullptr, row.still_res_table);
  const bool colour = e.preview && !(e.flags & kModelMono);
  // Indexes 0, 4 and 8 are the diagonal of a 3 x 3 matrix: colour cameras start from the identity,
  // mono ones and the filter wheel from all zeros.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(colour && i % 4 == 0 ? 1.0 : 0.0, row.color_matrix[i]);
  for (int g : row.init_wb_gain) EXPECT_EQ(colour ? 256 : 0, g);
  // The older record mirrors the finished row.
  EXPECT_EQ(row.pub.name, row.old.name);
  // The older record has room for 32 flag bits, so higher ones are lost there: 0x180876B44C9 would
  // become 0x876B44C9.
  EXPECT_EQ(static_cast<uint32_t>(row.pub.flag), row.old.flag);
  EXPECT_EQ(row.pub.maxspeed, row.old.maxspeed);
  EXPECT_EQ(row.pub.preview, row.old.preview);
  EXPECT_EQ(row.pub.still, row.old.still);
  EXPECT_EQ(0, memcmp(row.pub.res, row.old.res, sizeof row.old.res));
}

TEST(ModelTable, RowsInRegistrationOrderWithEveryValue) {
  // Stops the test on a wrong count, before the loop asks for rows that may not exist.
  ASSERT_EQ(43u, ModelRowCount());
  size_t index = 0;
  for (const ExpectedRow& e : kExpected) {
    ExpectRow(ModelRow(index++), e, false);
    if (std::string(e.class_name) != "FILTERWHEEL") ExpectRow(ModelRow(index++), e, true);
  }
  EXPECT_EQ(43u, index);
}

TEST(ModelTable, MaximumSizeIsTakenPerAxis) {
  for (size_t i = 0; i < ModelRowCount(); ++i) {
    const ModelDesc& row = ModelRow(i);
    if (std::string(row.class_name) == "QM17") {
      // The first resolution is 3704 x 2778, yet the width limit is 4096: the two limits may come
      // from different resolutions, so together they need not be a size the camera offers.
      EXPECT_EQ(4096u, row.max_width);
      EXPECT_EQ(2778u, row.max_height);
    } else if (row.pub.preview) {
      EXPECT_EQ(row.pub.res[0].width, row.max_width) << row.class_name;
      EXPECT_EQ(row.pub.res[0].height, row.max_height) << row.class_name;
    }
  }
}

TEST(ModelTable, AllModelListsEveryRowThenNull) {
  const VexocamModelV2** list = Zecam_all_Model();
  size_t n = 0;
  while (list[n]) ++n;
  EXPECT_EQ(43u, n);
  EXPECT_STREQ("FILTERWHEEL", list[2]->name);
  // Same address, not just equal content: the list points into the table's own rows.
  EXPECT_EQ(&ModelRow(0).pub, list[0]);
}

TEST(ModelTable, GetModelNeedsTheExactVendor) {
  // 0x12E5 is the USB 2 id of the first camera, so the row after it must be found, with its USB
  // bits exchanged.
  const VexocamModelV2* usb2 = Zecam_get_Model(0x0547, 0x12E5);
  ASSERT_NE(nullptr, usb2);
  EXPECT_STREQ("QH01(USB2.0)", usb2->name);
  EXPECT_TRUE(usb2->flag & kModelUsb2);
  EXPECT_FALSE(usb2->flag & kModelUsb3);
  // Zero is no wildcard in this export, unlike in ModelMatchesDevice, where the same vendor and
  // product match.
  EXPECT_EQ(nullptr, Zecam_get_Model(0, 0x12E4));
  EXPECT_EQ(nullptr, Zecam_get_Model(0x0547, 0));
  EXPECT_EQ(nullptr, Zecam_get_Model(0x0547, 0x9999));
}

TEST(ModelTable, MatchingTreatsVendorZeroAsAnyVendor) {
  const ModelDesc& qm01 = ModelRow(0);
  EXPECT_TRUE(ModelMatchesDevice(0, 0x12E4, qm01));
  EXPECT_TRUE(ModelMatchesDevice(0x0547, 0x12E4, qm01));
  EXPECT_FALSE(ModelMatchesDevice(0x0548, 0x12E4, qm01));
  EXPECT_FALSE(ModelMatchesDevice(0x0547, 0, qm01));
  EXPECT_EQ(&ModelRow(2), FindModelRow(0x0547, 0xBF10));
}

// The result tells how two names differ: -7 when a USB suffix is involved, -8 when just @WBRGB
// differs, -6 when the base names do. The USB difference outranks the other, so QH01@WBRGB against
// QH01(USB2.0) gives -7.
TEST(PresetNames, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"QH01", "QH01", 0},        {"QH01", "QH01(USB2.0)", -7},       {"QH01(USB3.0)", "QH01", -7},
      {"QH01", "QH01@WBRGB", -8}, {"QH01@WBRGB", "QH01(USB2.0)", -7}, {"QH01", "QH02", -6},
      {"", "QH01", -6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, ComparePresetNames(c.a, c.b)) << c.a << " / " << c.b;
}

TEST(PresetNames, LongNamesNeverOverflowAndCompareAsDifferent) {
  const std::string long_name(64, 'Q');
  EXPECT_EQ(0, ComparePresetNames(long_name.c_str(), long_name.c_str()));
  // Short names differing by @WBRGB give -8. Here the names are too long for that distinction and
  // count as simply different, even when the shorter one has 63 characters.
  EXPECT_EQ(-6, ComparePresetNames(long_name.c_str(), (long_name + "@WBRGB").c_str()));
  const std::string fits(63, 'Q');
  EXPECT_EQ(-6, ComparePresetNames(fits.c_str(), (fits + "@WBRGB").c_str()));
}

TEST(PresetNames, StripUsbSuffixesIsBounded) {
  char out[8];
  StripUsbSuffixes(out, sizeof out, "ABCDEFGHIJ(USB2.0)");
  EXPECT_STREQ("ABCDEFG", out);
  // The text is cut to the buffer first and searched for the suffix afterwards. Seven characters
  // leave A(USB2. without its end, so nothing is removed; stripping first would have given A.
  StripUsbSuffixes(out, sizeof out, "A(USB2.0)");
  EXPECT_STREQ("A(USB2.", out);
  char buf[32];
  StripUsbSuffixes(buf, sizeof buf, "QH01(USB2.0)");
  EXPECT_STREQ("QH01", buf);
  StripUsbSuffixes(buf, sizeof buf, "(USB2.0)");
  EXPECT_STREQ("(USB2.0)", buf);  // only longer texts lose their suffix
}

}  // namespace
}  // namespace zecam
