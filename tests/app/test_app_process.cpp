// Live stitching and extended depth of field end to end: the window built
// as exe_main builds it, the built libraries and the real engines on the
// emulated bus with a QM01 at 4 frames a second showing preview
// resolution 2 (2016 x 1342).
//
// Slide: the camera pans over a stained specimen along a known path.
// Ctrl+T starts a stitch; its reports follow the path, the view changes as
// the mosaic grows, and Ctrl+T again ends it at once: the tab says that
// the panorama is being finished, and then shows a panorama of the whole
// scan in which every textured 128-pixel tile shows the specimen where one
// common offset puts it.  Closing the tab or the window while the panorama
// is finished gives it up safely.
// Focus: the focal plane sweeps through a specimen of varying height.
// Ctrl+F fuses two sweeps; the result keeps the fine detail of the
// all-in-focus reference far better than any frame the camera delivered.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set it leaves stitch-1.png, stitch-2.png,
// stitch-finishing.png, panorama.png, edf-live.png, edf-result.png and
// edf-frames/ (one sweep as delivered) there.
#include <QElapsedTimer>
#include <QStyle>
#include <QTabBar>
#include <algorithm>
#include <cmath>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "livestitch/stitchending.h"
#include "livestitch/vxprocessor.h"
#include "modal_answers.h"
#include "shell/vxtabwidget.h"
#include "shell/vxutils.h"
#include "views/vxedfview.h"
#include "views/vxstitchview.h"

using namespace nelva::test;

