// The view base: layout and scroll bars, zoom steps, fitting and saving.
#include "views/vxview.h"

#include <QBoxLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "measure/vxmeasuremanager.h"
#include "shell/filetypes.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxappcontext.h"
#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"
#include "shell/vxutils.h"
#include "views/imagesave.h"
#include "views/imagesaver.h"

namespace {

// The index of the 100 % step, or 0 when the table has none.
int hundredPercentIndex() {
  for (int i = g_zoomcnt - 1; i >= 0; --i) {
    if (g_zoom[i] == 100) return i;
  }
  // The same 0 comes back for an empty table, so a caller that indexes g_zoom with the result must
  // check g_zoomcnt first, as fitWindow does.
  return 0;
}

// Scroll positions round halves away from zero.
int roundHalfAway(double value) { return int(std::lround(value)); }

// Message box buttons (VxMessageBox).
constexpr unsigned kContinue = 0x10;
constexpr unsigned kReselect = 0x20;
constexpr unsigned kCancel = 0x40;
constexpr unsigned kOk = 0x80;

}  // namespace

VxView::VxView(QWidget* parent) : QWidget(parent) {
  verBar_ = new QScrollBar(Qt::Vertical, this);
  horBar_ = new QScrollBar(Qt::Horizontal, this);
  // The bars start hidden; updateScrollBar shows one once the canvas is larger than the visible
  // part along its axis. Tracking makes valueChanged fire during a drag, so the image moves along
  // with the handle.
  for (QScrollBar* bar : {verBar_, horBar_}) {
    bar->setTracking(true);
    bar->hide();
  }
  verBar_->setFixedWidth(DpiScale(14));
  horBar_->setFixedHeight(DpiScale(14));
  verBar_->setStyleSheet(QStringLiteral(
      "QScrollBar::handle:vertical{background:rgba(0,0,0,0.5);border-radius:4px;}"
      "QScrollBar::handle:vertical:hover{background:rgba(0,0,0,0.65)}"
      "QScrollBar::handle:vertical:!enabled{background:rgba(0,0,0,0.35)}"));
  horBar_->setStyleSheet(QStringLiteral(
      "QScrollBar::handle:horizontal{background:rgba(0,0,0,0.5);border-radius:4px;}"
      "QScrollBar::handle:horizontal:hover{background:rgba(0,0,0,0.65)}"
      "QScrollBar::handle:horizontal:!enabled{background:rgba(0,0,0,0.35)}"));

  contentRow_ = new QHBoxLayout;
  contentRow_->setSpacing(2);
  contentRow_->setContentsMargins(0, 0, 0, 0);
  contentRow_->addWidget(verBar_);

  // The horizontal bar ends where the vertical bar begins.
  auto* barRow = new QHBoxLayout;
  barRow->setContentsMargins(0, 0, verBar_->sizeHint().width(), 0);
  barRow->addWidget(horBar_);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  layout->addLayout(contentRow_);
  layout->addLayout(barRow);

  // These connections also fire when updateScrollBar moves a bar, not only when the user does. An
  // offset of 57 becomes bar value 6, which comes back through the slot as an offset of 60.
  connect(verBar_, &QScrollBar::valueChanged, this, &VxView::onVerScrollBarChanged);
  connect(horBar_, &QScrollBar::valueChanged, this, &VxView::onHorScrollBarChanged);
}

VxView::~VxView() = default;

void VxView::setInitSize(int, int) {}
void VxView::resetMManager() {}
VxMeasureManager* VxView::getMManager() { return nullptr; }
QPointF VxView::getCenter2Image() const { return QPointF(0, 0); }

double VxView::getWidth2Image() const {
  // The division turns screen pixels into image pixels: a widget 800 wide at scale 0.5 has room
  // for 1600 columns. The canvas width caps this when the image is narrower than the widget.
  return std::min(double(getCanvasSize().width()), getWidgetSize().width() / getScale());
}

QString VxView::getCanvSizeInfo() const {
  const QSize canvas = getCanvasSize();
  if (canvas.width() <= 0 || canvas.height() <= 0) return QString();
  return QStringLiteral("%1 x %2").arg(canvas.width()).arg(canvas.height());
}

QString VxView::getCanvResInfo() const { return QString(); }
bool VxView::saveEnabled() const { return false; }
bool VxView::quickSaveEnabled() const { return false; }
void VxView::setProcessing(const bool& processing) { processing_ = processing; }
bool VxView::isFinishing() const { return false; }
double VxView::getScale() const { return 1.0; }
QImage VxView::getCurImage() { return QImage(); }
bool VxView::supportMeasure() const { return true; }
bool VxView::closeView(bool) { return true; }
void VxView::setWatermark(const QString&) {}
QString VxView::getWatermark() const { return QString(); }

