// The dark-field engine on frames built in memory: averaging, padded rows,
// captures ended early, hot pixels and the correction.
#include <QtTest>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "camera/vxdfc.h"
#include "nelva_test.h"

namespace {

// A live frame: rows of width × 3 bytes padded to 4 with 0xFF.
struct Frame {
  Frame(long w, long h, uint8_t r, uint8_t g, uint8_t b)
      : width(w), height(h), row((w * 3 + 3) & ~3L), bytes(row * h, 0xFF) {
    for (long y = 0; y < h; ++y)
      for (long x = 0; x < w; ++x) set(x, y, r, g, b);
  }
  void set(long x, long y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = at(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
  uint8_t* at(long x, long y) { return bytes.data() + y * row + x * 3; }
  uint8_t* data() { return bytes.data(); }
  long width, height, row;
  std::vector<uint8_t> bytes;
};

// A packed dark frame of one grey with the listed pixels set.
std::vector<uint8_t> darkFrame(long w, long h, uint8_t grey) {
  return std::vector<uint8_t>(static_cast<size_t>(w * h * 3), grey);
}
void setPacked(std::vector<uint8_t>& dark, long w, long x, long y, uint8_t r, uint8_t g,
               uint8_t b) {
  uint8_t* p = dark.data() + (y * w + x) * 3;
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

// Records the engine's reports.
struct Reports {
  struct Report {
    int a, b;
    bool done;
  };
  std::vector<Report> list;
  std::vector<uint8_t> lastDark;
  VxDfc* engine = nullptr;
  bool replaceInside = false;
  static void callback(void* ctx, int a, int b, void* data) {
    auto* self = static_cast<Reports*>(ctx);
    self->list.push_back({a, b, data != nullptr});
    if (!data) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    self->lastDark.assign(bytes, bytes + static_cast<size_t>(a) * 3 * b);
    // The camera hands a copy back from inside the report.
    if (self->replaceInside) self->engine->setDfcData(bytes);
  }
};

std::vector<std::pair<long, long>> hotList(const VxDfc& dfc) {
  std::vector<std::pair<long, long>> out;
  for (size_t i = 0; i + 1 < dfc.hotPixels().size(); i += 2)
    out.emplace_back(static_cast<long>(dfc.hotPixels()[i]),
                     static_cast<long>(dfc.hotPixels()[i + 1]));
  return out;
}

}  // namespace

class VxDfcTest : public QObject {
  Q_OBJECT

 private slots:
  void tenConstantFramesAverageExactly() {
    VxDfc dfc;
    Reports reports;
    QCOMPARE(dfc.initDfc(100, 100, 10, &Reports::callback, &reports), false);
    for (int i = 0; i < 10; ++i) {
      Frame f(100, 100, static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), 250);
      QCOMPARE(dfc.dfcRender(f.data()), false);
    }
    QVERIFY(dfc.isDfcReady());
    QVERIFY(!dfc.isCapturing());
    QCOMPARE(reports.list.size(), size_t(10));
    for (int i = 0; i < 9; ++i) {
      QCOMPARE(reports.list[i].a, i + 1);
      QCOMPARE(reports.list[i].b, 10);
      QVERIFY(!reports.list[i].done);
    }
    QVERIFY(reports.list[9].done);
    QCOMPARE(reports.list[9].a, 100);
    QCOMPARE(reports.list[9].b, 100);
    // Sums 45, 90, 2500 over 10 frames: 4, 9, 250.
    for (size_t i = 0; i < reports.lastDark.size(); i += 3) {
      QCOMPARE(int(reports.lastDark[i]), 4);
      QCOMPARE(int(reports.lastDark[i + 1]), 9);
      QCOMPARE(int(reports.lastDark[i + 2]), 250);
    }
    // After the capture frames may be corrected.
    Frame f(100, 100, 1, 1, 1);
    QCOMPARE(dfc.dfcRender(f.data()), true);
  }

  void paddingIsNeitherSummedNorWritten() {
    VxDfc dfc;
    QCOMPARE(dfc.initDfc(5, 3, 2, nullptr, nullptr), false);
    Frame f(5, 3, 10, 20, 30);  // rows of 15 bytes padded to 16 with 0xFF
    QCOMPARE(f.row, 16L);
    dfc.dfcRender(f.data());
    dfc.dfcRender(f.data());
    QVERIFY(dfc.isDfcReady());
    for (int i = 0; i < 5 * 3 * 3; i += 3) {
      QCOMPARE(int(dfc.darkFrame()[i]), 10);
      QCOMPARE(int(dfc.darkFrame()[i + 2]), 30);
    }
    dfc.enableDfc(true);
    Frame live(5, 3, 15, 25, 35);
    dfc.dfc(live.data());
    for (long y = 0; y < 3; ++y) {
      QCOMPARE(int(live.at(0, y)[0]), 5);
      QCOMPARE(int(live.bytes[y * 16 + 15]), 0xFF);
    }
  }

  void anInitDuringACaptureFinishesItWithItsOwnSize() {
    VxDfc dfc;
    Reports reports;
    QCOMPARE(dfc.initDfc(100, 100, 10, &Reports::callback, &reports), false);
    for (int i = 0; i < 3; ++i) {
      Frame f(100, 100, static_cast<uint8_t>(3 * i), 0, 0);  // 0, 3, 6
      dfc.dfcRender(f.data());
    }
    // Another size requested mid-way: the capture ends as it was.
    QCOMPARE(dfc.initDfc(200, 50, 10, &Reports::callback, &reports), true);
    QVERIFY(!dfc.isCapturing());
    QVERIFY(dfc.isDfcReady());
    QCOMPARE(dfc.width(), 100L);
    QCOMPARE(dfc.height(), 100L);
    QVERIFY(reports.list.back().done);
    QCOMPARE(reports.list.back().a, 100);
    QCOMPARE(int(reports.lastDark[0]), 3);
    QCOMPARE(reports.lastDark.size(), size_t(100 * 100 * 3));
  }

  void aCaptureAtAnotherSizeDropsTheOldDarkFrame() {
    VxDfc dfc;
    dfc.enableDfc(true);
    QCOMPARE(dfc.initDfc(10, 10, 1, nullptr, nullptr), false);
    Frame small(10, 10, 3, 3, 3);
    dfc.dfcRender(small.data());
    QVERIFY(dfc.isDfcReady());
    // A larger capture cannot be averaged into the smaller dark frame.
    QCOMPARE(dfc.initDfc(200, 50, 1, nullptr, nullptr), false);
    QVERIFY(!dfc.isDfcReady());
    Frame large(200, 50, 8, 8, 8);
    dfc.dfcRender(large.data());
    QVERIFY(dfc.isDfcReady());
    QCOMPARE(int(dfc.darkFrame()[200 * 50 * 3 - 1]), 8);
    Frame live(200, 50, 10, 10, 10);
    dfc.dfc(live.data());
    QCOMPARE(int(live.at(199, 49)[2]), 2);
  }

  void countsOutsideOneToNinetyNineStartNothing_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("started");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("99") << 99 << true;
    QTest::newRow("100") << 100 << false;
    QTest::newRow("257") << 257 << false;
    QTest::newRow("-1") << -1 << false;
  }
  void countsOutsideOneToNinetyNineStartNothing() {
    QFETCH(int, frames);
    QFETCH(bool, started);
    VxDfc dfc;
    QCOMPARE(!dfc.initDfc(4, 4, frames, nullptr, nullptr), started);
    QCOMPARE(dfc.isCapturing(), started);
    VxDfc empty;
    QCOMPARE(empty.initDfc(0, 4, 5, nullptr, nullptr), true);
    QCOMPARE(empty.initDfc(4, -1, 5, nullptr, nullptr), true);
  }

