// Conversion between frame buffers and the engines' working image: row
// steps, the 16-bit scaling, the added fourth channel, sharing of format 0
// and formats outside 0-3 acting as 0.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <vector>

#include "imagepro_format.h"

namespace {

// Exercises the image conversion in both directions. imageproRowStep answers the bytes per row,
// infmtmat turns a caller's buffer into a three-channel cv::Mat, and outfmtmat turns such an image
// back into a buffer format. The cases compare types, single pixels and data pointers, so they pin
// the values as well as whether memory is shared or copied. The last case chains outfmtmat into
// infmtmat and has to hand the row step of the first result on to the second.
TEST(ImageproFormat, PaddedRowSteps) {
  struct Case {
    eImageproFormat format;
    int width;
    size_t step;
  };
  // With step 0 the row is rounded up to a multiple of 4 bytes: 641 RGB24 pixels need 1923 bytes
  // and give 1924, 641 RGB48 pixels need 3846 and give 3848. Formats 7 and -1 count 3 bytes a
  // pixel.
  const Case cases[] = {
      {IMAGEPRO_RGB24, 1, 4},        {IMAGEPRO_RGB24, 1000, 3000},
      {IMAGEPRO_RGB24, 1001, 3004},  {IMAGEPRO_RGB24, 641, 1924},
      {IMAGEPRO_RGB48, 641, 3848},   {IMAGEPRO_RGB48, 1, 8},
      {IMAGEPRO_RGB32, 641, 2564},   {IMAGEPRO_RGB64, 3, 24},
      {eImageproFormat(7), 641, 1924}, {eImageproFormat(-1), 1, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imageproRowStep(c.format, c.width, 0), c.step) << c.format << " " << c.width;
  }
  // A step given by the caller wins over the computed 1924.
  EXPECT_EQ(imageproRowStep(IMAGEPRO_RGB24, 641, 2000), 2000u);
}

// A buffer of `rows` rows of `step` bytes, byte i of row y = 7 y + i.
std::vector<uint8_t> patternBuffer(size_t step, int rows) {
  std::vector<uint8_t> buffer(step * rows);
  for (int y = 0; y < rows; ++y)
    for (size_t i = 0; i < step; ++i) buffer[y * step + i] = static_cast<uint8_t>(7 * y + i);
  return buffer;
}

TEST(ImageproFormat, Rgb24IsAHeaderOverPaddedRows) {
  for (const eImageproFormat format : {IMAGEPRO_RGB24, eImageproFormat(7)}) {
    // 1924 is the padded step of 641 pixels, so the buffer matches what infmtmat works out from
    // step 0.
    std::vector<uint8_t> buffer = patternBuffer(1924, 3);
    const cv::Mat image = infmtmat(format, buffer.data(), 641, 3, 0, true);
    ASSERT_EQ(image.type(), CV_8UC3);
    ASSERT_EQ(image.size(), cv::Size(641, 3));
    EXPECT_EQ(image.data, buffer.data());  // no copy
    EXPECT_EQ(image.step[0], 1924u);
    EXPECT_EQ(image.at<cv::Vec3b>(2, 0)[0], buffer[2 * 1924]);
    // The last used byte of a row is 640 * 3 + 2 = 1922; byte 1923 is padding.
    EXPECT_EQ(image.at<cv::Vec3b>(2, 640)[2], buffer[2 * 1924 + 1922]);
  }
}

TEST(ImageproFormat, Rgb32DropsTheFourthChannel) {
  const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint8_t> buffer(pixels, pixels + sizeof pixels);
  const cv::Mat image = infmtmat(IMAGEPRO_RGB32, buffer.data(), 3, 1, 0, true);
  ASSERT_EQ(image.type(), CV_8UC3);
  EXPECT_NE(image.data, buffer.data());
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(image.at<cv::Vec3b>(0, 2), cv::Vec3b(9, 10, 11));
}

TEST(ImageproFormat, SixteenBitInputIsDividedBy257AndRounded) {
  const uint16_t rgb48[] = {65535, 129, 128, 385, 0, 257, 0, 0};  // second pixel, then padding
  const cv::Mat from48 =
      infmtmat(IMAGEPRO_RGB48, const_cast<uint16_t*>(rgb48), 2, 1, 0, true);
  ASSERT_EQ(from48.type(), CV_8UC3);
  // 129 / 257 is just above one half and gives 1, 128 / 257 is just below and gives 0, and 385 /
  // 257 = 1.498 gives 1.
  EXPECT_EQ(from48.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 1, 0));
  EXPECT_EQ(from48.at<cv::Vec3b>(0, 1), cv::Vec3b(1, 0, 1));