QString VxView::getSavePath() {
  VxAppContext& context = VxAppContext::current();
  const QList<FileType> types = imageSaveTypes();
  // Each turn is one dialog; "choose again" on the type question starts
  // the next from the remembered type.
  for (;;) {
    QString filter = entryOf(types, context.defaultImgFmt());
    QString path = VxModal::getSaveFileName(this, QString(), context.defaultWorkDir(),
                                            nameFilters(types), &filter);
    // The settings keep the type's pattern.
    QString pattern = entryPattern(filter);
    if (path.isEmpty()) {
      // Cancelling the dialog still remembers the type, so the next dialog opens on it.
      context.setDefaultImgFmt(pattern);
      return QString();
    }
    path = withExtension(path, patternExtension(pattern));
    // Sets the pattern to the typed extension when it is none of the list.
    saveSupportFormat(path, pattern);
    if (saveKindOf(path) != SaveKind::kUnwritable) {
      // The pattern is stored only after saveSupportFormat may have changed it, so the remembered
      // type agrees with the extension of the returned path.
      context.setDefaultImgFmt(pattern);
      return path;
    }
    // No writer takes it: the name must change, so going on is no choice.
    const QString question =
        MapLoader::text("IDD_SFT.com") + QStringLiteral("<p>  JPEG(*.jpg;*.jpeg)") +
        QStringLiteral("<p>  PNG(*.png)") + QStringLiteral("<p>  TIFF(*.tif;*.tiff)") +
        QStringLiteral("<p>  FITS(*.fits)");
    VxMessageBox box(this, question, kReselect | kCancel, kReselect);
    // The refused pattern is not stored on this way round, so the next dialog starts from the type
    // remembered before.
    if (box.display() != kReselect) return QString();
  }
}

void VxView::setScale(const double&) {}
// With these defaults getCanvSizeInfo returns an empty text, fitWindow returns before fitting, and
// updateScrollBar keeps both bars hidden.
QSize VxView::getWidgetSize() const { return QSize(-1, -1); }
QSize VxView::getCanvasSize() const { return QSize(-1, -1); }
QSize VxView::getFrameSize() const { return getCanvasSize(); }
ImageSaveJob VxView::saveJob(const QString& path, bool, MeasurementsFate* fate) {
  if (fate) *fate = MeasurementsFate::kNone;
  ImageSaveJob job;
  job.path = path;
  return job;
}

void VxView::takeSaved(const ImageSaveOutcome&, MeasurementsFate) {}

bool VxView::hasMeasurements() {
  VxMeasureManager* manager = getMManager();
  return manager && !manager->getShapeListRef().isEmpty();
}

void VxView::setOffsetY(const int&) {}
void VxView::setOffsetX(const int&) {}
QPoint VxView::getOffsetPt() const { return QPoint(0, 0); }

int VxView::getScaleIndex() const {
  const int percent = int(getScale() * 100);
  for (int i = g_zoomcnt - 1; i >= 0; --i) {
    if (g_zoom[i] == percent) return i;
  }
  return hundredPercentIndex();
}

void VxView::updateScale(const int& percent) {
  if (percent == 0) return;
  const double scale = percent / 100.0;
  if (scale <= 0) return;
  // The scale goes first: moving a bar calls the offset setters, which must already work with the
  // new scale.
  setScale(scale);
  updateScrollBar(scale);
}

void VxView::fitWindow() {
  const QSize frame = getFrameSize();
  if (frame.width() <= 0 || frame.height() <= 0 || g_zoomcnt <= 0) return;
  const QSize widget = getWidgetSize();
  // The tighter axis decides. A 4000 x 3000 frame in a 1000 x 600 widget gives 0.25 and 0.2, so
  // the ratio is 20 percent.
  const double ratio = std::min(double(widget.width()) / frame.width(),
                                double(widget.height()) / frame.height()) *
                       100;
  // The largest step strictly below the ratio, never above 100 %.
  int index = 0;
  // The search runs down from the last entry and so relies on g_zoom ascending. With a ratio of
  // 20, a step of 20 is passed over for the next smaller one. If no step is smaller, index 0
  // stays.
  for (int i = g_zoomcnt - 1; i >= 0; --i) {
    if (g_zoom[i] < ratio) {
      index = i;
      break;
    }
  }
  index = std::min(index, hundredPercentIndex());
  // Set only once there is a frame size, so a call made before the first image leaves the view
  // unfitted and it can be fitted later.
  fitted_ = true;
  updateScale(g_zoom[index]);
  emit scaleIndexChanged(index);
}