  void ninetyNineBrightFramesKeepTheirSum() {
    VxDfc dfc;
    QCOMPARE(dfc.initDfc(4, 4, 99, nullptr, nullptr), false);
    Frame f(4, 4, 255, 255, 255);
    for (int i = 0; i < 99; ++i) dfc.dfcRender(f.data());
    QVERIFY(dfc.isDfcReady());
    QCOMPARE(int(dfc.darkFrame()[0]), 255);
  }

  void twoRowsGiveADarkFrameButNoList() {
    VxDfc dfc;
    QCOMPARE(dfc.initDfc(100, 2, 1, nullptr, nullptr), false);
    Frame f(100, 2, 200, 200, 200);
    f.set(50, 1, 255, 255, 255);
    dfc.dfcRender(f.data());
    QVERIFY(dfc.isDfcReady());
    QVERIFY(dfc.hotPixels().empty());
  }

  // One pixel at (40, 30) on a grey background: listed or not.
  void hotPixelsStandMoreThanSixteenAboveTheMean_data() {
    QTest::addColumn<int>("background");    // grey of the whole frame
    QTest::addColumn<QList<int>>("pixel");  // R, G, B of the pixel at (40, 30)
    QTest::addColumn<bool>("listed");
    // Grey 12 has luminance 3 + 7 + 1 = 11; over the 98 × 98 interior
    // divided by all 100 × 100 pixels the mean is 10, the limit 26.
    QTest::newRow("Y 27 is hot") << 12 << QList<int>{28, 28, 28} << true;
    QTest::newRow("Y 26 is not") << 12 << QList<int>{27, 27, 27} << false;
    // Frames are R, G, B: red weighs 0.299, blue 0.114.
    QTest::newRow("pure red, Y 76") << 12 << QList<int>{255, 0, 0} << true;
    QTest::newRow("blue 200, Y 22") << 12 << QList<int>{0, 0, 200} << false;
    QTest::newRow("red 100, Y 29") << 12 << QList<int>{100, 0, 0} << true;
  }
  void hotPixelsStandMoreThanSixteenAboveTheMean() {
    QFETCH(int, background);
    QFETCH(QList<int>, pixel);
    QFETCH(bool, listed);
    VxDfc dfc;
    QCOMPARE(dfc.initDfc(100, 100, 1, nullptr, nullptr), false);
    std::vector<uint8_t> dark = darkFrame(100, 100, static_cast<uint8_t>(background));
    setPacked(dark, 100, 40, 30, uint8_t(pixel[0]), uint8_t(pixel[1]), uint8_t(pixel[2]));
    dfc.initDfc(100, 100, 1, nullptr, nullptr);  // finishes the empty capture
    dfc.setDfcData(dark.data());
    const auto hot = hotList(dfc);
    QCOMPARE(!hot.empty(), listed);
    if (listed) QCOMPARE(hot.front(), std::make_pair(40L, 30L));
  }

