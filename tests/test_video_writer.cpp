// The video writer through its C functions: frames in, an MP4 file out,
// read back with libavcodec (and ffprobe where it is installed).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "video_probe.h"
#include "zenam.h"

namespace {

using zenam::test::Ffprobe;
using zenam::test::ProbeVideo;
using zenam::test::RgbFrame;
using zenam::test::VideoFacts;

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/zenam-writer-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

size_t RowBytes(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

// A frame whose left half is `left` and right half `right` (R, G, B), with
// the padding bytes of each row set to 0xFF.
std::vector<uint8_t> SplitFrame(int width, int height, const uint8_t left[3],
                                const uint8_t right[3]) {
  std::vector<uint8_t> frame(RowBytes(width) * height, 0xFF);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* colour = x < width / 2 ? left : right;
      std::copy(colour, colour + 3, &frame[y * RowBytes(width) + 3 * x]);
    }
  }
  return frame;
}

const uint8_t kRed[3] = {255, 0, 0};
const uint8_t kBlue[3] = {0, 0, 255};

// True when the pixel is near `colour` (H.264 is lossy).
::testing::AssertionResult Near(const uint8_t* pixel, const uint8_t colour[3]) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(pixel[c] - colour[c]) > 24) {
      return ::testing::AssertionFailure()
             << "pixel (" << int(pixel[0]) << ", " << int(pixel[1]) << ", " << int(pixel[2])
             << ") is not near (" << int(colour[0]) << ", " << int(colour[1]) << ", "
             << int(colour[2]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(VideoWriter, ThirtyOddWidthFramesReadBackWithTheirTimesAndColours) {
  TempFolder folder;
  const std::string path = folder.File("split.mp4");
  constexpr int kWidth = 641, kHeight = 480;
  ASSERT_EQ(RowBytes(kWidth), 1924u);
  HVexonamVideo video = Vexonam_OpenVideo(kWidth, kHeight, 25, VEXONAM_VIDEO_BITRATE,
                                          VEXONAM_VIDEO_KEYINT, path.c_str(), 0);
  ASSERT_NE(video, nullptr);
  const std::vector<uint8_t> frame = SplitFrame(kWidth, kHeight, kRed, kBlue);
  for (uint32_t i = 0; i < 30; ++i) {
    // The camera's frame timer does not start at 0.
    ASSERT_EQ(VEXONAM_S_OK, Vexonam_WriteVideo(video, frame.data(), 123456 + 40 * i));
  }
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_CloseVideo(video));

  RgbFrame last;
  const VideoFacts facts = ProbeVideo(path, [&last](const RgbFrame& f) { last = f; });
  ASSERT_TRUE(facts.opened);
  EXPECT_EQ("h264", facts.codec);
  EXPECT_EQ(kWidth, facts.width);
  EXPECT_EQ(kHeight, facts.height);
  EXPECT_EQ(30, facts.frames);
  EXPECT_NEAR(1200.0, facts.durationMs, 1.0);
  ASSERT_EQ(30u, facts.ptsMs.size());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(40 * i, facts.ptsMs[i]) << "frame " << i;

  // The last row shows no skew (a wrong row length moves it by 479 bytes)
  // and no swapped red and blue.
  ASSERT_EQ(kWidth, last.width);
  for (int x : {0, 100, 300, 340, 500, kWidth - 1}) {
    EXPECT_TRUE(Near(last.Pixel(x, kHeight - 1), x < kWidth / 2 ? kRed : kBlue)) << "x " << x;
    EXPECT_TRUE(Near(last.Pixel(x, 0), x < kWidth / 2 ? kRed : kBlue)) << "x " << x;
  }

  const auto probe = Ffprobe(path);
  if (!probe.empty()) {
    EXPECT_EQ("h264", probe.at("codec_name"));
    EXPECT_EQ("641", probe.at("width"));
    EXPECT_EQ("480", probe.at("height"));
    EXPECT_EQ("30", probe.at("nb_read_frames"));
  }
}

TEST(VideoWriter, EachFrameIsCopiedWhenWritten) {
  TempFolder folder;
  const std::string path = folder.File("copies.mp4");
  constexpr int kWidth = 320, kHeight = 240, kFrames = 12;
  HVexonamVideo video = Vexonam_OpenVideo(kWidth, kHeight, 25, 0, 0, path.c_str(), 0);
  ASSERT_NE(video, nullptr);
  // One buffer, changed right after every write: grey levels 0, 20, 40 ...
  std::vector<uint8_t> frame(RowBytes(kWidth) * kHeight);
  for (int i = 0; i < kFrames; ++i) {
    std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(20 * i));
    ASSERT_EQ(VEXONAM_S_OK, Vexonam_WriteVideo(video, frame.data(), 40 * i));
  }
  std::fill(frame.begin(), frame.end(), 0x7F);
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_CloseVideo(video));

  std::vector<int> greys;
  ProbeVideo(path, [&greys](const RgbFrame& f) { greys.push_back(f.Pixel(160, 120)[1]); });
  ASSERT_EQ(static_cast<size_t>(kFrames), greys.size());
  for (int i = 0; i < kFrames; ++i) EXPECT_NEAR(20 * i, greys[i], 6) << "frame " << i;
}

