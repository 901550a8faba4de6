// Correction data on an emulated QM01 streaming at resolution 2: flat-field
// and dark-field captures with their events and status words, the files
// written and read back on both engines, the camera's defect table with its
// production date, and the listed hot pixels repaired on the grab thread.
// Captures and imports while frames run show the locking (under TSan).  A C
// program that loads the shipped library as an application does checks the
// exports against the same camera.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "api/vexocam_option.h"
#include "defect_test_support.h"
#include "emulated_qm01.h"
#include "loader_tool.h"
#include "temp_dir.h"

namespace zecam::test {
namespace {

// Two hot pixels in the black bar (columns 1764 on, 64 of drift spare) of
// the bars' rows.
const std::vector<std::array<uint32_t, 2>> kHot = {{1850, 300}, {1901, 501}};

uint64_t FileSize(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::file_size(path, ec);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FieldEmulated : public EmulatedQM01 {
 protected:
  // Pulls images until `code` was raised `count` times (frames are made
  // only while the caller takes them).
  bool PullUntilEvents(uint32_t code, size_t count) {
    for (int i = 0; i < 40 && log_.Count(code) < count; ++i)
      if (!Pull()) return false;
    return log_.Count(code) >= count;
  }
  // Closes the camera and unplugs it; the events it raised stay counted.
  void CloseCamera() {
    cam_->Close();
    cam_ = nullptr;
    usbsim::RemoveAllDevices();
    pulled_ = log_.Count(kEventImage);
  }
  // The brightest sample of the pixel at raw (x, y) less that of the pixel
  // six columns right, in the last image pulled (rows bottom up).
  int Spike(uint32_t x, uint32_t y) const {
    const size_t stride = (size_t{kWidth} * 24 + 31) / 32 * 4;
    const uint8_t* row = image_.data() + (kHeight - 1 - y) * stride;
    const auto brightest = [&](uint32_t at) {
      return std::max({row[3 * at], row[3 * at + 1], row[3 * at + 2]});
    };
    return int{brightest(x)} - int{brightest(x + 6)};
  }
  TempDir dir_;
};

TEST_F(FieldEmulated, CapturesNeedAStreamAndExportsNeedData) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  EXPECT_EQ(cam_->FfcOnce(), E_UNEXPECTED);
  EXPECT_EQ(cam_->DfcOnce(), E_UNEXPECTED);
  ASSERT_EQ(StartPull(*cam_, log_), S_OK);
  EXPECT_EQ(cam_->FfcExport((dir_ / "flat").c_str()), E_UNEXPECTED);
  EXPECT_EQ(cam_->DfcExport((dir_ / "dark").c_str()), E_UNEXPECTED);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "flat"));
}