namespace {

constexpr int kFramesPerSecond = 4;
constexpr int kPreviewWidth = 2016;
constexpr int kPreviewHeight = 1342;
// Tiles compared with the specimen, and what makes a tile textured: its
// grey levels spread by more than this.
constexpr int kTile = 128;
constexpr double kTextureSpread = 8;
// A tile has detail when its fine detail spreads by more than this.
constexpr double kDetailSpread = 2;

// A QM01 at 4 frames a second looking at `scene`.
sim::DeviceId plugScene(const char* scene) {
  sim::DeviceConfig config;
  config.model = "QM01";
  config.bus = 3;
  config.address = 9;
  config.fps = kFramesPerSecond;
  config.scene = scene;
  return sim::AddDevice(config);
}

// Grey levels (CV_32F) of 24-bit pixels.
cv::Mat greyOf(const uint8_t* rgb, int width, int height, size_t stride) {
  const cv::Mat wrapped(height, width, CV_8UC3, const_cast<uint8_t*>(rgb), stride);
  cv::Mat grey;
  cv::cvtColor(wrapped, grey, cv::COLOR_RGB2GRAY);
  grey.convertTo(grey, CV_32F);
  return grey;
}

cv::Mat greyOf(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  return greyOf(rgb.constBits(), rgb.width(), rgb.height(), size_t(rgb.bytesPerLine()));
}

double spread(const cv::Mat& grey) {
  cv::Scalar mean, deviation;
  cv::meanStdDev(grey, mean, deviation);
  return deviation[0];
}

// Normalised correlation of two pictures of one size.
double correlation(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat score;
  cv::matchTemplate(a, b, score, cv::TM_CCOEFF_NORMED);
  return score.at<float>(0, 0);
}

// Whether a pixel of the panorama shows the canvas's bare background
// (white with 204-grey squares) rather than the specimen.
bool bareCanvas(const uchar* p) {
  return p[0] == p[1] && p[1] == p[2] && (p[0] == 255 || p[0] == 204);
}

bool showsBareCanvas(const QImage& panorama, const cv::Rect& tile) {
  int bare = 0;
  for (int y = tile.y; y < tile.y + tile.height; ++y) {
    const uchar* row = panorama.constScanLine(y);
    for (int x = tile.x; x < tile.x + tile.width; ++x) bare += bareCanvas(row + 3 * x);
  }
  return bare > tile.area() / 100;
}

// The box of the panorama's painted pixels.
QRect paintedBox(const QImage& panorama) {
  QRect box;
  for (int y = 0; y < panorama.height(); ++y) {
    const uchar* row = panorama.constScanLine(y);
    for (int x = 0; x < panorama.width(); ++x)
      if (!bareCanvas(row + 3 * x)) box |= QRect(x, y, 1, 1);
  }
  return box;
}

// Where the panorama's tiles lie on the specimen.
struct TilePlacement {
  cv::Point offset;     // specimen position of the panorama's (0, 0)
  int tiles = 0;        // textured tiles of specimen compared
  int placed = 0;       // of those, found at the offset within 3 pixels
  double worstNcc = 1;  // the lowest peak correlation of a tile
  int worstShift = 0;   // the farthest a tile was found from the offset
};

// Finds the most textured tile anywhere on the specimen, which gives the
// offset, then every other tile within 24 pixels of where the offset puts
// it: a tile counts as placed when its peak lies within 3 pixels of that
// place and correlates by at least 0.8.
TilePlacement placeTiles(const QImage& panorama, const cv::Mat& specimen) {
  const cv::Mat grey = greyOf(panorama);
  std::vector<cv::Rect> tiles;
  for (int y = 0; y + kTile <= grey.rows; y += kTile)
    for (int x = 0; x + kTile <= grey.cols; x += kTile) {
      const cv::Rect tile(x, y, kTile, kTile);
      if (!showsBareCanvas(panorama, tile) && spread(grey(tile)) > kTextureSpread)
        tiles.push_back(tile);
    }
  TilePlacement placement;
  if (tiles.empty()) return placement;
  const cv::Rect anchor = *std::max_element(tiles.begin(), tiles.end(), [&](auto& a, auto& b) {
    return spread(grey(a)) < spread(grey(b));
  });
  cv::Mat score;
  cv::matchTemplate(specimen, grey(anchor), score, cv::TM_CCOEFF_NORMED);
  cv::Point peak;
  cv::minMaxLoc(score, nullptr, nullptr, nullptr, &peak);
  placement.offset = peak - anchor.tl();

  constexpr int kSearch = 24;
  const cv::Rect onSpecimen(cv::Point(), specimen.size());
  for (const cv::Rect& tile : tiles) {
    const cv::Point home = tile.tl() + placement.offset;
    ++placement.tiles;
    // A tile whose place is off the specimen shows something else.
    if ((cv::Rect(home, tile.size()) & onSpecimen) != cv::Rect(home, tile.size())) {
      placement.worstShift = std::max(placement.worstShift, kSearch);
      continue;
    }
    const cv::Rect window = cv::Rect(home - cv::Point(kSearch, kSearch),
                                     cv::Size(kTile + 2 * kSearch, kTile + 2 * kSearch)) &
                            onSpecimen;
    double best = 0;
    cv::matchTemplate(specimen(window), grey(tile), score, cv::TM_CCOEFF_NORMED);
    cv::minMaxLoc(score, nullptr, &best, nullptr, &peak);
    const cv::Point found = window.tl() + peak;
    const int shift = std::max(std::abs(found.x - home.x), std::abs(found.y - home.y));
    placement.worstShift = std::max(placement.worstShift, shift);
    placement.worstNcc = std::min(placement.worstNcc, best);
    placement.placed += shift <= 3 && best >= 0.8;
  }
  return placement;
}

// The fine detail of a picture: the grey levels less their Gaussian blur
// of sigma 3.  Defocus takes it away while the coarse shading stays, which
// correlates with the reference almost as well in any frame of a sweep.
cv::Mat detailOf(const cv::Mat& grey) {
  cv::Mat smooth;
  cv::GaussianBlur(grey, smooth, cv::Size(), 3);
  return grey - smooth;
}

// How well a picture keeps the reference's detail: the mean correlation of
// their details over the tiles where the reference has some.
double detailCorrelation(const cv::Mat& grey, const cv::Mat& referenceDetail) {
  const cv::Mat detail = detailOf(grey);
  double sum = 0;
  int tiles = 0;
  for (int y = 0; y + kTile <= detail.rows; y += kTile)
    for (int x = 0; x + kTile <= detail.cols; x += kTile) {
      const cv::Rect tile(x, y, kTile, kTile);
      if (spread(referenceDetail(tile)) <= kDetailSpread) continue;
      sum += correlation(detail(tile), referenceDetail(tile));
      ++tiles;
    }
  return tiles ? sum / tiles : 0;
}

// A stitching report as the camera emits it.
struct Report {
  int canvasW, canvasH, frameW, frameH, x, y, quality;
};

// The distance from `at` (specimen pixels) to the nearest window origin of
// the slide's path.
double distanceToPath(cv::Point at, int width, int height) {
  const uint32_t step = sim::SlideStep(uint32_t(width), std::nullopt);
  double nearest = 1e9;
  // The path out and back: twice the number of steps covers it.
  const uint64_t period = 2 * (3 * uint64_t(width) + 2 * uint64_t(height / 2) + step) / step + 2;
  for (uint64_t f = 0; f < period; ++f) {
    const auto [x, y] = sim::SlideOrigin(f, uint32_t(width), uint32_t(height), step);
    nearest = std::min(nearest, std::hypot(double(at.x) - x, double(at.y) - y));
  }
  return nearest;
}

// The question whether to save an unsaved result before closing is
// answered "No" (or "No to all" where it is offered).
void answerNoToSaving(ModalAnswers& answers) {
  answers.act([](QDialog& dialog) {
    auto* box = qobject_cast<VxMessageBox*>(&dialog);
    auto* no = box ? box->button(0x04) : nullptr;  // no to all
    if (box && !no) no = box->button(0x01);
    if (no) no->click();
  });
}

bool saveShot(const QImage& image, const QString& name) {
  const QString folder = qEnvironmentVariable("NELVA_TEST_SHOTS");
  if (folder.isEmpty()) return true;
  const QString path = QDir(folder).filePath(name);
  return QDir().mkpath(QFileInfo(path).path()) && image.save(path);
}

}  // namespace