  void redIsWeighedAsRed() {
    // A dark frame with one pure-red and one pure-blue pixel on grey 30
    // (luminance 28, mean 26, limit 42): red's 76 is hot, blue's 29 is not.
    VxDfc dfc;
    QCOMPARE(dfc.initDfc(100, 100, 1, nullptr, nullptr), false);
    std::vector<uint8_t> dark = darkFrame(100, 100, 30);
    setPacked(dark, 100, 10, 10, 255, 0, 0);
    setPacked(dark, 100, 20, 10, 0, 0, 255);
    dfc.finishDfcSum();
    dfc.setDfcData(dark.data());
    const auto hot = hotList(dfc);
    QCOMPARE(hot.size(), size_t(1));
    QCOMPARE(hot.front(), std::make_pair(10L, 10L));
  }

  void aFrameThatIsNotDarkListsNothing() {
    // Interior luminance 70 (grey 71 → 21 + 41 + 8 = 70): mean over all
    // pixels 67, above 64.
    VxDfc dfc;
    QCOMPARE(dfc.initDfc(100, 100, 1, nullptr, nullptr), false);
    std::vector<uint8_t> dark = darkFrame(100, 100, 71);
    setPacked(dark, 100, 50, 50, 255, 255, 255);
    dfc.finishDfcSum();
    dfc.setDfcData(dark.data());
    QVERIFY(dfc.hotPixels().empty());
  }