TEST_F(FieldEmulated, FlatCaptureOfThreeFramesRaisesThreeEventsAndExportsItsGains) {
  ASSERT_NO_FATAL_FAILURE(StartManual());
  ASSERT_EQ(cam_->put_FfcStatus(static_cast<int32_t>(0xFF000003u)), S_OK);
  ASSERT_EQ(cam_->FfcOnce(), S_OK);
  ASSERT_TRUE(PullUntilEvents(kEventFfcDone, 3));
  ASSERT_TRUE(PullSome(3));
  EXPECT_EQ(log_.Count(kEventFfcDone), 3u);
  int32_t status = -1;
  ASSERT_EQ(cam_->get_FfcStatus(&status), S_OK);
  EXPECT_EQ(status, 2);
  ASSERT_EQ(cam_->put_Option(static_cast<uint32_t>(VexocamOption::FFC_STATUS), 1), S_OK);
  ASSERT_EQ(cam_->get_Option(static_cast<uint32_t>(VexocamOption::FFC_STATUS), &status), S_OK);
  EXPECT_EQ(status, 1);

  // Exported over an older file: replaced whole, nothing else left behind.
  const auto flat = dir_ / "flat.ffc";
  { std::ofstream(flat) << "older"; }
  struct stat before {};
  ASSERT_EQ(::stat(flat.c_str(), &before), 0);
  ASSERT_EQ(cam_->FfcExport(flat.c_str()), S_OK);
  EXPECT_EQ(FileSize(flat), 25u + uint64_t{kWidth} * kHeight * 4);
  struct stat after {};
  ASSERT_EQ(::stat(flat.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
  const std::string written = ReadAll(flat);
  EXPECT_EQ(written.substr(0, 4), std::string("\x16\x97\x9B\x49", 4));

  // Read back: the data were there already.
  EXPECT_EQ(cam_->FfcImport(flat.c_str()), S_FALSE);
  ASSERT_EQ(cam_->FfcExport((dir_ / "again.ffc").c_str()), S_OK);
  EXPECT_EQ(ReadAll(dir_ / "again.ffc"), written);
  // A dark-field import of a flat-field file is refused.
  EXPECT_EQ(cam_->DfcImport(flat.c_str()), E_INVALIDARG);
}

TEST_F(FieldEmulated, FilesOfBothEnginesImportOnANewOpenAndRefuseDamage) {
  for (int depth : {0, 1}) {
    SCOPED_TRACE(depth ? "16-bit engine" : "8-bit engine");
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ASSERT_TRUE(Succeeded(cam_->put_Option(static_cast<uint32_t>(VexocamOption::BITDEPTH), depth)));
    ASSERT_EQ(StartPull(*cam_, log_), S_OK);
    ASSERT_EQ(cam_->DfcOnce(), S_OK);
    ASSERT_TRUE(PullUntilEvents(kEventDfcDone, log_.Count(kEventDfcDone) + 1));
    const auto dark = dir_.path() / ("dark" + std::to_string(depth));
    ASSERT_EQ(cam_->DfcExport(dark.c_str()), S_OK);
    const uint64_t samples = uint64_t{kWidth} * kHeight;
    ASSERT_EQ(FileSize(dark), 25 + samples * (depth ? 2 : 1));
    const std::string written = ReadAll(dark);
    CloseCamera();

    ASSERT_NO_FATAL_FAILURE(Open(1));
    ASSERT_TRUE(Succeeded(cam_->put_Option(static_cast<uint32_t>(VexocamOption::BITDEPTH), depth)));
    ASSERT_EQ(StartPull(*cam_, log_), S_OK);
    const auto cut = dir_ / "cut";
    { std::ofstream(cut, std::ios::binary) << written.substr(0, written.size() - 1); }
    const auto longer = dir_ / "longer";
    { std::ofstream(longer, std::ios::binary) << written << '\0'; }
    EXPECT_EQ(cam_->DfcImport(cut.c_str()), E_INVALIDARG);
    EXPECT_EQ(cam_->DfcImport(longer.c_str()), E_INVALIDARG);
    EXPECT_EQ(cam_->DfcImport(dir_.path().c_str()), E_INVALIDARG);  // a folder
    EXPECT_EQ(cam_->DfcImport((dir_ / "missing").c_str()), E_INVALIDARG);
    EXPECT_EQ(cam_->DfcExport((dir_ / "none").c_str()), E_UNEXPECTED);
    EXPECT_EQ(cam_->DfcImport(dark.c_str()), S_OK);
    EXPECT_EQ(cam_->DfcImport(dark.c_str()), S_FALSE);
    EXPECT_EQ(cam_->DfcImport(cut.c_str()), E_INVALIDARG);
    const auto again = dir_ / "again";
    ASSERT_EQ(cam_->DfcExport(again.c_str()), S_OK);
    EXPECT_EQ(ReadAll(again), written);
    CloseCamera();
  }
}

TEST_F(FieldEmulated, ListedHotPixelsAreRepairedOnTheGrabThread) {
  usbsim::DeviceConfig config;
  config.hot = kHot;
  DefectTable table(3);
  for (int list = 0; list < 3; ++list) table.ListOf({{1850, 300}, {1901, 501}});
  DefectBlockShape shape;
  shape.info = "QM230115093000A1B2C3D4E5F6G7H8I";
  config.defect = DefectBlockOf(table.bytes(), shape);
  ASSERT_NO_FATAL_FAILURE(StartManual(1, config));
  char date[16] = {};
  ASSERT_EQ(cam_->get_ProductionDate(date), S_OK);
  EXPECT_STREQ(date, "20230115");

  ASSERT_TRUE(PullSome(5));
  for (const auto& [x, y] : kHot) EXPECT_LT(Spike(x, y), 20) << x << ", " << y;
  ASSERT_EQ(cam_->put_Option(static_cast<uint32_t>(VexocamOption::DEFECT_PIXEL), 0), S_OK);
  ASSERT_TRUE(PullPastAChange());
  for (const auto& [x, y] : kHot) EXPECT_GT(Spike(x, y), 80) << x << ", " << y;
}

TEST_F(FieldEmulated, CapturesAndImportsWhileFramesRun) {
  ASSERT_NO_FATAL_FAILURE(StartManual());
  ASSERT_EQ(cam_->DfcOnce(), S_OK);
  ASSERT_EQ(cam_->FfcOnce(), S_OK);
  ASSERT_TRUE(PullUntilEvents(kEventDfcDone, 1));
  ASSERT_TRUE(PullUntilEvents(kEventFfcDone, 1));
  const auto dark = dir_ / "dark", flat = dir_ / "flat";
  ASSERT_EQ(cam_->DfcExport(dark.c_str()), S_OK);
  ASSERT_EQ(cam_->FfcExport(flat.c_str()), S_OK);
  ASSERT_EQ(cam_->put_DfcStatus(1), S_OK);
  ASSERT_EQ(cam_->put_FfcStatus(1), S_OK);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread caller([&] {
    for (int i = 0; !stop.load(); ++i) {
      HRESULT hr = S_OK;
      switch (i % 4) {
        case 0: hr = cam_->DfcOnce(); break;
        case 1: hr = cam_->FfcImport(flat.c_str()); break;
        case 2: hr = cam_->DfcImport(dark.c_str()); break;
        default: hr = cam_->FfcOnce(); break;
      }
      if (Failed(hr)) ++failures;
      int32_t status = 0;
      if (Failed(cam_->get_DfcStatus(&status))) ++failures;
    }
  });
  const bool pulled = PullSome(12);
  stop = true;
  caller.join();
  EXPECT_TRUE(pulled);
  EXPECT_EQ(failures.load(), 0);
}

TEST(FieldExports, DefectsDateAndFilesThroughTheShippedLibrary) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  DefectTable table(3);
  for (int list = 0; list < 3; ++list) table.ListOf({{1850, 300}, {1901, 501}});
  DefectBlockShape shape;
  shape.info = "QM230115093000A1B2C3D4E5F6G7H8I";
  const std::vector<uint8_t> block = DefectBlockOf(table.bytes(), shape);
  std::ofstream(run.Path("defects.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  const std::string out = run.Path("out");
  std::filesystem::create_directory(out);
  ASSERT_TRUE(run.Run(ZECAM_FIELD_PATH, std::string("'") + ZECAM_LIBRARY_PATH + "' '" + out + "'",
                      R"([{"model": "QM01", "bus": 2, "address": 5, "fps": 0, "light": 1,
                           "defects": ")" + run.Path("defects.bin") +
                          R"(", "hot": [[1850, 300], [1901, 501]]}])"));
  EXPECT_EQ(run.ExitCode(), 0) << run.Command();
  EXPECT_EQ(run.FailedChecks(), std::vector<std::string>{});
  EXPECT_GT(run.PassedChecks(), 20);
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "done 0");
}

}  // namespace
}  // namespace zecam::test