  // The fourth values, 7 and 9, must not show up in the result.
  const uint16_t rgb64[] = {65535, 129, 128, 7, 385, 0, 257, 9};
  const cv::Mat from64 =
      infmtmat(IMAGEPRO_RGB64, const_cast<uint16_t*>(rgb64), 2, 1, 0, true);
  ASSERT_EQ(from64.type(), CV_8UC3);
  EXPECT_EQ(from64.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 1, 0));
  EXPECT_EQ(from64.at<cv::Vec3b>(0, 1), cv::Vec3b(1, 0, 1));
}

TEST(ImageproFormat, UnscaledSixteenBitInputStaysUnchangedAsDouble) {
  const uint16_t rgb64[] = {65535, 129, 128, 7};
  const cv::Mat image = infmtmat(IMAGEPRO_RGB64, const_cast<uint16_t*>(rgb64), 1, 1, 0, false);
  ASSERT_EQ(image.type(), CV_64FC3);
  EXPECT_EQ(image.at<cv::Vec3d>(0, 0), cv::Vec3d(65535, 129, 128));
}

TEST(ImageproFormat, OutputFormats) {
  cv::Mat image(1, 2, CV_8UC3);
  image.at<cv::Vec3b>(0, 0) = cv::Vec3b(255, 0, 1);
  image.at<cv::Vec3b>(0, 1) = cv::Vec3b(10, 20, 30);

  const cv::Mat rgb64 = outfmtmat(IMAGEPRO_RGB64, image, true);
  ASSERT_EQ(rgb64.type(), CV_16UC4);
  // Output multiplies by 257, the inverse of the input scaling: 255 becomes 65535 and 1 becomes
  // 257. The added channel is full scale.
  EXPECT_EQ(rgb64.at<cv::Vec4w>(0, 0), cv::Vec4w(65535, 0, 257, 65535));

  const cv::Mat rgb48 = outfmtmat(IMAGEPRO_RGB48, image, true);
  ASSERT_EQ(rgb48.type(), CV_16UC3);
  EXPECT_EQ(rgb48.at<cv::Vec3w>(0, 1), cv::Vec3w(2570, 5140, 7710));

  const cv::Mat unscaled = outfmtmat(IMAGEPRO_RGB64, image, false);
  // Without scaling the colours keep their 8-bit numbers, but the added channel is still 65535.
  EXPECT_EQ(unscaled.at<cv::Vec4w>(0, 0), cv::Vec4w(255, 0, 1, 65535));

  const cv::Mat rgb32 = outfmtmat(IMAGEPRO_RGB32, image, true);
  ASSERT_EQ(rgb32.type(), CV_8UC4);
  EXPECT_EQ(rgb32.at<cv::Vec4b>(0, 0), cv::Vec4b(255, 0, 1, 255));
  EXPECT_EQ(rgb32.at<cv::Vec4b>(0, 1), cv::Vec4b(10, 20, 30, 255));
}

TEST(ImageproFormat, Rgb24OutputSharesTheImage) {
  for (const eImageproFormat format : {IMAGEPRO_RGB24, eImageproFormat(7)}) {
    cv::Mat image(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat out = outfmtmat(format, image, true);
    // Writing through the result must change the source image, which a copy would not do.
    out.at<cv::Vec3b>(1, 2) = cv::Vec3b(9, 8, 7);
    EXPECT_EQ(image.at<cv::Vec3b>(1, 2), cv::Vec3b(9, 8, 7));
  }
}

// The round trip of every 16-bit format through the working image keeps
// 8-bit values exactly.
TEST(ImageproFormat, EightBitValuesSurviveTheRoundTrip) {
  cv::Mat image(5, 7, CV_8UC3);
  // The upper bound of randu is exclusive, so 256 is needed to get 255 as well.
  cv::randu(image, 0, 256);
  for (const eImageproFormat format : {IMAGEPRO_RGB48, IMAGEPRO_RGB32, IMAGEPRO_RGB64}) {
    cv::Mat out = outfmtmat(format, image, true);
    // The step is passed on because 7 packed RGB48 pixels take 42 bytes, while step 0 would mean
    // rows of 44.
    const cv::Mat back = infmtmat(format, out.data, out.cols, out.rows,
                                  static_cast<int>(out.step[0]), true);
    EXPECT_EQ(cv::norm(back, image, cv::NORM_INF), 0) << format;
  }
}

}  // namespace
