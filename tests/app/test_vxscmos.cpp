// The video-device layer on emulated V4L2 nodes: enumeration, setup with
// the driver's answers, the capture thread and its faults, the controls,
// and the YUYV conversion.
#include <QSignalSpy>
#include <QtTest>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/scamlinux.h"
#include "camera/vxscmoslinux.h"
#include "camera/yuyvrgb.h"
#include "nelva_test.h"
#include "v4l2_test_support.h"
#include "v4l2sim.h"

using nelva::test::EmulatedNodeFactory;

namespace {

// Runs the device class, its factory and the enumeration function on an emulated V4L2 bus, and
// judges them by the bus journal, the control values on the node and the frames that arrive
// through imageCome. The node has to be added before device() is called, since that enumerates the
// nodes and then creates the camera. Capture runs in its own thread, so tests wait with the QTRY
// macros, which keep the event loop running, and then stop the device. Counts of descriptors,
// mappings and misuse show whether everything was given back.
const std::string kNode = "/dev/video0";

// Frames the device hands on, with their sizes.
struct FrameLog {
  explicit FrameLog(VxSCMOS& device) {
    // The context object ties the connection to this log: when the log is destroyed the connection
    // goes too, and the captured this is not used afterwards. It also makes the lambda run in the
    // thread that created the log.
    QObject::connect(&device, &VxSCMOS::imageCome, &context, [this](void* data, int w, int h) {
      sizes.append(QSize(w, h));
      // Rows are padded to a multiple of four bytes: 320 pixels take 960 bytes as they are, while
      // 322 pixels take 966 and are padded to 968. The QImage merely wraps the device's memory, so
      // copy is needed to keep the picture after the slot returns.
      last = QImage(static_cast<const uchar*>(data), w, h, (w * 3 + 3) & ~3, QImage::Format_RGB888)
                 .copy();
      if (first.isNull()) first = last;
    });
  }
  QObject context;
  QList<QSize> sizes;
  QImage first;
  QImage last;
};

// The pattern's frame n of a w x h node through the conversion.
QImage patternFrame(int w, int h, uint64_t n) {
  // YUYV takes two bytes per pixel, so a 320 x 240 frame is 153600 bytes.
  std::vector<uint8_t> yuyv(size_t(w) * 2 * h);
  v4l2sim::Bus::pattern(yuyv.data(), uint32_t(w), uint32_t(h), uint32_t(w) * 2, n);
  QImage image(w, h, QImage::Format_RGB888);
  SCamLinux::convert_yuv_to_rgb_buffer(yuyv.data(), w * 2, image.bits(), image.bytesPerLine(), w,
                                       h);
  return image;
}

// The frame number (modulo the pattern's period of 256) whose picture the
// image is; -1 for none.
int patternNumber(const QImage& image) {
  // The result is a number modulo 256: frame 260 is reported as 4. Tests that compare it with a
  // lower bound rely on looking at an early frame.
  for (int n = 0; n < 256; ++n)
    if (image == patternFrame(image.width(), image.height(), uint64_t(n))) return n;
  return -1;
}

v4l2sim::Format format(uint32_t fourcc, std::vector<std::pair<uint32_t, uint32_t>> sizes) {
  v4l2sim::Format f;
  f.fourcc = fourcc;
  f.description = fourcc == V4L2_PIX_FMT_YUYV ? "YUYV" : "other";
  for (const auto& s : sizes) {
    v4l2sim::FrameSize size;
    size.width = s.first;
    size.height = s.second;
    f.sizes.push_back(size);
  }
  return f;
}

// The fd the capture setup opened: the last "open" line's number.
int setupDescriptor(const v4l2sim::Bus& bus) {
  // The last match wins because enumeration opens and closes the same node before the setup opens
  // it. A line such as "open /dev/video0 = 101" yields 101; without a match the result stays -1.
  int fd = -1;
  for (const std::string& line : bus.journal())
    if (line.rfind("open " + kNode + " = ", 0) == 0)
      fd = std::stoi(line.substr(line.rfind(' ') + 1));
  return fd;
}

}  // namespace

class VxSCMOSTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<v4l2sim::Bus> bus;
  std::unique_ptr<EmulatedNodeFactory> factory;

  // The caller owns the device. Held in a local variable it is destroyed when the test function
  // returns, and so before cleanup takes away the factory and the bus it works on.
  std::unique_ptr<VxSCMOS> device() {
    factory->enumSCMOSDevice();
    return std::unique_ptr<VxSCMOS>(factory->createSCMOSCamera(QString::fromStdString(kNode)));
  }

 private slots:
  void init() {
    bus = std::make_unique<v4l2sim::Bus>();
    factory = std::make_unique<EmulatedNodeFactory>(*bus);
  }
  void cleanup() {
    // The factory was built on a reference to the bus, so it has to go first.
    factory.reset();
    bus.reset();
  }

  void conversionOfThePartsCases() {
    uint8_t rgb[6];
    const uint8_t grey[4] = {128, 128, 128, 128};
    // The output stride of 8 is the 6 bytes of two pixels rounded up to four. With a single row no
    // step to a next row is made, so the six-byte buffer is large enough.
    SCamLinux::convert_yuv_to_rgb_buffer(grey, 4, rgb, 8, 2, 1);
    for (uint8_t byte : rgb) QCOMPARE(int(byte), 128);
    // Red comes to 255 + 1.370705 * 127, about 429, and has to be clamped to 255. In the next call
    // blue comes to 1.732446 * -128, about -222, and is clamped to 0.
    SCamLinux::convert_yuv_to_rgb_pixel(255, 128, 255, rgb);
    QCOMPARE(int(rgb[0]), 255);
    SCamLinux::convert_yuv_to_rgb_pixel(0, 0, 0, rgb);
    QCOMPARE(int(rgb[2]), 0);  // clamped below
  }

  // The table path equals the formula in doubles, truncated and clamped,
  // for every (Y, U, V).
  void bufferConversionEqualsTheFormulaEverywhere() {
    // One row holds all 256 values of Y in 128 groups of four bytes. Converting it once for each
    // pair of U and V covers every combination in 65536 calls.
    std::vector<uint8_t> row(256 * 2), out(256 * 3);
    int mismatches = 0;
    for (int u = 0; u < 256; ++u)
      for (int v = 0; v < 256; ++v) {
        for (int y = 0; y < 256; y += 2) {
          uint8_t* p = &row[size_t(y) * 2];
          p[0] = uint8_t(y);
          p[1] = uint8_t(u);
          p[2] = uint8_t(y + 1);
          p[3] = uint8_t(v);
        }
        SCamLinux::convert_yuv_to_rgb_buffer(row.data(), 512, out.data(), 768, 256, 1);
        for (int y = 0; y < 256; ++y) {
          // The cast to int truncates before the clamp. With Y = 10 and U = V = 129 the sums are
          // 11.37, 8.96 and 11.73, giving 11, 8 and 11; rounding would give 9 and 12 for the last
          // two.
          const double uu = u - 128, vv = v - 128;
          const int expected[3] = {int(y + 1.370705 * vv), int(y - 0.698001 * vv - 0.337633 * uu),
                                   int(y + 1.732446 * uu)};
          for (int c = 0; c < 3; ++c)
            if (out[size_t(y) * 3 + c] != qBound(0, expected[c], 255)) ++mismatches;
        }
      }
    QCOMPARE(mismatches, 0);
  }

  // Every form of the conversion gives the plain form's bytes, on widths
  // around its blocks of 32 pixels, odd ones included, and with rows
  // padded on both sides; nothing beyond a row's pixels is written.
  void everyFormEqualsThePlainOne() {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The top byte
    // of the state is used because the low bits of such a generator repeat quickly.
    uint32_t seed = 7;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return uint8_t(seed >> 24);
    };
    for (YuyvForm form : {YuyvForm::kPlain, YuyvForm::kAvx2, YuyvForm::kAvx512}) {
      // A form this machine cannot run is skipped, not failed. The plain form is compared with
      // itself, which still checks that it leaves the padding alone.
      if (!yuyvFormAvailable(form)) continue;
      for (int w : {1, 2, 3, 31, 32, 33, 63, 64, 65, 96, 127, 1921}) {
        // Neither stride is the tight one: for 33 pixels the input steps by 72 bytes instead of 66
        // and the output by 104 instead of 99, so code that takes rows to be contiguous goes wrong
        // from the second row on.
        const int h = 3, inStride = w * 2 + 6, outStride = w * 3 + 5;
        std::vector<uint8_t> yuyv(size_t(inStride) * h);
        for (uint8_t& byte : yuyv) byte = next();
        // Both buffers start filled with 0xA5, so comparing them whole covers the padding too. The
        // loop further down catches the case where both forms wrote the same bytes there.
        std::vector<uint8_t> plain(size_t(outStride) * h, 0xA5), formed = plain;
        QVERIFY(convertYuyvToRgb(YuyvForm::kPlain, yuyv.data(), inStride, plain.data(), outStride,
                                 w, h));
        QVERIFY(convertYuyvToRgb(form, yuyv.data(), inStride, formed.data(), outStride, w, h));
        QVERIFY2(formed == plain, qPrintable(QStringLiteral("width %1").arg(w)));
        for (int row = 0; row < h; ++row)
          for (int b = w * 3; b < outStride; ++b)
            QCOMPARE(int(formed[size_t(row) * outStride + b]), 0xA5);
      }
    }
  }

  void twelveFormatsListTen() {
    v4l2sim::NodeConfig config = v4l2sim::webcam(kNode);
    // The webcam's own format and these eleven make twelve, two more than the record lists.
    for (int i = 0; i < 11; ++i)
      config.formats.push_back(format(v4l2_fourcc('A', 'B', 'C', char('a' + i)), {{64, 48}}));
    bus->addNode(config);
    v4l2_device record{};
    strcpy(record.path, kNode.c_str());
    QCOMPARE(enum_device(&record), 0);
    QCOMPARE(record.formatCount, 10u);
    // Ten queries show that the enumeration stops asking once ten formats are listed, instead of
    // reading on and dropping the rest.
    QCOMPARE(bus->count("ioctl 100 VIDIOC_ENUM_FMT"), 10);
    QCOMPARE(record.formats[0].sizeCount, 2ull);
    QCOMPARE(record.formats[0].sizes[0].intervalCount, 2ull);
    QCOMPARE(bus->openDescriptors(), 0);
  }

  void unopenableNodeListsNothing() {
    v4l2_device record{};
    strcpy(record.path, "/dev/none");
    QCOMPARE(enum_device(&record), -1);
    QCOMPARE(record.formatCount, 0u);
  }

  void aGrantOfOneFailsSetup() {
    v4l2sim::NodeConfig config = v4l2sim::webcam(kNode);
    config.buffersGranted = 1;
    bus->addNode(config);
    auto d = device();
    QVERIFY(!d->startSCMOSCamera());
    // The device object still exists here, so a count of zero means the failed setup gave the
    // descriptor back without waiting for the destructor.
    QCOMPARE(bus->openDescriptors(), 0);
  }

  void aFailingMmapFailsSetup() {
    v4l2sim::NodeConfig config = v4l2sim::webcam(kNode);
    config.failMmap = true;
    bus->addNode(config);
    auto d = device();
    QVERIFY(!d->startSCMOSCamera());
    QCOMPARE(bus->openDescriptors(), 0);
    QCOMPARE(bus->mappings(), 0);
  }

  // The driver answers 320 x 240 to 640 x 480: frames and the resolution
  // are of its size.
  void theDriversAdjustedFormatIsKept() {
    v4l2sim::NodeConfig config = v4l2sim::webcam(kNode);
    config.forcedWidth = 320;
    config.forcedHeight = 240;
    bus->addNode(config);
    auto d = device();
    FrameLog frames(*d);
    // The size is right before the start, so the format is already agreed with the driver when the
    // device is created.
    QCOMPARE(d->getResolution(), QSize(320, 240));
    QVERIFY(d->startSCMOSCamera());
    QTRY_VERIFY(frames.sizes.size() >= 2);
    for (const QSize& s : frames.sizes) QCOMPARE(s, QSize(320, 240));
    d->stopSCMOSCamera();
  }

  void anMjpgFirstDeviceCapturesYuyv() {
    v4l2sim::NodeConfig config = v4l2sim::webcam(kNode);
    // MJPEG becomes entry 0 and the YUYV entry moves to 1, where it is then replaced by one with a
    // single size. A 1280 x 720 or 640 x 480 in the results would mean the sizes were read from
    // the wrong entry.
    config.formats.insert(config.formats.begin(),
                          format(V4L2_PIX_FMT_MJPEG, {{1280, 720}, {640, 480}}));
    config.formats[1] = format(V4L2_PIX_FMT_YUYV, {{320, 240}});
    bus->addNode(config);
    auto d = device();
    QCOMPARE(d->getSupportResolution(), QList<QSize>{QSize(320, 240)});
    FrameLog frames(*d);
    QVERIFY(d->startSCMOSCamera());
    QTRY_VERIFY(!frames.sizes.isEmpty());
    QCOMPARE(frames.sizes.first(), QSize(320, 240));
    // Descriptor 101 belongs to the setup; the enumeration before it had 100.
    QCOMPARE(bus->count("ioctl 101 VIDIOC_S_FMT 320x240"), 1);
    d->stopSCMOSCamera();
  }

  void anMjpgOnlyDeviceDoesNotStart() {
    v4l2sim::NodeConfig config = v4l2sim::webcam(kNode);
    config.formats = {format(V4L2_PIX_FMT_MJPEG, {{640, 480}})};
    bus->addNode(config);
    auto d = device();
    QVERIFY(d->getSupportResolution().isEmpty());
    QVERIFY(!d->startSCMOSCamera());
    QCOMPARE(bus->count("ioctl 101 VIDIOC_S_FMT"), 0);
  }

  void aYuyvFormatWithoutDiscreteSizesDoesNotStart() {
    v4l2sim::NodeConfig config = v4l2sim::webcam(kNode);
    // Marking the first of the webcam's two sizes as stepwise is enough to leave the device
    // without a size it can start with.
    config.formats[0].sizes[0].type = v4l2sim::FrameSize::Stepwise;
    bus->addNode(config);
    auto d = device();
    QVERIFY(!d->startSCMOSCamera());
  }

  // Short records and records naming buffer 11 are dropped; frames after
  // them come through.
  void faultyRecordsAreDropped() {
    for (const v4l2sim::FrameFault fault :
         {v4l2sim::FrameFault::ShortBytes, v4l2sim::FrameFault::IndexOutOfRange}) {
      // Journal and misuse counts add up over the life of a bus, so each fault gets a new one. The
      // previous round's device and log were already destroyed at the end of the loop body, before
      // the bus they used.
      cleanup();
      init();
      bus->addNode(v4l2sim::webcam(kNode));
      // Twelve faults use up pattern frames 0 to 11, so the first picture that gets through can be
      // number 12 at the earliest.
      bus->queueFaults(kNode, std::vector<v4l2sim::FrameFault>(12, fault));
      auto d = device();
      FrameLog frames(*d);
      QVERIFY(d->startSCMOSCamera());
      QTRY_VERIFY(!frames.first.isNull());
      d->stopSCMOSCamera();
      // The first frame shown comes after the faulty ones (the newest one
      // waiting is shown, so it may be a later one).
      QVERIFY(patternNumber(frames.first) >= 12);
      // A record naming buffer 11 lies outside the four mapped buffers. Queueing that index again
      // would hand the driver a buffer it does not have.
      QCOMPARE(bus->count("ioctl 101 VIDIOC_QBUF 11"), 0);
      QCOMPARE(bus->misuse(), 0);
    }
  }

  void withoutPowerLineControlThePowerIsOff() {
    v4l2sim::NodeConfig config = v4l2sim::webcam(kNode);
    std::vector<v4l2sim::Control> kept;
    for (const auto& c : config.controls)
      if (c.id != V4L2_CID_POWER_LINE_FREQUENCY) kept.push_back(c);
    config.controls = kept;
    bus->addNode(config);
    auto d = device();
    QCOMPARE(d->getPowerFrequency(), ePowerOff);
  }

  void powerFrequencyValues() {
    bus->addNode(v4l2sim::webcam(kNode));
    auto d = device();
    // The controls are V4L2's own menu values: 0 for disabled, 1 for 50 Hz and 2 for 60 Hz.
    // Reading back checks the mapping in both directions.
    const struct {
      ePower power;
      int control;
    } cases[] = {{ePower50Hz, 1}, {ePower60Hz, 2}, {ePowerOff, 0}};
    for (const auto& c : cases) {
      d->setPowerFrequency(c.power);
      QCOMPARE(bus->control(kNode, V4L2_CID_POWER_LINE_FREQUENCY), c.control);
      QCOMPARE(d->getPowerFrequency(), c.power);
    }
  }

  // EXPOSURE_ABSOLUTE counts 100 µs.
  void exposureInHundredsOfMicroseconds() {
    bus->addNode(v4l2sim::webcam(kNode));
    auto d = device();
    long min = 0, max = 0, def = 0;
    d->getDefaultExposureTime(min, max, def);
    QCOMPARE(min, 100L);
    QCOMPARE(max, 1000000L);
    QCOMPARE(def, 15600L);
    QCOMPARE(d->getExposureTime(), 15600L);
    // Times are rounded to the nearest step of 100 µs, so 15649 gives 156 and 15650 gives 157.
    // Results below one step are raised to 1, and five thousand seconds end at the control's
    // maximum of 10000. That last value needs a 64-bit long.
    const struct {
      long microseconds;
      int control;
    } cases[] = {{15600, 156}, {15649, 156}, {15650, 157}, {20, 1}, {0, 1}, {5000000000L, 10000}};
    for (const auto& c : cases) {
      d->setExposureTime(c.microseconds);
      QCOMPARE(bus->control(kNode, V4L2_CID_EXPOSURE_ABSOLUTE), c.control);
    }
    // The range is kept from the first read.
    bus->setControl(kNode, V4L2_CID_EXPOSURE_ABSOLUTE, 42);
    // The control was changed behind the device's back. A fresh read would make the default 4200.
    d->getDefaultExposureTime(min, max, def);
    QCOMPARE(def, 15600L);
  }

  void stopThenDestructionReleaseEachOnce() {
    bus->addNode(v4l2sim::webcam(kNode));
    auto d = device();
    // Taken before the start, since creating the device has already opened the node for capture.
    const int fd = setupDescriptor(*bus);
    QVERIFY(fd >= 0);
    QVERIFY(d->startSCMOSCamera());
    d->stopSCMOSCamera();
    // Both the stop and the destructor come past the release of the resources. The exact counts
    // below, one close and four munmap calls, show that the second pass does not repeat the first.
    d.reset();
    QCOMPARE(bus->count("close " + std::to_string(fd)), 1);
    QCOMPARE(bus->count("munmap"), 4);
    QCOMPARE(bus->misuse(), 0);
    QCOMPARE(bus->openDescriptors(), 0);
    QCOMPARE(bus->mappings(), 0);
  }

  // The node goes while streaming: the thread ends within its poll time,
  // the factory tells once, and the mappings are released at stop.
  void aVanishedNodeEndsTheThread() {
    bus->addNode(v4l2sim::webcam(kNode));
    auto d = device();
    FrameLog frames(*d);
    QSignalSpy plug(factory.get(), &VXSCMOSCAMERA::scmosHotPlug);
    QVERIFY(d->startSCMOSCamera());
    QTRY_VERIFY(!frames.sizes.isEmpty());
    bus->removeNode(kNode);
    QTRY_COMPARE(plug.count(), 1);
    QCOMPARE(plug.at(0).at(0).toString(), QString::fromStdString(kNode));
    // A poll count that stands still over three timeouts shows that the thread has ended; one that
    // was merely waiting would have polled again.
    const uint64_t polls = bus->polls();
    QTest::qWait(3 * SCamLinux::kPollTimeoutMs);
    QCOMPARE(bus->polls(), polls);
    QCOMPARE(plug.count(), 1);
    // The thread's end alone leaves all four buffers mapped. They are given back through the stop
    // and the destruction below, even though the node is gone.
    QCOMPARE(bus->mappings(), 4);
    d->stopSCMOSCamera();
    d.reset();
    QCOMPARE(bus->mappings(), 0);
    QCOMPARE(bus->openDescriptors(), 0);
    QCOMPARE(bus->misuse(), 0);
  }

  void previewResolutionOutOfRangeDoesNothing() {
    bus->addNode(v4l2sim::webcam(kNode));
    auto d = device();
    QCOMPARE(d->getSupportResolution().size(), 2);
    // Creating the device has already made ioctl calls, so the journal is emptied to count just
    // those of the two calls below. Valid indexes are 0 and 1, which makes 2 the first one past
    // the list.
    bus->clearJournal();
    d->setPreviewResolution(2);
    d->setPreviewResolution(-1);
    QCOMPARE(bus->count("ioctl"), 0);
    d->setPreviewResolution(1);
    QCOMPARE(d->getResolution(), QSize(320, 240));
  }

  // Frames are the pattern through the formula.
  void framesAreThePattern() {
    bus->addNode(v4l2sim::webcam(kNode));
    auto d = device();
    FrameLog frames(*d);
    QVERIFY(d->startSCMOSCamera());
    QTRY_VERIFY(!frames.last.isNull());
    d->stopSCMOSCamera();
    // Which frame arrives is left open, as the capture may skip some. A torn picture or one with a
    // wrong row stride matches none of the 256 patterns and gives -1.
    QVERIFY(patternNumber(frames.first) >= 0);
    QVERIFY(patternNumber(frames.last) >= 0);
  }
};

NELVA_TEST_MAIN(VxSCMOSTest)
#include "test_vxscmos.moc"