class TestAppProcess : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
  }

  void cleanup() {
    // Closing the window asks whether to keep the unsaved result: no.
    ModalAnswers answers;
    answerNoToSaving(answers);
    if (window_) {
      if (window_->isVisible()) {
        window_->ctrlPanel->closeDevice();
        window_->close();
      }
      qApp->removeEventFilter(window_.get());
      window_.reset();
    }
    sim::RemoveAllDevices();
  }

  void aSlideScanGrowsAPanoramaOfTheSpecimen() {
    VxUCamera* camera = openScene("slide");
    QVERIFY(camera);
    const int w = kPreviewWidth, h = kPreviewHeight;

    std::vector<Report> reports;
    QObject scope;  // the connections end with the case
    connect(camera, &VxCamera::showStitchImage, &scope,
            [&](void*, int outW, int outH, int curW, int curH, int x, int y, int quality, float,
                int, int, int run) {
              if (run == camera->currentRun())
                reports.push_back({outW, outH, curW, curH, x, y, quality});
            });
    QTest::keyClick(window_.get(), Qt::Key_T, Qt::ControlModifier);
    auto* view = qobject_cast<VxStitchView*>(window_->currentView());
    QVERIFY(view);
    QVERIFY(camera->isProcessing());
    // Every frame registration takes is reported: counted from the start,
    // before the first frame can reach the engine.
    auto chosen = std::make_shared<std::atomic<size_t>>(0);
    camera->vxProcessor->setProcessHookForTesting([chosen](const cv::Mat&) { ++*chosen; });

    // The canvas blends a frame each half frame of movement: the scan goes
    // on until it has come back more than half a frame along its second
    // row, so that the panorama holds the first row and the start of the
    // second.
    const auto extent = [&] {
      int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
      for (const Report& r : reports) {
        left = std::min(left, r.x);
        top = std::min(top, r.y);
        right = std::max(right, r.x + r.frameW);
        bottom = std::max(bottom, r.y + r.frameH);
      }
      return reports.empty() ? QRect() : QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    };
    QTRY_VERIFY_WITH_TIMEOUT(reports.size() >= 4, 60000);
    QTest::qWait(500);
    const QImage first = view->grab().toImage();
    QVERIFY(saveTestShot(*window_, QStringLiteral("stitch-1")));
    const auto backAlongSecondRow = [&] {
      const QRect scanned = extent();
      return std::any_of(reports.begin(), reports.end(), [&](const Report& r) {
        return r.y >= scanned.top() + 0.45 * h && r.x + w - 1 <= scanned.right() - 0.55 * w;
      });
    };
    QTRY_VERIFY_WITH_TIMEOUT(backAlongSecondRow(), 180000);
    const QImage second = view->grab().toImage();
    QVERIFY(saveTestShot(*window_, QStringLiteral("stitch-2")));
    QVERIFY(first != second);

    // The camera stops sending, and registration has reported every frame
    // it took: the reports hold every position the panorama covers.
    sim::HoldFrames(device_);
    QTRY_VERIFY_WITH_TIMEOUT(
        camera->vxProcessor->queueLength() == 0 && reports.size() == chosen->load(), 120000);

    // Ctrl+T ends the run at once: the tab says that the panorama is being
    // finished, and nothing can be saved until it is there.
    QTest::keyClick(window_.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!camera->isProcessing());
    QVERIFY(!view->isProcessing());
    QVERIFY(view->isFinishing());
    QVERIFY(!window_->saveAction->isEnabled());
    QVERIFY(saveTestShot(*window_, QStringLiteral("stitch-finishing")));
    QTRY_VERIFY_WITH_TIMEOUT(!view->isFinishing(), 180000);
    QVERIFY(window_->saveAction->isEnabled());
    QVERIFY(saveTestShot(*window_, QStringLiteral("panorama")));

    // Every report is of the frame size; the canvas starts at 2 x 2 frames
    // and grows with the mosaic, never shrinking, to hold the box of every
    // reported frame and not much more; the panorama is that box, and what
    // was blended into it spans more than one and a half frames across and
    // 1.3 frames down.
    QVERIFY(!reports.empty());
    QCOMPARE(QSize(reports.front().canvasW, reports.front().canvasH), QSize(2 * w, 2 * h));
    for (size_t i = 0; i < reports.size(); ++i) {
      const Report& r = reports[i];
      QCOMPARE(QSize(r.frameW, r.frameH), QSize(w, h));
      if (i > 0)
        QVERIFY(r.canvasW >= reports[i - 1].canvasW && r.canvasH >= reports[i - 1].canvasH);
    }
    const QRect box = extent();
    const Report& last = reports.back();
    qInfo("canvas %d x %d for a box of %d x %d", last.canvasW, last.canvasH, box.width(),
          box.height());
    QVERIFY(last.canvasW >= box.width() && last.canvasH >= box.height());
    QVERIFY(qint64(last.canvasW) * last.canvasH <= 4 * qint64(box.width()) * box.height());
    const QImage panorama = view->getCurImage();
    QCOMPARE(panorama.size(), box.size());
    const QRect painted = paintedBox(panorama);
    qInfo("panorama %d x %d, painted %d x %d", panorama.width(), panorama.height(), painted.width(),
          painted.height());
    QVERIFY2(
        painted.width() >= 1.5 * w && painted.height() >= 1.3 * h,
        qPrintable(QStringLiteral("%1 x %2 painted").arg(painted.width()).arg(painted.height())));

    // The panorama shows the specimen tile for tile at one offset.
    const std::vector<uint8_t> specimen = sim::SlideSpecimen(w, h);
    const TilePlacement placement =
        placeTiles(panorama, greyOf(specimen.data(), 2 * w, 2 * h, size_t(6 * w)));
    qInfo("%d of %d tiles placed at (%d, %d); worst shift %d px, worst correlation %.3f",
          placement.placed, placement.tiles, placement.offset.x, placement.offset.y,
          placement.worstShift, placement.worstNcc);
    QVERIFY(placement.tiles >= 40);
    QCOMPARE(placement.placed, placement.tiles);

    // The well registered reports lie on the camera's path.
    int good = 0;
    double farthest = 0;
    for (const Report& r : reports) {
      if (r.quality != IMAGEPRO_STITCH_GOOD) continue;
      ++good;
      const cv::Point onSpecimen = placement.offset + cv::Point(r.x - box.x(), r.y - box.y());
      farthest = std::max(farthest, distanceToPath(onSpecimen, w, h));
    }
    qInfo("%zu reports, %d well registered, farthest %.1f px from the path", reports.size(), good,
          farthest);
    QVERIFY(good >= int(reports.size()) * 3 / 4);
    QVERIFY(farthest <= 4);
  }

  // Closing the tab, or the window, while the panorama is being finished
  // asks once whether to keep the unsaved panorama; "No" closes at once,
  // and the finishing is given up: its thread ends with the engine freed.
  void closingWhileThePanoramaIsFinishedGivesItUp_data() {
    QTest::addColumn<bool>("wholeWindow");
    QTest::newRow("the tab") << false;
    QTest::newRow("the window") << true;
  }

  void closingWhileThePanoramaIsFinishedGivesItUp() {
    QFETCH(bool, wholeWindow);
    VxUCamera* camera = openScene("slide");
    QVERIFY(camera);
    int reports = 0;
    QObject scope;  // the connection ends with the case
    connect(camera, &VxCamera::showStitchImage, &scope, [&] { ++reports; });
    QTest::keyClick(window_.get(), Qt::Key_T, Qt::ControlModifier);
    auto* view = qobject_cast<VxStitchView*>(window_->currentView());
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(reports >= 3, 60000);
    QTest::keyClick(window_.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(view->isFinishing());

    ModalAnswers answers;
    answerNoToSaving(answers);
    const QPointer<VxStitchView> closing(view);
    if (wholeWindow) {
      QVERIFY(window_->close());
    } else {
      // The tab's close button, as the user closes it.
      QTabBar* tabs = window_->tabWidget->tabBar();
      const auto side = QTabBar::ButtonPosition(
          tabs->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, tabs));
      QWidget* closeButton = tabs->tabButton(window_->tabWidget->indexOf(view), side);
      QVERIFY(closeButton);
      QTest::mouseClick(closeButton, Qt::LeftButton);
      QVERIFY(!closing);
      QCOMPARE(window_->tabWidget->count(), 1);  // the camera's tab
      QVERIFY(window_->ctrlPanel->camera);
    }
    QCOMPARE(answers.boxes().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(StitchEnding::underWay(), 0, 120000);
  }

  void aFocusSweepFusesSharperThanAnyFrame() {
    VxUCamera* camera = openScene("focus");
    QVERIFY(camera);
    const int w = kPreviewWidth, h = kPreviewHeight;
    const std::vector<uint8_t> referenceBytes = sim::FocusReference(w, h, sim::kDefaultFocusPlanes);
    const cv::Mat referenceDetail = detailOf(greyOf(referenceBytes.data(), w, h, size_t(3 * w)));
    const int sweep = 2 * int(sim::kDefaultFocusPlanes) - 2;

    // Each frame the camera pulls, judged against the reference as it
    // comes; one sweep of them kept for a person to look at.
    double bestFrame = 0;
    int delivered = 0;
    QList<QImage> oneSweep;
    int lastPulled = camera->pulledFrames;
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
    auto* view = qobject_cast<VxEdfView*>(window_->currentView());
    QVERIFY(view);
    QVERIFY(camera->isProcessing());
    QObject scope;  // the connection ends with the case
    connect(camera, &VxCamera::eventOccurred, &scope, [&] {
      // Queued after the camera's own handling: the buffer holds the frame
      // it just pulled, if any.
      if (camera->pulledFrames == lastPulled || !camera->isProcessing()) return;
      lastPulled = camera->pulledFrames;
      ++delivered;
      bestFrame = std::max(
          bestFrame, detailCorrelation(greyOf(camera->frameBuffer, w, h, stride), referenceDetail));
      if (oneSweep.size() < sweep && !qEnvironmentVariableIsEmpty("NELVA_TEST_SHOTS"))
        oneSweep << VxCamera::createImage(camera->frameBuffer, w, h, QImage::Format_RGB888);
    });

    QTRY_VERIFY_WITH_TIMEOUT(delivered >= 2 * sweep + 2, 120000);
    QVERIFY(saveTestShot(*window_, QStringLiteral("edf-live")));
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!camera->isProcessing());
    QVERIFY(!view->isProcessing());
    QTest::qWait(300);
    QVERIFY(saveTestShot(*window_, QStringLiteral("edf-result")));
    for (int i = 0; i < oneSweep.size(); ++i)
      QVERIFY(saveShot(oneSweep.at(i),
                       QStringLiteral("edf-frames/frame-%1.png").arg(i, 2, 10, QLatin1Char('0'))));

    const QImage result = view->getCurImage();
    QCOMPARE(result.size(), QSize(w, h));
    const double fused = detailCorrelation(greyOf(result), referenceDetail);
    qInfo(
        "%d frames delivered; detail correlation with the reference: result %.3f, best frame %.3f",
        delivered, fused, bestFrame);
    QVERIFY(fused >= 0.85);
    QVERIFY(fused >= bestFrame + 0.1);
  }

 private:
  // Plugs a QM01 looking at `scene`, shows the window, opens the camera at
  // preview resolution 2 with a click and waits for its frames; null on
  // failure.
  VxUCamera* openScene(const char* scene) {
    applicationSettings().clear();
    cfgWrite("QH01", "PreviewResolution", 2);
    device_ = plugScene(scene);
    if (device_ == sim::kNoDevice) return nullptr;
    window_ = showMainWindow();
    if (!window_) return nullptr;
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get())) return nullptr;
    VxLabel* label = entryLabel(*window_, 0);
    if (!label) return nullptr;
    QTest::mouseClick(label, Qt::LeftButton);
    auto* camera = qobject_cast<VxUCamera*>(window_->ctrlPanel->camera);
    if (!camera || camera->frameHeader.biWidth != kPreviewWidth ||
        camera->frameHeader.biHeight != kPreviewHeight)
      return nullptr;
    // The first frames wait for the scene to be drawn.
    QElapsedTimer waited;
    waited.start();
    while (camera->pulledFrames < 2 && waited.elapsed() < 60000) QTest::qWait(50);
    return camera->pulledFrames >= 2 ? camera : nullptr;
  }

  EmulatedLibraries libraries_;
  std::unique_ptr<MainWindow> window_;
  sim::DeviceId device_ = sim::kNoDevice;
};

NELVA_DISPLAY_TEST_MAIN(TestAppProcess)
#include "test_app_process.moc"
