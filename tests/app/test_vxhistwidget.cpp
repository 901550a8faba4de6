// The histogram widget and panel: normalising the tables (unusable bins
// included), the channels and their level pairs, grabbing and dragging the
// markers, the picture, the panel's channel choice per camera mode; and the
// dock's feed from a library thread to the widget.
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "nelva_test.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxhistwidget.h"
#include "shell/maploader.h"
#include "text_fit.h"

namespace {

using Tables = std::vector<std::array<float, 256>>;

// Four tables of 256 empty bins in the widget's order: red, green, blue, grey. The feed test uses
// the same shape for the library's order, which begins with luma.
Tables zeroTables() { return Tables(4, std::array<float, 256>{}); }

// Copies the tables into the contiguous float[4][256] that setHistogram takes. `tables` must hold
// at least four entries. `raw` is gone when this returns, so nothing may rely on its address
// afterwards.
void setTables(VxHistWidget& widget, const Tables& tables) {
  float raw[4][256];
  for (int t = 0; t < 4; ++t) std::copy(tables[t].begin(), tables[t].end(), raw[t]);
  widget.setHistogram(raw);
}

// The arrays come by value, so data() points into this call's own copies and callers can pass
// plain braces.
void setLevels(VxHistWidget& widget, std::array<unsigned short, 4> low,
               std::array<unsigned short, 4> high) {
  widget.setLevel(low.data(), high.data());
}

// A mouse event at x, halfway down the widget.
void mouse(QWidget& widget, QEvent::Type type, int x, Qt::MouseButton button = Qt::LeftButton) {
  const QPointF at(x, widget.height() / 2);
  // Neither a move nor a release reports a held button here. A drag in these tests therefore rests
  // on what the widget remembers from the press, not on the buttons of the move event.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                : type == QEvent::MouseMove         ? Qt::MouseButtons()
                                                                    : Qt::MouseButtons(button);
  QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                    Qt::NoModifier);
  // sendEvent delivers before it returns, so the levels can be compared on the next line without
  // running the event loop.
  QApplication::sendEvent(&widget, &event);
}

QList<int> pair(const VxHistWidget& widget, int index) {
  return {widget.lowLevel(index), widget.highLevel(index)};
}

// The levels of every levelChanged, copied during the emission (the arrays
// live only as long as it).
class LevelRecorder {
 public:
  // `context_` is the receiver of the connection, so the lambda, which captures `this`, is
  // disconnected when the recorder is destroyed and cannot write into dead lists.
  explicit LevelRecorder(VxHistWidget& widget) {
    QObject::connect(&widget, &VxHistWidget::levelChanged, &context_,
                     [this](ushort* low, ushort* high) {
                       lows << QList<int>{low[0], low[1], low[2], low[3]};
                       highs << QList<int>{high[0], high[1], high[2], high[3]};
                     });
  }
  // One entry per emission in both lists, so lows[i] and highs[i] belong to the same signal.
  QList<QList<int>> lows, highs;

