// The built-in cameras, registered at load in their fixed order.
//
// Each camera model registers its USB 3 row and then its USB 2 row, whose
// name gains "(USB2.0)", whose product id is one higher and whose USB 3
// capability bit becomes the USB 2 bit; the filter wheel registers one row.
// The order decides which row a product id selects (first match wins).

#include <algorithm>
#include <iterator>

#include "api/model_table.h"
#include "device/model_factories.h"

namespace zecam {
namespace {

// Fills the model table from the constant list kModels. RegisterAllModels walks the list in order,
// and RegisterModelPair turns each entry into one or two rows. For each row RegisterModel sets the
// name, flags and resolutions, then FillRow writes the remaining fields from the same entry.
// RegisterModel already counts the row as used before FillRow runs, so all of this has to finish
// before other code reads the table. Rows keep pointers to the names and resolution arrays, which
// therefore need static storage.
constexpr ResolutionEntry kResQM01[] = {
    {6064, 4040, 15, 1, 1}, {3024, 2012, 40, 2, 1}, {2016, 1342, 116, 3, 1}};
// The 4096 x 2160 entry keeps the pixel factor 1/1, so it is a smaller picture at full pixel size,
// while the two entries after it have factors 2 and 3.
constexpr ResolutionEntry kResQM02[] = {
    {5440, 3648, 18, 1, 1}, {4096, 2160, 40, 1, 1}, {2736, 1824, 48, 2, 1}, {1824, 1216, 60, 3, 1}};
constexpr ResolutionEntry kResQM03[] = {
    {5440, 3648, 18, 1, 1}, {4080, 2160, 40, 1, 1}, {2736, 1824, 48, 2, 1}, {1824, 1216, 60, 3, 1}};
constexpr ResolutionEntry kResQM04[] = {
    {5440, 3648, 18, 1, 1}, {2736, 1824, 26, 2, 1}, {1824, 1216, 26, 3, 1}};
constexpr ResolutionEntry kResQM07[] = {{3840, 2160, 45, 1, 1}, {1920, 1080, 60, 2, 1}};
constexpr ResolutionEntry kResQM08[] = {{3840, 2160, 43, 1, 1}, {1920, 1080, 62, 2, 1}};
constexpr ResolutionEntry kResQM09[] = {
    {6224, 4168, 14, 1, 1}, {3104, 2084, 37, 2, 1}, {2064, 1386, 110, 3, 1}};
constexpr ResolutionEntry kResQM13[] = {
    {5440, 3648, 17, 1, 1}, {4096, 2160, 40, 1, 1}, {2736, 1824, 50, 2, 1}, {1824, 1216, 60, 3, 1}};
constexpr ResolutionEntry kResQM15[] = {
    {4128, 2808, 32, 1, 1}, {4096, 2160, 40, 1, 1}, {2048, 1080, 60, 2, 1}, {1360, 720, 95, 3, 1}};
constexpr ResolutionEntry kResQM17[] = {
    {3704, 2778, 32, 1, 1}, {4096, 2160, 40, 1, 1}, {2048, 1080, 60, 2, 1}, {1360, 720, 95, 3, 1}};
constexpr ResolutionEntry kResQM19[] = {
    {8176, 5616, 8, 1, 1}, {4128, 2808, 32, 1, 1}, {2048, 1080, 70, 2, 1}, {1360, 720, 107, 3, 1}};
constexpr ResolutionEntry kResQM20[] = {
    {3008, 3008, 40, 1, 1}, {1488, 1500, 60, 2, 1}, {992, 998, 180, 3, 1}};

// What distinguishes one model's rows; everything else is common.
struct ModelSpec {
  const char* class_name;
  const char* display_name;
  const char* usb2_name;  // null: the model has no USB 2 row
  uint16_t pid;           // USB 3 row; the USB 2 row uses pid + 1
  uint64_t flags;         // of the USB 3 row
  // Null with a count of zero for the filter wheel; the count is what guards each access.
  const ResolutionEntry* res;
  uint32_t res_count;
  float pixel_size;
  // Also becomes the default speed of the row, just as max_fan becomes the default fan setting.
  uint32_t max_speed;
  uint32_t still;
  uint32_t max_fan;
  uint16_t gain_max;
  uint32_t heat_max;
  uint8_t default_cg;
  uint8_t default_low_noise;
  ModelFactory factory;
};

// Expands to two initialisers, the pointer and its entry count, so the count cannot drift from the
// array.
#define RES(table) table, static_cast<uint32_t>(std::size(table))

// Every model's frames show a new exposure within three frames of its
// hand-over.
constexpr int32_t kAeFrameInterval = 3;

// Entries are positional, so a field inserted into ModelSpec shifts the values after it. Display
// names repeat (QM02, QM03 and QM04 are all "QH02"), and it is the product id that selects a row.
// A new entry with a USB 2 name needs both its pid and pid + 1 unused, or the earlier row takes
// the device.
const ModelSpec kModels[] = {
    {"QM01", "QH01", "QH01(USB2.0)", 0x12E4, 0x180876B44C9, RES(kResQM01), 5.94f, 2, 0, 1, 15000, 4,
     0, 1, CreateQM01},
    {"FILTERWHEEL", "FILTERWHEEL", nullptr, 0xBF10, 0x100000000000, nullptr, 0, 0.0f, 0, 0, 0, 0, 0,
     0, 0, CreateFilterWheel},
    {"QM02", "QH02", "QH02(USB2.0)", 0x11E6, 0x83492649, RES(kResQM02), 2.4f, 3, 4, 2, 5000, 0, 0,
     0, CreateQM02},
    {"QM03", "QH02", "QH02(USB2.0)", 0x11A2, 0x81492649, RES(kResQM03), 2.4f, 2, 4, 2, 5000, 0, 0,
     0, CreateQM03},
    {"QM04", "QH02", "QH02(USB2.0)", 0x1112, 0x81492241, RES(kResQM04), 2.4f, 2, 3, 1, 5000, 0, 0,
     0, CreateQM04},
    {"QM05", "QH03", "QH03(USB2.0)", 0x11EC, 0x83492659, RES(kResQM02), 2.4f, 3, 4, 2, 5000, 0, 0,
     0, CreateQM05},
    {"QM06", "QH03", "QH03(USB2.0)", 0x11A0, 0x81492659, RES(kResQM03), 2.4f, 2, 4, 2, 5000, 0, 0,
     0, CreateQM06},
    {"QM07", "QH04", "QH04(USB2.0)", 0x146F, 0x40887698649, RES(kResQM07), 2.9f, 2, 0, 1, 15000, 0,
     1, 0, CreateQM07},
    {"QM08", "QH04", "QH04(USB2.0)", 0x1302, 0x87692649, RES(kResQM08), 2.9f, 2, 0, 1, 15000, 0, 0,
     0, CreateQM08},
    {"QM09", "QH05", "QH05(USB2.0)", 0x13DA, 0x580876B8CC9, RES(kResQM09), 3.76f, 2, 0, 1, 10000, 4,
     1, 1, CreateQM09},
    {"QM10", "QH05", "QH05(USB2.0)", 0x12B7, 0x180876B8CC9, RES(kResQM09), 3.76f, 2, 0, 1, 10000, 4,
     1, 1, CreateQM10},
    {"QM11", "QH06", "QH06(USB2.0)", 0x1428, 0x580876B8CD9, RES(kResQM09), 3.76f, 2, 0, 1, 10000, 4,
     1, 1, CreateQM11},
    {"QM12", "QH06", "QH06(USB2.0)", 0x12BF, 0x180876B8CD9, RES(kResQM09), 3.76f, 2, 0, 1, 10000, 4,
     1, 1, CreateQM12},
    {"QM13", "QH07", "QH07(USB2.0)", 0x1445, 0x80836B24D9, RES(kResQM13), 2.4f, 3, 0, 1, 5000, 4, 0,
     0, CreateQM13},
    {"QM14", "QH07", "QH07(USB2.0)", 0x11D2, 0x836B24D9, RES(kResQM13), 2.4f, 3, 0, 1, 5000, 0, 0,
     0, CreateQM14},
    {"QM15", "QH08", "QH08(USB2.0)", 0x1433, 0x80876B44C9, RES(kResQM15), 4.63f, 2, 0, 1, 16000, 4,
     0, 0, CreateQM15},
    {"QM16", "QH08", "QH08(USB2.0)", 0x121A, 0x80876B44C9, RES(kResQM15), 4.63f, 2, 0, 1, 16000, 4,
     0, 0, CreateQM16},
    {"QM17", "QH08", "QH08(USB2.0)", 0x11FD, 0x876B44C9, RES(kResQM17), 4.63f, 2, 4, 1, 16000, 0, 1,
     0, CreateQM17},
    {"QM18", "QH09", "QH09(USB2.0)", 0x143F, 0x80876B44D9, RES(kResQM15), 4.63f, 2, 0, 1, 16000, 4,
     0, 0, CreateQM18},
    {"QM19", "QH09", "QH09(USB2.0)", 0x12CF, 0x80876B44D9, RES(kResQM19), 4.63f, 2, 0, 1, 16000, 4,
     0, 0, CreateQM19},
    {"QM20", "QH10", "QH10(USB2.0)", 0x1426, 0x580876B4CC9, RES(kResQM20), 3.76f, 2, 0, 1, 15000, 4,
     1, 1, CreateQM20},
    {"QM21", "QH10", "QH10(USB2.0)", 0x12BB, 0x180876B4CC9, RES(kResQM20), 3.76f, 2, 0, 1, 15000, 4,
     0, 1, CreateQM21},
};

#undef RES

void FillRow(ModelDesc& row, const ModelSpec& spec, uint16_t pid) {
  // Models can differ in this bit alone: QM02 has flags 0x83492649 and QM05 has 0x83492659, which
  // adds 0x10 and makes it mono.
  const bool mono = (spec.flags & kModelMono) != 0;
  const bool camera = spec.res_count > 0;  // the filter wheel has no sensor
  row.factory = spec.factory;
  row.pub.maxspeed = spec.max_speed;
  row.pub.still = spec.still;
  // RegisterModel copied still and maxspeed into the old record before they had values, so both
  // records must be set here.
  row.old.still = spec.still;
  row.old.maxspeed = spec.max_speed;
  row.pub.maxfanspeed = spec.max_fan;
  row.pub.ioctrol = 0;
  row.pub.xpixsz = row.pub.ypixsz = spec.pixel_size;
  // The other two pid slots stay zero, and ModelMatchesDevice rejects product id 0, so they match
  // no device.
  row.pid[0] = pid;
  row.class_name = spec.class_name;
  row.still_res_table = nullptr;
  for (uint32_t i = 0; i < spec.res_count; ++i) {
    // Width and height are maximised separately and may come from different entries: QM17 has 3704
    // x 2778 and 4096 x 2160, which gives 4096 x 2778. The row starts zeroed, so the filter wheel
    // keeps 0 x 0.
    row.max_width = std::max(row.max_width, spec.res[i].width);
    row.max_height = std::max(row.max_height, spec.res[i].height);
  }
  // An index into the resolution list, so the first entry of each array is the default mode.
  row.default_res = 0;
  row.default_low_noise = spec.default_low_noise;
  row.default_cg = spec.default_cg;
  row.default_speed = static_cast<uint8_t>(spec.max_speed);
  row.default_fan = static_cast<uint16_t>(spec.max_fan);
  const bool colour = camera && !mono;
  // Indices 0, 4 and 8 are the diagonal of the 3 x 3 matrix, so colour models start with the
  // identity; mono models and the filter wheel get all zeros.
  for (int i = 0; i < 9; ++i) row.color_matrix[i] = (colour && i % 4 == 0) ? 1.0 : 0.0;
  for (int& gain : row.init_wb_gain) gain = colour ? 256 : 0;
  row.gain_min = 100;
  row.gain_max = spec.gain_max;
  row.gain_default = 100;
  row.heat_max = spec.heat_max;
  row.ae_frame_interval = kAeFrameInterval;
}

void RegisterModelPair(const ModelSpec& spec) {
  int index = RegisterModel(spec.display_name, false, spec.flags, spec.res_count, spec.res);
  // A negative index means the table is full; it must not reach ModelRow, which does no range
  // check.
  if (index < 0) return;
  FillRow(ModelRow(index), spec, spec.pid);
  if (!spec.usb2_name) return;
  // The USB 3 flags are passed unchanged, because the true argument makes RegisterModel swap the
  // bus bit: 0x83492649 becomes 0x83492709, with bit 6 cleared and bit 8 set.
  index = RegisterModel(spec.usb2_name, true, spec.flags, spec.res_count, spec.res);
  if (index < 0) return;
  // For QM01, 0x12E4 gives 0x12E5. The cast is needed because the sum is computed as int.
  FillRow(ModelRow(index), spec, static_cast<uint16_t>(spec.pid + 1));
}

}  // namespace

// Must run only once: RegisterModel does not look for duplicates, so a second run would append
// every row again, behind the ones that product id lookups find first.
void RegisterAllModels() {
  for (const ModelSpec& spec : kModels) RegisterModelPair(spec);
}

}  // namespace zecam