  void aLargeBrightFrameDoesNotWrapTheSum() {
    // 5472 × 3648 at luminance 250: a 32-bit sum wraps to a small mean and
    // lists millions of pixels.
    VxDfc dfc;
    QCOMPARE(dfc.initDfc(5472, 3648, 1, nullptr, nullptr), false);
    dfc.finishDfcSum();
    std::vector<uint8_t> dark = darkFrame(5472, 3648, 252);  // 75 + 147 + 28 = 250
    dfc.setDfcData(dark.data());
    QVERIFY(dfc.hotPixels().empty());
  }

  void correctionSubtractsAndRepairsHotPixels() {
    VxDfc dfc;
    QCOMPARE(dfc.initDfc(100, 100, 1, nullptr, nullptr), false);
    Frame dark(100, 100, 9, 9, 9);
    dark.set(30, 40, 200, 200, 200);
    // Before a dark frame nothing is corrected.
    Frame untouched(100, 100, 5, 5, 5);
    dfc.enableDfc(true);
    dfc.dfc(untouched.data());
    QCOMPARE(int(untouched.at(0, 0)[0]), 5);
    dfc.dfcRender(dark.data());
    QVERIFY(dfc.isDfcReady());
    QCOMPARE(hotList(dfc), (std::vector<std::pair<long, long>>{{30, 40}}));

    Frame live(100, 100, 200, 5, 100);
    live.set(30, 39, 100, 100, 100);  // above
    live.set(30, 41, 60, 60, 60);     // below
    live.set(29, 40, 20, 20, 20);     // left
    live.set(31, 40, 29, 29, 29);     // right
    live.set(30, 40, 255, 255, 255);  // the hot pixel itself
    // Disabled: nothing changes.
    dfc.enableDfc(false);
    Frame copy = live;
    dfc.dfc(copy.data());
    QVERIFY(copy.bytes == live.bytes);
    dfc.enableDfc(true);
    dfc.dfc(live.data());
    QCOMPARE(int(live.at(0, 0)[0]), 191);  // 200 − 9
    QCOMPARE(int(live.at(0, 0)[1]), 0);    // 5 − 9 saturates
    QCOMPARE(int(live.at(0, 0)[2]), 91);
    // Neighbours after subtraction: 91, 51, 11, 20 → 173 >> 2 = 43.
    QCOMPARE(int(live.at(30, 40)[0]), 43);
    QCOMPARE(int(live.at(30, 40)[2]), 43);
    uint8_t p = 5, q = 9;
    VxDfc::fixData(&p, &q);
    QCOMPARE(int(p), 0);
  }

  // Hot pixels side by side and one above another are repaired in row
  // order, each from neighbours that lost the dark frame and, above and to
  // the left, were repaired already; so is one on the last row that has a
  // row below it.
  void neighbouringHotPixelsAreRepairedInRowOrder() {
    VxDfc dfc;
    QCOMPARE(dfc.initDfc(100, 100, 1, nullptr, nullptr), false);
    Frame dark(100, 100, 9, 9, 9);
    const long hot[][2] = {{30, 40}, {31, 40}, {30, 41}, {50, 98}};
    for (const auto& h : hot) dark.set(h[0], h[1], 200, 200, 200);
    dfc.dfcRender(dark.data());
    QCOMPARE(hotList(dfc),
             (std::vector<std::pair<long, long>>{{30, 40}, {31, 40}, {30, 41}, {50, 98}}));
    Frame live(100, 100, 100, 100, 100);  // 91 once corrected
    for (const auto& h : hot) live.set(h[0], h[1], 255, 255, 255);  // 55
    dfc.enableDfc(true);
    dfc.dfc(live.data());
    const struct {
      long x, y;
      int value;
    } repaired[] = {
        {30, 40, (91 + 55 + 91 + 55) >> 2},  // below and on the right still hot
        {31, 40, (91 + 91 + 73 + 91) >> 2},  // on the left the repaired 73
        {30, 41, (73 + 91 + 91 + 91) >> 2},  // above the repaired 73
        {50, 98, 91},
    };
    for (const auto& r : repaired)
      for (int c = 0; c < 3; ++c) QCOMPARE(int(live.at(r.x, r.y)[c]), r.value);
    QCOMPARE(int(live.at(30, 42)[0]), 91);
  }