 private:
  QObject context_;
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Every test builds its own widget, panel or dock; only the loaded texts
// are shared.
class TestVxHistWidget : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The panel test compares the choice's items with MapLoader::text, so the texts are loaded
    // before any test runs.
    texts_.init("en", nelva::test::programFolder());
    // QSignalSpy can record levelChanged only if its pointer argument type is registered. A spy
    // keeps just the pointers, so it serves for counting; LevelRecorder is for the values.
    qRegisterMetaType<ushort*>("ushort*");
  }

  // The three colour tables are divided by the highest bin among them, the grey one by its own.
  // With peaks of 400, 100 and 200 the colours become 1, 0.25 and 0.5, while grey's 3.5 under a
  // peak of 7 becomes 0.5.
  void colourTablesShareOneScaleAndGreyHasItsOwn() {
    VxHistWidget widget(nullptr);
    Tables tables = zeroTables();
    // Only grey has a count, so the colours' shared peak is 0; their bins must stay 0 instead of
    // turning into 0/0.
    tables[3][100] = 0.001f;
    setTables(widget, tables);
    for (int t = 0; t < 3; ++t)
      for (int i = 0; i < 256; ++i) QCOMPARE(widget.histogram()[t][i], 0.0f);
    QCOMPARE(widget.histogram()[3][100], 1.0f);

    tables[0][10] = 400.0f;
    tables[1][20] = 100.0f;
    tables[2][30] = 200.0f;
    tables[3][100] = 7.0f;
    tables[3][101] = 3.5f;
    setTables(widget, tables);
    QCOMPARE(widget.histogram()[0][10], 1.0f);
    QCOMPARE(widget.histogram()[1][20], 0.25f);
    QCOMPARE(widget.histogram()[2][30], 0.5f);
    QCOMPARE(widget.histogram()[3][101], 0.5f);
  }

  void unusableBinsCountAsEmpty() {
    VxHistWidget widget(nullptr);
    widget.resize(255, 120);
    Tables tables = zeroTables();
    const float inf = std::numeric_limits<float>::infinity();
    tables[0][1] = std::numeric_limits<float>::quiet_NaN();
    // The infinity is in red and the usable 2.0 in blue, which share a scale. Were infinity taken
    // as the peak, 2.0 would shrink to 0; the check below expects 1.
    tables[0][2] = inf;
    tables[1][3] = -inf;
    tables[2][4] = -5.0f;
    tables[2][5] = 2.0f;
    tables[3][6] = std::numeric_limits<float>::quiet_NaN();
    // The largest float is still finite, so it is a valid peak and must scale to 1 without
    // overflowing.
    tables[3][7] = std::numeric_limits<float>::max();
    setTables(widget, tables);
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < 256; ++i) {
        const float v = widget.histogram()[t][i];
        QVERIFY2(std::isfinite(v) && v >= 0.0f && v <= 1.0f, qPrintable(QString::number(v)));
      }
    QCOMPARE(widget.histogram()[2][5], 1.0f);
    QCOMPARE(widget.histogram()[3][7], 1.0f);
    // Painting red, all colours and grey takes every table with a bad bin through the drawing code
    // as well.
    for (unsigned char channel : {0, 3, 4}) {
      widget.setHistogramChannel(channel);
      QVERIFY(!widget.grab().isNull());
    }
  }

  // Choosing channel 3 gives the three colour pairs one common range: the lowest low, min(10, 20,
  // 5) = 5, and the highest high, max(200, 250, 240) = 250. Grey keeps 30 and 220.
  void channelThreeJoinsTheColourPairs() {
    VxHistWidget widget(nullptr);
    setLevels(widget, {10, 20, 5, 30}, {200, 250, 240, 220});
    LevelRecorder levels(widget);
    widget.setHistogramChannel(3);
    QCOMPARE(levels.lows.size(), 1);
    QCOMPARE(levels.lows.value(0), (QList<int>{5, 5, 5, 30}));
    QCOMPARE(levels.highs.value(0), (QList<int>{250, 250, 250, 220}));
    for (int p = 0; p < 3; ++p) QCOMPARE(pair(widget, p), (QList<int>{5, 250}));
    QCOMPARE(pair(widget, 3), (QList<int>{30, 220}));
    // Other channels and setLevel emit nothing.
    widget.setHistogramChannel(1);
    setLevels(widget, {0, 0, 0, 0}, {255, 255, 255, 255});
    QCOMPARE(levels.lows.size(), 1);
  }

  void aPressGrabsAMarkerCloserThanThreePixels_data() {
    QTest::addColumn<int>("pressAt");
    QTest::addColumn<QList<int>>("after");  // pair 0 after a move to 60
    QTest::newRow("2 px right of low") << 102 << QList<int>{60, 200};
    QTest::newRow("2 px left of low") << 98 << QList<int>{60, 200};
    QTest::newRow("3 px from low") << 103 << QList<int>{100, 200};
    // The high marker dragged to 60 passes the low one at 100, so the pair comes out in order as
    // 60, 100.
    QTest::newRow("2 px from high") << 198 << QList<int>{60, 100};
    QTest::newRow("3 px from high") << 197 << QList<int>{100, 200};
  }
  void aPressGrabsAMarkerCloserThanThreePixels() {
    QFETCH(int, pressAt);
    QFETCH(QList<int>, after);
    VxHistWidget widget(nullptr);
    widget.resize(255, 120);  // one pixel per level
    setLevels(widget, {100, 0, 0, 0}, {200, 255, 255, 255});
    widget.setHistogramChannel(0);
    mouse(widget, QEvent::MouseButtonPress, pressAt);
    mouse(widget, QEvent::MouseMove, 60);
    QCOMPARE(pair(widget, 0), after);
    mouse(widget, QEvent::MouseButtonRelease, 60);
    mouse(widget, QEvent::MouseMove, 20);
    QCOMPARE(pair(widget, 0), after);  // released: nothing moves
  }

  // When a dragged marker crosses the other, the pair stays ordered and the grab passes to the
  // other end. Low goes from 100 to 130 past high at 120, giving 120, 130. The move to 140 must
  // then change the high; had the grab stayed on the low, the result would be 130, 140.
  void draggingPastTheOtherMarkerSwapsThem() {
    VxHistWidget widget(nullptr);
    widget.resize(255, 120);
    setLevels(widget, {100, 0, 0, 0}, {120, 255, 255, 255});
    widget.setHistogramChannel(0);
    QSignalSpy spy(&widget, &VxHistWidget::levelChanged);
    mouse(widget, QEvent::MouseButtonPress, 100);
    mouse(widget, QEvent::MouseMove, 130);
    QCOMPARE(pair(widget, 0), (QList<int>{120, 130}));
    QVERIFY(spy.size() >= 1);
    mouse(widget, QEvent::MouseMove, 140);
    QCOMPARE(pair(widget, 0), (QList<int>{120, 140}));  // now the high marker moves
    // The level stays at 140 and is not clamped to the right edge.
    mouse(widget, QEvent::MouseMove, 300);               // outside: ignored
    QCOMPARE(pair(widget, 0), (QList<int>{120, 140}));
    // A right press grabs nothing.
    mouse(widget, QEvent::MouseButtonRelease, 140);
    // The press is exactly on the low marker at 120, so only the button can keep it from being
    // grabbed.
    mouse(widget, QEvent::MouseButtonPress, 120, Qt::RightButton);
    mouse(widget, QEvent::MouseMove, 50);
    QCOMPARE(pair(widget, 0), (QList<int>{120, 140}));
  }

  void eachChannelMovesItsPairs_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QList<int>>("moved");  // the pairs whose low became 50
    QTest::newRow("red") << 0 << QList<int>{0};
    QTest::newRow("green") << 1 << QList<int>{1};
    QTest::newRow("blue") << 2 << QList<int>{2};
    QTest::newRow("all colours") << 3 << QList<int>{0, 1, 2};
    QTest::newRow("grey") << 4 << QList<int>{3};
    QTest::newRow("beyond grey") << 5 << QList<int>{};
  }
  void eachChannelMovesItsPairs() {
    QFETCH(int, channel);
    QFETCH(QList<int>, moved);
    VxHistWidget widget(nullptr);
    widget.resize(255, 120);
    setLevels(widget, {10, 10, 10, 10}, {200, 200, 200, 200});
    widget.setHistogramChannel(static_cast<unsigned char>(channel));
    // Connected after the channel is set, because choosing channel 3 emits once by itself; the
    // recorder must count the drag alone.
    LevelRecorder levels(widget);
    mouse(widget, QEvent::MouseButtonPress, 10);
    mouse(widget, QEvent::MouseMove, 50);
    for (int p = 0; p < 4; ++p)
      QCOMPARE(pair(widget, p), (QList<int>{moved.contains(p) ? 50 : 10, 200}));
    // One move makes one emission even when channel 3 shifts three pairs, and that emission
    // carries all four pairs, moved or not.
    QCOMPARE(levels.lows.size(), moved.isEmpty() ? 0 : 1);
    if (!moved.isEmpty()) {
      QList<int> lows{10, 10, 10, 10};
      for (int p : moved) lows[p] = 50;
      QCOMPARE(levels.lows.value(0), lows);
      QCOMPARE(levels.highs.value(0), (QList<int>{200, 200, 200, 200}));
    }
  }

  // The low marker is at level 0 and the press at x = 0, so the position alone would suggest a
  // hit. Without a width, pixels cannot be converted to levels, and the widget must leave the pair
  // as it is.
  void aWidgetWithoutWidthIgnoresTheMouse() {
    VxHistWidget widget(nullptr);
    widget.resize(0, 120);
    setLevels(widget, {0, 0, 0, 0}, {255, 255, 255, 255});
    QSignalSpy spy(&widget, &VxHistWidget::levelChanged);
    mouse(widget, QEvent::MouseButtonPress, 0);
    mouse(widget, QEvent::MouseMove, 0);
    QCOMPARE(spy.size(), 0);
    QCOMPARE(pair(widget, 0), (QList<int>{0, 255}));
  }

  void thePictureShowsAxisCurvesAndMarkers() {
    VxHistWidget widget(nullptr);
    widget.resize(255, 120);
    setLevels(widget, {50, 50, 50, 50}, {200, 200, 200, 200});
    widget.setHistogramChannel(0);
    Tables tables = zeroTables();
    for (int i = 0; i < 256; ++i) tables[0][i] = i >= 100 && i <= 150 ? 1.0f : 0.0f;
    setTables(widget, tables);
    const QImage image = widget.grab().toImage();
    QVERIFY(nelva::test::saveTestShot(widget, "histogram-widget"));
    const int fh = widget.fontMetrics().height();
    const int axis = widget.height() - fh;
    // The axis: a dark row at H - fh where no tick, curve or marker is.
    int darkest = 255;
    // The line may fall on either of two neighbouring pixel rows, so the darker one counts. Column
    // 20 is left of the low marker at 50 and of the curve from 100.
    for (int y = axis - 1; y <= axis; ++y) darkest = std::min(darkest, qGray(image.pixel(20, y)));
    QVERIFY2(darkest < 128, qPrintable(QString::number(darkest)));
    QCOMPARE(image.pixel(20, axis - 20), qRgb(255, 255, 255));
    // The red table fills 100 .. 150 to the top, lightly.
    const QRgb curve = image.pixel(125, axis / 2);
    QVERIFY(qRed(curve) == 255 && qGreen(curve) < 200 && qGreen(curve) > 100);
    // The low marker in magenta, the high one in cyan, over the whole height.
    for (int y : {2, axis / 2, axis + fh / 4}) {
      const QRgb low = image.pixel(50, y), high = image.pixel(200, y);
      QVERIFY2(qRed(low) > 200 && qGreen(low) < 60 && qBlue(low) > 200, qPrintable(QString::number(y)));
      QVERIFY2(qRed(high) < 60 && qGreen(high) > 200 && qBlue(high) > 200, qPrintable(QString::number(y)));
    }
    // Beyond grey: the axis alone.
    widget.setHistogramChannel(5);
    const QImage bare = widget.grab().toImage();
    // The same points held the low marker and the red curve before, so white shows that both are
    // gone.
    QCOMPARE(bare.pixel(50, 2), qRgb(255, 255, 255));
    QCOMPARE(bare.pixel(125, axis / 2), qRgb(255, 255, 255));
  }

  void thePanelBuildsItsChoiceAndForwards() {
    // Declared before the panel, so the panel is destroyed first and leaves its parent; the other
    // way round the parent would delete a panel that lives on the stack.
    QWidget dock;
    VxHistPanel panel(&dock);
    QComboBox* box = panel.findChild<QComboBox*>();
    QVERIFY(box);
    QCOMPARE(box->count(), 4);
    QCOMPARE(box->currentIndex(), 3);
    QCOMPARE(box->itemText(3), MapLoader::text("ids_rgb"));
    QCOMPARE(int(panel.histWidget()->channel()), 3);
    QCOMPARE(panel.histWidget()->height(), 120);
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/histogram.png"));

    QSignalSpy index(&panel, &VxHistPanel::currentIndexChanged);
    QSignalSpy levels(&panel, &VxHistPanel::levelChanged);
    // Rebuilding the choice is visible in the signals: -1 as the box empties, then 0 as the first
    // item goes in. In this mode entry 0 stands for channel 4, so index and channel differ.
    panel.setHistMode(1);
    QCOMPARE(index.size(), 2);
    QCOMPARE(index.at(0).at(0).toInt(), -1);
    QCOMPARE(index.at(1).at(0).toInt(), 0);
    QCOMPARE(box->count(), 1);
    QCOMPARE(box->itemText(0), MapLoader::text("ids_gray"));
    QCOMPARE(int(panel.histWidget()->channel()), 4);
    QCOMPARE(levels.size(), 0);
    panel.setHistMode(0);
    // Three more signals: -1 on emptying, 0 for the first item, and 3 as all colours is selected
    // again.
    QCOMPARE(index.size(), 5);
    QCOMPARE(index.at(2).at(0).toInt(), -1);
    QCOMPARE(index.at(3).at(0).toInt(), 0);
    QCOMPARE(index.at(4).at(0).toInt(), 3);
    QCOMPARE(box->count(), 4);
    QCOMPARE(int(panel.histWidget()->channel()), 3);
    QCOMPARE(levels.size(), 1);  // channel 3 unifies and reports
    // A mode the panel has no entries for leaves the box empty and the widget on its last channel.
    panel.setHistMode(7);
    QCOMPARE(box->count(), 0);
    QCOMPARE(int(panel.histWidget()->channel()), 3);

    QSignalSpy status(&panel, &VxHistPanel::histPanelHideStatusChanged);
    panel.changePanelStatus();
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 9);
  }

  void thePanelShowsItsTextsWholeAtTheDockWidth() {
    QWidget dock;
    VxHistPanel panel(&dock);
    panel.setFixedWidth(320);
    QStringList cut = nelva::test::cutTexts(panel);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    // The two modes offer different items, so the fit is checked again after the switch.
    panel.setHistMode(1);
    cut = nelva::test::cutTexts(panel);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
  }

  void theFeedReachesTheVisiblePanelInChannelOrder() {
    VxCtrlPanel dock(nullptr);
    dock.resize(340, 760);
    dock.show();
    dock.histPanel->show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    QVERIFY(dock.histPanel->isVisible());
    // The library's order: luma, red, green, blue; each with its own peak.
    Tables input = zeroTables();
    // Each table peaks at its own bin, 10, 20, 30 and 40 in the library's order, so a swapped
    // table would show at the wrong bin.
    for (int t = 0; t < 4; ++t) input[t][10 * (t + 1)] = 1.0f;
    input[1][11] = 0.5f;  // red, at half the colours' peak
    std::thread library([&] {
      VxCtrlPanel::histogramCallback(input[0].data(), input[1].data(), input[2].data(),
                                     input[3].data(), &dock);
    });
    library.join();
    VxHistWidget* widget = dock.histPanel->histWidget();
    // The callback ran on another thread, so the tables may reach the widget only once this
    // thread's event loop turns; the macro keeps it turning until they do.
    QTRY_COMPARE(widget->histogram()[0][20], 1.0f);  // red
    QCOMPARE(widget->histogram()[0][11], 0.5f);
    QCOMPARE(widget->histogram()[1][30], 1.0f);  // green
    QCOMPARE(widget->histogram()[2][40], 1.0f);  // blue
    QCOMPARE(widget->histogram()[3][10], 1.0f);  // grey
    QCOMPARE(widget->histogram()[0][40], 0.0f);

    // Hidden, the panel keeps what it showed.
    dock.histPanel->hide();
    Tables other = zeroTables();
    for (auto& table : other) table[200] = 1.0f;
    std::thread later([&] {
      VxCtrlPanel::histogramCallback(other[0].data(), other[1].data(), other[2].data(),
                                     other[3].data(), &dock);
    });
    later.join();
    // There is no change to wait for here, so the test gives a late delivery a fixed time to
    // arrive before checking that bin 200 stayed empty.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    QCOMPARE(widget->histogram()[0][200], 0.0f);
    QCOMPARE(widget->histogram()[0][20], 1.0f);
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxHistWidget)
#include "test_vxhistwidget.moc"
