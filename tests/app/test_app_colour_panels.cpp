// The white-balance, colour, chroma and histogram panels end to end: the
// window built as exe_main builds it, the built libraries on the emulated
// bus with a QM01 at 10 frames a second, its preview resolution 2 and its
// white-balance region stored on the grey ramp.  The panels' own controls
// drive the camera through the dock's wiring; the library read back on the
// camera's handle, the frames and the histogram show that each setting
// arrived, and the camera's answers bring the panels back in step.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set it leaves there the panels (wb-temp.png,
// wb-auto.png, wb-rgb.png, wb-rgb-modes.png, wb-roi.png, colour.png,
// chroma.png, chroma-negative.png, histogram.png), the shown frames at full
// size (live-temp3000.png, live-awb.png, live-sat0.png, live-hue180.png),
// the settings file NELVA.conf and colour.txt (one line per check).
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "camera/vxauxrect.h"
#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "check_log.h"
#include "emulated_window.h"
#include "panels/vxcolorpanel.h"
#include "panels/vxhistwidget.h"
#include "panels/vxwbpanel.h"
#include "text_fit.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

using namespace nelva::test;

namespace {

using Means = std::array<double, 3>;

// Mean red, green and blue of a frame of 24-bit pixels in rows padded to 4
// bytes, over the columns [x0, x1) of the rows [y0, y1).
Means channelMeans(const uint8_t* frame, int width, int x0, int x1, int y0, int y1) {
  // Each row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and a
  // stride of 16, while 2016 gives 6048 and needs no padding.
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  Means sum{0, 0, 0};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += frame[size_t(y) * stride + size_t(x) * 3 + c];
  // The bounds are half-open, so the differences are the exact column and row counts. The region
  // must hold at least one pixel, or the means become 0/0.
  const double n = double(y1 - y0) * (x1 - x0);
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// The largest difference between a pixel's red and green or green and
// blue, over the whole frame.
int largestChannelGap(const uint8_t* frame, int width, int height) {
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  int gap = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = frame + size_t(y) * stride + size_t(x) * 3;
      // Red and blue are not compared directly, so a result of 2 still allows them to lie up to 4
      // levels apart.
      gap = std::max({gap, std::abs(p[0] - p[1]), std::abs(p[1] - p[2])});
    }
  return gap;
}

// The highest level holding at least a quarter of the table's largest bin.
int upperPeak(const float* table) {
  // Scanning down from 255 finds the brightest well-filled level, even when a darker level has a
  // taller bin. With a largest bin of 0.4, the first bin from the top that holds 0.1 or more wins,
  // so stray bright pixels do not count.
  float top = 0;
  for (int i = 0; i < 256; ++i) top = std::max(top, table[i]);
  // Without the test for top > 0, an all-zero table would match at 255, since 0 >= 0; with it the
  // result is -1.
  for (int i = 255; i >= 0; --i)
    if (top > 0 && table[i] >= top / 4) return i;
  return -1;
}

// Counts the queued calls posted to an object (the histogram hand-over).
class QueuedCallCounter : public QObject {
 public:
  // The filter sees events as they are delivered to the watched object, so the count grows only
  // while the event loop runs.
  explicit QueuedCallCounter(QObject* watched) { watched->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Qt delivers a queued signal or invocation as a MetaCall event. Every such call to the
    // watched object counts, whatever its purpose; returning false lets it go on to its receiver.
    if (event->type() == QEvent::MetaCall) ++count;
    return false;
  }
};

// Delivers one mouse event synchronously at column x, halfway down the widget. As Qt expects, a
// move names no changed button but holds the left one down, and a release names the left button
// with none held. The event goes straight to the widget, so x may equal its width.
void sendMouse(QWidget* widget, QEvent::Type type, int x) {
  const QPointF at(x, widget->height() / 2);
  QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// A panel alone at the dock's width: its texts cut there, and whether its
// picture was left.
QStringList panelAtDockWidth(VxPanel* panel, const QString& name) {
  // Adding the panel to the layout makes this local holder its parent. The stretch below takes the
  // spare height, so the panel is not pulled taller than it needs.
  QWidget holder;
  holder.setFixedWidth(320);
  auto* column = new QVBoxLayout(&holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panel);
  column->addStretch();
  holder.show();
  QStringList problems;
  if (!QTest::qWaitForWindowExposed(&holder)) problems << name + ": not shown";
  problems << cutTexts(*panel);
  if (!saveTestShot(*panel, name)) problems << name + ": no picture";
  // The caller owns the panel. It has to leave the holder before the holder is destroyed, or it
  // would be deleted here and again by its owner.
  panel->setParent(nullptr);
  return problems;
}

}  // namespace

// The second test is one long sequence on a single camera, so settings carry over from section to
// section. Each section puts back what would disturb the next, and a new check has to do the same.
// A failed QVERIFY returns from the test at once.
class TestAppColourPanels : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The tests call the camera library through g_lib and compare labels with loaded texts, so
    // both steps come before them. If this fails, Qt Test skips the test functions.
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
  }

  void thePanelsAloneAtTheDockWidth() {
    // The dock is declared before the panels and so destroyed after them. If a check returns
    // early, the panels still parented to it are deleted by their own pointers first and leave its
    // child list.
    QWidget dock;
    std::unique_ptr<VxPanel> panels[] = {
        std::make_unique<VxAWBPanel>(&dock), std::make_unique<VxRGBWBPanel>(&dock, false),
        std::make_unique<VxRGBWBPanel>(&dock, true), std::make_unique<VxROIWBPanel>(&dock),
        std::make_unique<VxChromaPanel>(&dock, true)};
    // Names, panels and the loop bound of 5 go together by index; indices 2 and 3 are also used
    // for the casts below, so a panel inserted earlier shifts them all.
    const char* names[] = {"wb-auto", "wb-rgb", "wb-rgb-modes", "wb-roi", "chroma-negative"};
    static_cast<VxRGBWBPanel*>(panels[2].get())->setWBMode(0);
    static_cast<VxROIWBPanel*>(panels[3].get())->setAutoWB(2);
    for (int i = 0; i < 5; ++i) {
      const QStringList problems = panelAtDockWidth(panels[i].get(), QString::fromLatin1(names[i]));
      QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }
  }

  void theColourPanelsReachTheCamera() {
    CheckLog checks(QStringLiteral("colour.txt"));
    applicationSettings().clear();
    {
      // The inner scope destroys this object, which writes the values out, before the window is
      // built and reads its settings. The rectangle covers the same columns and rows that `ramp`
      // measures below.
      QSettings settings = applicationSettings();
      settings.beginGroup(QStringLiteral("QH01"));
      settings.setValue(QStringLiteral("PreviewResolution"), 2);
      settings.setValue(QStringLiteral("WBRectLeftP"), 200);
      settings.setValue(QStringLiteral("WBRectTopP"), 1000);
      settings.setValue(QStringLiteral("WBRectRightP"), 1800);
      settings.setValue(QStringLiteral("WBRectBottomP"), 1300);
      settings.endGroup();
    }
    // The camera is plugged in before the window is built, because the first entry label is then
    // taken without a wait.
    plugQM01(9);

    auto window = showMainWindow();
    QVERIFY(window);
    VxLabel* label = entryLabel(*window, 0);
    QVERIFY(label);
    QTest::mouseClick(label, Qt::LeftButton);
    VxCtrlPanel* dock = window->ctrlPanel;
    // The camera is read right after the click, so the click has to open it before it returns. The
    // cast gives null for no camera or one of another type.
    auto* camera = qobject_cast<VxUCamera*>(dock->camera);
    QVERIFY(camera);
    HZecam handle = camera->handle;
    // True once n more frames were pulled (a minute at most).
    const auto waitFrames = [camera](int n) {
      // The count starts at the call, so frames pulled earlier do not satisfy it. Four frames take
      // about 0.4 s at 10 a second; qWait keeps the event loop running so that they can arrive.
      const int start = camera->pulledFrames;
      QElapsedTimer clock;
      clock.start();
      while (camera->pulledFrames < start + n && clock.elapsed() < 60000) QTest::qWait(20);
      return camera->pulledFrames >= start + n;
    };
    QVERIFY(waitFrames(2));
    // The size is read once and every later measurement indexes the buffer with it, so the
    // resolution has to stay the same from here on.
    const int w = camera->frameHeader.biWidth, h = camera->frameHeader.biHeight;
    CHECK(w == 2016 && h == 1342, QStringLiteral("frames of %1 x %2").arg(w).arg(h));
    const auto saveFrame = [&](const QString& name) {
      const int stride = (w * 3 + 3) & ~3;
      // This image only wraps the camera's buffer; copy() detaches the pixels before they are
      // written. Without a shots folder the result is true, so the callers' QVERIFY passes.
      const QImage frame(camera->frameBuffer, w, h, stride, QImage::Format_RGB888);
      const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
      return shots.isEmpty() || frame.copy().save(QDir(shots).filePath(name + ".png"));
    };
    // The grey ramp below the bars, inside the white-balance region.
    const auto ramp = [&] { return channelMeans(camera->frameBuffer, w, 200, 1800, 1000, 1300); };
    // The middle of bar `bar` of eight, away from its edges and the drift.
    const auto bar = [&](int bar) {
      // At a width of 2016 a bar is 252 columns wide. Bar 5 spans 1260 to 1512 and is measured
      // from 1340 up to 1432, over rows 100 to 670.
      return channelMeans(camera->frameBuffer, w, bar * w / 8 + 80, (bar + 1) * w / 8 - 80, 100,
                          h / 2);
    };
    const auto tempTint = [&] {
      int32_t temp = 0, tint = 0;
      g_lib->Zecam_get_TempTint(handle, &temp, &tint);
      return QPair<int, int>(temp, tint);
    };
    const auto slider = [](QWidget* panel, const char* key) {
      // The search by object name covers all descendants and gives null when nothing matches.
      return panel->findChild<QSlider*>(QString::fromLatin1(key));
    };
    // A picture of a panel of the dock, expanded, with its texts whole.
    const auto shotExpanded = [&checks](VxPanel* panel, const QString& name) {
      // changePanelStatus toggles, so it may be called only on a collapsed panel. The wait lets
      // the layout settle before the texts are measured.
      if (panel->isCollapse()) panel->changePanelStatus();
      QTest::qWait(200);
      const QStringList cut = cutTexts(*panel);
      checks.note(cut.isEmpty(), name + QStringLiteral(": texts whole at %1 px %2")
                                          .arg(panel->width())
                                          .arg(cut.join(QStringLiteral("; "))));
      // A cut text makes the result false and skips the picture.
      return cut.isEmpty() && saveTestShot(*panel, name);
    };
    const auto button = [](QWidget* panel, const char* key) {
      return panel->findChild<QPushButton*>(QString::fromLatin1(key));
    };

    // --- White balance ---------------------------------------------------------------------
    VxWBPanel* wb = dock->wbPanel;
    CHECK(wb == dock->twbPanel && !wb->isHidden(), "the temperature panel is the QM01's");
    QVERIFY(shotExpanded(wb, QStringLiteral("wb-temp")));
    QSlider* temp = slider(wb, "IDD_CAMERAWB.tem");
    QSlider* tint = slider(wb, "IDD_CAMERAWB.tint");
    QVERIFY(temp && tint);
    // setValue emits the slider's change signal much as a drag would. The library is read on the
    // next line without running the event loop, so the value has to reach it synchronously.
    temp->setValue(3000);
    CHECK(tempTint() == qMakePair(3000, 1000),
          QStringLiteral("temperature 3000 -> Zecam_get_TempTint (%1, %2)")
              .arg(tempTint().first)
              .arg(tempTint().second));
    // The library already reports the new value, but the buffer still holds an older frame; the
    // wait gets frames that show the setting.
    QVERIFY(waitFrames(4));
    Means at3000 = ramp();
    // Correcting for warm light of 3000 K raises blue against red, so the grey ramp turns bluish:
    // with red at 100, blue has to reach 120.
    CHECK(at3000[2] >= 1.2 * at3000[0],
          QStringLiteral("at 3000 K the ramp's blue %1 >= 1.2 x its red %2")
              .arg(at3000[2])
              .arg(at3000[0]));
    QVERIFY(saveFrame(QStringLiteral("live-temp3000")));

    button(wb, "ids_whitebalance")->click();
    QElapsedTimer clock;
    clock.start();
    // The result comes later, through the event loop. Until then slider and library agree on 3000,
    // so without the first condition this would hold before anything was found.
    const auto inStep = [&] {
      return tempTint().first != 3000 && temp->value() == tempTint().first &&
             tint->value() == tempTint().second;
    };
    while (!inStep() && clock.elapsed() < 30000) QTest::qWait(20);
    CHECK(inStep(), QStringLiteral("the white balance found (%1, %2); the sliders show (%3, %4)")
                        .arg(tempTint().first)
                        .arg(tempTint().second)
                        .arg(temp->value())
                        .arg(tint->value()));
    QVERIFY(waitFrames(4));
    const Means balanced = ramp();
    // With red at 120, blue may lie between 114 and 126.
    CHECK(std::abs(balanced[2] - balanced[0]) <= 0.05 * balanced[0],
          QStringLiteral("after the white balance the ramp's blue %1 is within 5 % of its red %2")
              .arg(balanced[2])
              .arg(balanced[0]));
    QVERIFY(saveFrame(QStringLiteral("live-awb")));

    // Moving the tint off 1000 gives the defaults button below something to undo.
    tint->setValue(1500);
    CHECK(tempTint().second == 1500,
          QStringLiteral("tint 1500 -> Zecam_get_TempTint tint %1").arg(tempTint().second));
    button(wb, "ids_defaults")->click();
    CHECK(tempTint() == qMakePair(6503, 1000) && temp->value() == 6503 && tint->value() == 1000,
          QStringLiteral("defaults -> Zecam_get_TempTint (%1, %2), sliders (%3, %4)")
              .arg(tempTint().first)
              .arg(tempTint().second)
              .arg(temp->value())
              .arg(tint->value()));

    // The region rectangle shows while the panel is expanded.
    auto* live = qobject_cast<VxVideoView*>(window->videoView());
    QVERIFY(live);
    VxPresentWidget* paint = live->findChild<VxPresentWidget*>();
    QVERIFY(paint && paint->auxRect(eAuxRectWhiteBalance));
    // The pointer is kept across the collapse and expansion below, so its hidden_ flag is read
    // afresh each time.
    const VxAuxRect* region = paint->auxRect(eAuxRectWhiteBalance);
    // Built from two points, a QRect includes both corners, so right() is 1800 and bottom() 1300,
    // as stored.
    const QRect stored(QPoint(200, 1000), QPoint(1800, 1300));
    // Each edge may be off by one pixel: 199 or 201 passes for 200, 198 does not.
    const auto near = [](const QRect& a, const QRect& b) {
      return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
             std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
    };
    CHECK(!wb->isCollapse() && !region->hidden_ && near(region->rect_, stored),
          QStringLiteral("expanded: the white-balance region (%1, %2)-(%3, %4) is shown")
              .arg(region->rect_.left())
              .arg(region->rect_.top())
              .arg(region->rect_.right())
              .arg(region->rect_.bottom()));
    wb->changePanelStatus();
    CHECK(wb->isCollapse() && region->hidden_, "collapsed: the white-balance region is hidden");
    wb->changePanelStatus();
    CHECK(!region->hidden_, "expanded again: shown again");

    // --- Colour ----------------------------------------------------------------------------
    VxColorPanel* colour = dock->colorPanel;
    struct Control {
      const char* key;
      HRESULT (*get)(HZecam, int32_t*);
      int value;
    };
    // The order matters: the checks below take hue as table[0] and saturation as table[1].
    const Control table[] = {{"ids_hue", g_lib->Zecam_get_Hue, 30},
                             {"ids_sat", g_lib->Zecam_get_Saturation, 200},
                             {"ids_bri", g_lib->Zecam_get_Brightness, 20},
                             {"ids_con", g_lib->Zecam_get_Contrast, 50},
                             {"ids_gamma", g_lib->Zecam_get_Gamma, 150}};
    const auto read = [&](const Control& c) {
      // The start value matches none of the values set, so a getter that writes nothing fails the
      // check.
      int32_t value = -9999;
      c.get(handle, &value);
      return int(value);
    };
    for (const Control& c : table) {
      slider(colour, c.key)->setValue(c.value);
      CHECK(read(c) == c.value,
            QStringLiteral("%1 %2 -> the library's %3").arg(c.key).arg(c.value).arg(read(c)));
    }
    QVERIFY(shotExpanded(colour, QStringLiteral("colour")));
    const auto toDefaults = [&] {
      // This shows only that sliders and library agree after the click, not that anything changed.
      // The check after the first use therefore also requires the saturation to have left 200.
      button(colour, "ids_defaults")->click();
      bool follow = true;
      for (const Control& c : table) follow = follow && slider(colour, c.key)->value() == read(c);
      return follow;
    };
    const bool followed = toDefaults();
    CHECK(followed && read(table[1]) != 200,
          QStringLiteral("colour defaults -> the library's (%1, %2, %3, %4, %5), sliders follow")
              .arg(read(table[0]))
              .arg(read(table[1]))
              .arg(read(table[2]))
              .arg(read(table[3]))
              .arg(read(table[4])));
    slider(colour, "ids_sat")->setValue(0);
    QVERIFY(waitFrames(4));
    const int gap = largestChannelGap(camera->frameBuffer, w, h);
    CHECK(gap <= 2, QStringLiteral("saturation 0: red, green and blue within %1").arg(gap));
    QVERIFY(saveFrame(QStringLiteral("live-sat0")));
    // The saturation has to come back first: in a grey frame, turning the hue would change
    // nothing.
    QVERIFY(toDefaults());
    slider(colour, "ids_hue")->setValue(180);
    QVERIFY(waitFrames(4));
    // Half a turn of hue makes red into cyan. With red at 20, green and blue each have to read at
    // least 80.
    const Means red = bar(5);
    CHECK(red[1] >= red[0] + 60 && red[2] >= red[0] + 60,
          QStringLiteral("hue 180: the red bar reads (%1, %2, %3)").arg(red[0]).arg(red[1]).arg(red[2]));
    QVERIFY(saveFrame(QStringLiteral("live-hue180")));
    QVERIFY(toDefaults());

    // --- Colour or grey ------------------------------------------------------------------------
    VxChromaPanel* chroma = dock->chromaPanel;
    QVERIFY(shotExpanded(chroma, QStringLiteral("chroma")));
    QComboBox* channels = dock->histPanel->findChild<QComboBox*>();
    // The histogram's channel list is looked at as well, since switching to grey has to reduce it
    // to the single grey entry.
    chroma->findChild<QRadioButton*>(QStringLiteral("mode1"))->click();
    int32_t chrome = -1;
    g_lib->Zecam_get_Chrome(handle, &chrome);
    QVERIFY(waitFrames(4));
    const int greyGap = largestChannelGap(camera->frameBuffer, w, h);
    CHECK(chrome == 1 && greyGap <= 2 && channels->count() == 1 &&
              channels->itemText(0) == MapLoader::text("ids_gray"),
          QStringLiteral("grey -> Zecam_get_Chrome %1, channel gap %2, histogram choice %3")
              .arg(chrome)
              .arg(greyGap)
              .arg(channels->count()));
    chroma->findChild<QRadioButton*>(QStringLiteral("mode0"))->click();
    // `chrome` still holds 1 from the previous read, so a 0 here comes from the library.
    g_lib->Zecam_get_Chrome(handle, &chrome);
    CHECK(chrome == 0 && channels->count() == 4 &&
              channels->currentText() == MapLoader::text("ids_rgb"),
          QStringLiteral("colour -> Zecam_get_Chrome %1, the three together chosen").arg(chrome));

    // --- Histogram -----------------------------------------------------------------------------
    VxHistPanel* histogram = dock->histPanel;
    VxHistWidget* curves = histogram->histWidget();
    if (histogram->isCollapse()) histogram->changePanelStatus();
    // 3000 K pulls the white bar's red and blue apart, so swapped tables would show up in the peak
    // check; in a neutral balance both would peak at about the same level.
    temp->setValue(3000);
    QueuedCallCounter handed(dock);
    QTest::qWait(500);
    // Calls posted while the panel opened and the temperature changed are let through first, then
    // dropped from the count.
    handed.count = 0;
    // The rate is the Release run's to judge; here the tables must flow.
    QElapsedTimer rate;
    rate.start();
    while (handed.count < 10 && rate.elapsed() < 30000) QTest::qWait(20);
    CHECK(handed.count >= 10, QStringLiteral("%1 tables in %2 ms while the panel is open")
                                  .arg(handed.count)
                                  .arg(rate.elapsed()));
    QVERIFY(waitFrames(2));
    const Means white = bar(0);
    // Table 0 is red and table 2 blue. The white bar is the brightest part of the picture, so its
    // mean should lie within 4 levels of each upper peak.
    const int redPeak = upperPeak(curves->histogram()[0]);
    const int bluePeak = upperPeak(curves->histogram()[2]);
    CHECK(std::abs(redPeak - white[0]) <= 4 && std::abs(bluePeak - white[2]) <= 4,
          QStringLiteral("at 3000 K the red and blue tables peak at %1 and %2, the white bar "
                         "reads red %3, blue %4")
              .arg(redPeak)
              .arg(bluePeak)
              .arg(white[0])
              .arg(white[2]));
    // The neutral balance returns before the green mean is taken, so that the later rise comes
    // from the level change alone.
    button(wb, "ids_defaults")->click();

    CHECK(curves->channel() == 3, "the three colours together");
    QVERIFY(waitFrames(2));
    const double meanBefore = channelMeans(camera->frameBuffer, w, 0, w, 0, h)[1];
    const int W = curves->width();
    // Finds a column that maps to level 128 by x * 255 / W. For W = 300, 150.6 rounds up to 151,
    // and 151 * 255 / 300 gives 128 in whole numbers. The loop steps back only if rounding up
    // overshoots, which takes a widget narrower than 255.
    int to = int(std::ceil(128.0 * W / 255.0));
    while (to * 255 / W > 128) --to;
    // The white marker starts at 255, the right edge, so the drag has to begin there to take hold
    // of it.
    sendMouse(curves, QEvent::MouseButtonPress, W);
    sendMouse(curves, QEvent::MouseMove, to);
    sendMouse(curves, QEvent::MouseButtonRelease, to);
    uint16_t low[4] = {}, high[4] = {};
    g_lib->Zecam_get_LevelRange(handle, low, high);
    // With the three colours chosen together, the drag moves entries 0 to 2; the fourth has to
    // stay at 255.
    CHECK(high[0] == 128 && high[1] == 128 && high[2] == 128 && high[3] == 255,
          QStringLiteral("white marker at 128 -> Zecam_get_LevelRange highs {%1, %2, %3, %4}")
              .arg(high[0])
              .arg(high[1])
              .arg(high[2])
              .arg(high[3]));
    QVERIFY(waitFrames(4));
    const double meanAfter = channelMeans(camera->frameBuffer, w, 0, w, 0, h)[1];
    CHECK(meanAfter > meanBefore,
          QStringLiteral("the frame's mean rises from %1 to %2").arg(meanBefore).arg(meanAfter));

    button(histogram, "ids_auto")->click();
    g_lib->Zecam_get_LevelRange(handle, low, high);
    bool markers = true;
    // The widget is compared with what the library reports for all four entries, so the check
    // needs no fixed levels for the scene.
    for (int p = 0; p < 4; ++p)
      markers = markers && curves->lowLevel(p) == low[p] && curves->highLevel(p) == high[p];
    CHECK(markers, QStringLiteral("automatic levels: markers at the library's (%1, %2) ... (%3, %4)")
                       .arg(low[0])
                       .arg(high[0])
                       .arg(low[3])
                       .arg(high[3]));
    QTest::qWait(300);
    QVERIFY(shotExpanded(histogram, QStringLiteral("histogram")));
    button(histogram, "ids_defaults")->click();
    g_lib->Zecam_get_LevelRange(handle, low, high);
    CHECK(curves->lowLevel(0) == 0 && curves->highLevel(0) == 255 && low[0] == 0 &&
              high[0] == 255 && high[3] == 255,
          "histogram defaults: 0 and 255 in the widget and the library");

    histogram->changePanelStatus();
    int32_t option = -1;
    g_lib->Zecam_get_Option(handle, 5, &option);
    // Tables already queued when the panel collapsed are delivered during this wait. The full
    // second after the reset spans about ten frames, and the dock may get no queued call at all in
    // it.
    QTest::qWait(300);
    handed.count = 0;
    QTest::qWait(1000);
    CHECK(histogram->isCollapse() && option == 0 && handed.count == 0,
          QStringLiteral("collapsed -> Zecam_get_Option(5) %1, %2 tables in 1 s")
              .arg(option)
              .arg(handed.count));

    // --- Close: the settings hold the values ----------------------------------------------------
    QVERIFY(window->close());
    const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (!shots.isEmpty()) {
      QSettings settings = applicationSettings();
      // QFile::copy does not overwrite, so a file left by an earlier run has to go first.
      QFile::remove(QDir(shots).filePath(QStringLiteral("NELVA.conf")));
      QVERIFY(QFile::copy(settings.fileName(), QDir(shots).filePath(QStringLiteral("NELVA.conf"))));
    }
    qApp->removeEventFilter(window.get());
    // This destroys the window, so the dock, camera and panel pointers above are not to be used
    // afterwards. The devices are removed only once the window is gone.
    window.reset();
    sim::RemoveAllDevices();
  }

 private:
  // As a member, this outlives the window that each test builds and destroys.
  EmulatedLibraries libraries_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppColourPanels)
#include "test_app_colour_panels.moc"