// The application passes its average frame rate truncated, 0 before the
// first second, and the camera's millisecond timer, which can repeat.
TEST(VideoWriter, NoFrameRateAndRepeatedTimesKeepEveryFrame) {
  TempFolder folder;
  const std::string path = folder.File("times.mp4");
  HVexonamVideo video = Vexonam_OpenVideo(64, 48, 0, VEXONAM_VIDEO_BITRATE, VEXONAM_VIDEO_KEYINT,
                                          path.c_str(), 0);
  ASSERT_NE(video, nullptr);
  const std::vector<uint8_t> frame = SplitFrame(64, 48, kRed, kBlue);
  const uint32_t times[] = {500, 500, 500, 540, 530, 580, 0xFFFFFFF0u, 10};
  for (uint32_t ms : times) ASSERT_EQ(VEXONAM_S_OK, Vexonam_WriteVideo(video, frame.data(), ms));
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_CloseVideo(video));

  const VideoFacts facts = ProbeVideo(path);
  ASSERT_EQ(8, facts.frames);
  // Standing still or going back: one millisecond on; a wrapped timer: the
  // step across the wrap.
  const std::vector<int64_t> expected = {0, 1, 2, 42, 43, 93, 94, 120};
  EXPECT_EQ(expected, facts.ptsMs);
  // The last frame lasts as long as the step before it.
  EXPECT_NEAR(146.0, facts.durationMs, 1.0);
}

TEST(VideoWriter, ASingleFrameGetsADurationFromTheFrameRate) {
  TempFolder folder;
  const std::string path = folder.File("one.mp4");
  HVexonamVideo video = Vexonam_OpenVideo(33, 17, 10, 0, 0, path.c_str(), 0);
  ASSERT_NE(video, nullptr);
  const std::vector<uint8_t> frame = SplitFrame(33, 17, kBlue, kRed);
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_WriteVideo(video, frame.data(), 7));
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_CloseVideo(video));
  RgbFrame only;
  const VideoFacts facts = ProbeVideo(path, [&only](const RgbFrame& f) { only = f; });
  EXPECT_EQ(1, facts.frames);
  EXPECT_EQ(33, facts.width);
  EXPECT_EQ(17, facts.height);
  EXPECT_NEAR(100.0, facts.durationMs, 1.0);
  EXPECT_TRUE(Near(only.Pixel(2, 16), kBlue));
  EXPECT_TRUE(Near(only.Pixel(30, 16), kRed));
}

TEST(VideoWriter, UnusableSizesPathsAndFlagsGiveNoWriterAndNoFile) {
  TempFolder folder;
  struct Case {
    const char* what;
    int width, height;
    std::string path;
    uint32_t flags;
  };
  const Case cases[] = {
      {"zero width", 0, 480, folder.File("a.mp4"), 0},
      {"negative height", 640, -1, folder.File("b.mp4"), 0},
      {"side beyond H.264", 20000, 16, folder.File("c.mp4"), 0},
      {"area beyond H.264", 16384, 16384, folder.File("d.mp4"), 0},
      {"missing folder", 640, 480, folder.File("no/such/folder/e.mp4"), 0},
      {"other suffix", 640, 480, folder.File("f.ser"), 0},
      {"suffix alone", 640, 480, ".mp4", 0},
      {"unknown flags", 640, 480, folder.File("g.mp4"), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nullptr,
              Vexonam_OpenVideo(c.width, c.height, 25, 0, 0, c.path.c_str(), c.flags))
        << c.what;
    EXPECT_FALSE(Exists(c.path)) << c.what;
  }
  EXPECT_EQ(nullptr, Vexonam_OpenVideo(640, 480, 25, 0, 0, nullptr, 0));
}

// A name is a file name, whatever it looks like: "pipe:1.mp4" does not
// write the video to the standard output.
TEST(VideoWriter, ANameThatLooksLikeAProtocolIsAFile) {
  TempFolder folder;
  char* here = getcwd(nullptr, 0);
  ASSERT_EQ(0, chdir(folder.File("").c_str()));
  HVexonamVideo video = Vexonam_OpenVideo(16, 16, 25, 0, 0, "pipe:1.mp4", 0);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(VEXONAM_S_OK, Vexonam_CloseVideo(video));
  EXPECT_TRUE(Exists(folder.File("pipe:1.mp4")));
  ASSERT_EQ(0, chdir(here));
  free(here);
}

TEST(VideoWriter, UpperCaseSuffixIsAnMp4Name) {
  TempFolder folder;
  const std::string path = folder.File("CAPS.MP4");
  HVexonamVideo video = Vexonam_OpenVideo(16, 16, 25, 0, 0, path.c_str(), 0);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(VEXONAM_S_OK, Vexonam_CloseVideo(video));
  EXPECT_TRUE(Exists(path));
}

TEST(VideoWriter, NullAndClosedWritersAreRefused) {
  std::vector<uint8_t> frame(RowBytes(16) * 16);
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_WriteVideo(nullptr, frame.data(), 0));
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_CloseVideo(nullptr));

  TempFolder folder;
  HVexonamVideo video = Vexonam_OpenVideo(16, 16, 25, 0, 0, folder.File("x.mp4").c_str(), 0);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_WriteVideo(video, nullptr, 0));
  EXPECT_EQ(VEXONAM_S_OK, Vexonam_CloseVideo(video));
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_WriteVideo(video, frame.data(), 40));
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_CloseVideo(video));
}

// The application's shutdown finalises the library without closing its
// camera, so a recording still open then must be finished by it.
TEST(VideoWriter, FiniFinishesAnOpenFile) {
  TempFolder folder;
  const std::string path = folder.File("unclosed.mp4");
  HVexonamVideo video = Vexonam_OpenVideo(160, 120, 25, 0, 0, path.c_str(), 0);
  ASSERT_NE(video, nullptr);
  const std::vector<uint8_t> frame = SplitFrame(160, 120, kRed, kBlue);
  for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(0, Vexonam_WriteVideo(video, frame.data(), 40 * i));
  Vexonam_Fini();
  EXPECT_EQ(5, ProbeVideo(path).frames);
  // The writer is gone: later calls are refused, not crashes.
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_WriteVideo(video, frame.data(), 200));
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_CloseVideo(video));
}

}  // namespace