  // Every form of the subtraction gives the plain form's bytes, on lengths
  // around its lines of 64 bytes, and writes none past the length.
  void everyFormSubtractsAsThePlainOne() {
    uint32_t seed = 11;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return uint8_t(seed >> 24);
    };
    for (DfcForm form : {DfcForm::kPlain, DfcForm::kAvx2, DfcForm::kAvx512}) {
      if (!dfcFormAvailable(form)) continue;
      for (size_t n : {0, 1, 31, 32, 63, 64, 65, 127, 200, 18192}) {
        std::vector<uint8_t> frame(n + 8), dark(n + 8);
        for (uint8_t& b : frame) b = next();
        for (uint8_t& b : dark) b = next();
        std::vector<uint8_t> plain = frame, formed = frame;
        QVERIFY(subtractDark(DfcForm::kPlain, plain.data(), dark.data(), n));
        QVERIFY(subtractDark(form, formed.data(), dark.data(), n));
        QVERIFY2(formed == plain, qPrintable(QStringLiteral("%1 bytes").arg(n)));
        for (size_t i = 0; i < n; ++i)
          QCOMPARE(int(plain[i]), frame[i] < dark[i] ? 0 : frame[i] - dark[i]);
        QVERIFY(std::equal(formed.begin() + long(n), formed.end(), frame.begin() + long(n)));
      }
    }
  }

  void aNewDarkFrameForgetsOldHotPixels() {
    VxDfc dfc;
    dfc.enableDfc(true);
    QCOMPARE(dfc.initDfc(100, 100, 1, nullptr, nullptr), false);
    Frame first(100, 100, 5, 5, 5);
    first.set(60, 60, 250, 250, 250);
    dfc.dfcRender(first.data());
    QCOMPARE(hotList(dfc).size(), size_t(1));
    QCOMPARE(dfc.initDfc(100, 100, 1, nullptr, nullptr), false);
    // During the new capture the old dark frame is not applied.
    Frame during(100, 100, 50, 50, 50);
    QCOMPARE(dfc.dfcRender(during.data()), false);
    Frame live(100, 100, 80, 80, 80);
    live.set(60, 60, 90, 90, 90);
    dfc.dfc(live.data());
    // Dark frame 50 everywhere: the pixel keeps its own value − 50.
    QVERIFY(dfc.hotPixels().empty());
    QCOMPARE(int(live.at(60, 60)[0]), 40);
  }

  void theDarkFrameCanBeReplacedFromInsideTheCompletionReport() {
    VxDfc dfc;
    Reports reports;
    reports.engine = &dfc;
    reports.replaceInside = true;
    QCOMPARE(dfc.initDfc(120, 100, 2, &Reports::callback, &reports), false);
    Frame f(120, 100, 7, 7, 7);
    f.set(5, 5, 250, 250, 250);
    dfc.dfcRender(f.data());
    dfc.dfcRender(f.data());
    QVERIFY(reports.list.back().done);
    QVERIFY(dfc.isDfcReady());
    QCOMPARE(int(dfc.darkFrame()[0]), 7);
    QCOMPARE(hotList(dfc), (std::vector<std::pair<long, long>>{{5, 5}}));
  }
};

NELVA_TEST_MAIN(VxDfcTest)
#include "test_vxdfc.moc"