void VxView::updateScrollBar(const double& scale) {
  if (scale <= 0) return;
  const QSize widget = getWidgetSize();
  const QSize canvas = getCanvasSize();
  // Read once, before either bar is touched, because moving a bar writes the offset back through
  // the slots.
  const QPoint offset = getOffsetPt();
  // One bar step is 10 image pixels; the bar's ends bring the image's edges
  // to the widget's.
  const auto place = [](QScrollBar* bar, int canvasSide, int visibleSide, int value) {
    if (canvasSide <= visibleSide) return false;
    const int excess = canvasSide - visibleSide;
    // The range must be set before the value, which QScrollBar would otherwise clamp to the old
    // range. Example: a canvas of 4000 with 2000 visible has an excess of 2000 and a range of -100
    // to 100, that is offsets of -1000 to 1000; at -1000 the visible part begins exactly at the
    // image's edge.
    bar->setRange(-(excess / 20), excess / 20);
    if (bar->value() != value) bar->setValue(value);
    bar->show();
    return true;
  };
  if (!place(horBar_, canvas.width(), roundHalfAway(widget.width() / scale),
             roundHalfAway(offset.x() / 10.0))) {
    // An image that fits is centred. The hidden bar may keep an old value; the comparison in
    // `place` brings it back in line with the offset when it is needed again.
    setOffsetX(0);
    horBar_->hide();
  }
  if (!place(verBar_, canvas.height(), roundHalfAway(widget.height() / scale),
             roundHalfAway(offset.y() / 10.0))) {
    setOffsetY(0);
    verBar_->hide();
  }
}

bool VxView::saveImage(bool quick, bool withLayer) {
  if (!quick) return saveThroughDialog(withLayer);
  // The context has warned when no name could be made.
  const QString name = VxAppContext::current().getSaveFileName(false);
  // Nothing was started, so no saveEnded follows.
  if (name.isEmpty()) return false;
  startSave(name, withLayer, true);
  return true;
}

bool VxView::saveThroughDialog(bool withLayer) {
  QString path = getSavePath();
  // A type whose file cannot keep the measurements is named before anything
  // is written, and another can be chosen.
  while (!path.isEmpty() && hasMeasurements() && leavesMeasurementsOut(path, withLayer)) {
    VxMessageBox box(this, MapLoader::text("ids_savenolayer"), kContinue | kReselect | kCancel,
                     kReselect);
    const unsigned answer = box.display();
    if (answer == kContinue) break;
    // Any answer but "choose again" empties the path, which ends the loop and gives the save up.
    path = answer == kReselect ? VxView::getSavePath() : QString();
  }
  if (path.isEmpty()) return false;
  startSave(path, withLayer, false);
  return true;
}

void VxView::startSave(const QString& path, bool withLayer, bool quick) {
  // Read-only first: a drawing or a drag in progress ends before the save
  // takes the shapes.
  if (++saves_ == 1) setSaving(true);
  MeasurementsFate fate = MeasurementsFate::kNone;
  ImageSaveJob job = saveJob(path, withLayer, &fate);
  // `fate` is captured by value because the callback runs after this function's locals are gone.
  write(std::move(job),
        [this, quick, fate](const ImageSaveOutcome& outcome) { endSave(outcome, quick, fate); });
}

void VxView::write(ImageSaveJob job, std::function<void(const ImageSaveOutcome&)> ended) {
  ImageSaver::shared().start(std::move(job), this, std::move(ended));
}

void VxView::setSaving(bool saving) {
  if (VxMeasureManager* manager = getMManager()) manager->setReadOnly(saving);
  emit savingChanged(saving);
}

void VxView::endSave(const ImageSaveOutcome& outcome, bool quick, MeasurementsFate fate) {
  const QString& path = outcome.path;
  // The shapes are marked while the view is still read-only, before the user can change them
  // again. The count then drops before any message or signal, so a receiver of saveEnded no longer
  // sees this save as running.
  if (outcome.result) takeSaved(outcome, fate);
  if (--saves_ == 0) setSaving(false);
  if (quick) {
    VxAppContext::current().showSaved(path, outcome.result);
    emit saveEnded(path, outcome.result.ok());
    return;
  }
  if (!outcome.result) {
    const QString text =
        g_ml ? g_ml->format("ids_savefilefail2", {path, outcome.result.reason()}) : path;
    VxMessageBox(this, text, kOk, kOk).display();
    emit saveEnded(QString(), false);
    return;
  }
  QString name = path;
  // "/data/run/a.png" has its last slash at 9: the folder becomes "/data/run" and the name
  // "a.png". For "/a.png" the slash is at 0, so the work folder stays and the whole path is the
  // name.
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash > 0) {
    VxAppContext::current().setDefaultWorkDir(path.left(slash));
    if (slash + 1 < path.size()) name = path.mid(slash + 1);
  }
  emit saveEnded(name, true);
}

QString VxView::resolutionText(double resolution) {
  // The comparison is also false for NaN, which therefore shows as "NA".
  const QString value = resolution > 0 ? QString::number(resolution, 'f', 2) : QStringLiteral("NA");
  return MapLoader::text("ids_res") + QStringLiteral(": ") + value + QLatin1Char(' ') +
         MapLoader::text("IDD_CALIBRATE.pm");
}

void VxView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const double scale = getScale();
  // A new size changes how much of the image is visible at the same scale, so the ranges are
  // worked out again.
  if (scale > 0) updateScrollBar(scale);
}

// The factor 10 is the counterpart of the division by 10 in updateScrollBar; the two must change
// together.
void VxView::onVerScrollBarChanged(int y) { setOffsetY(y * 10); }
void VxView::onHorScrollBarChanged(int x) { setOffsetX(x * 10); }
