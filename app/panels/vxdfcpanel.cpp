// The dark-field and miscellaneous panels.
#include "panels/vxdfcpanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "shell/maploader.h"

// --- Dark field ----------------------------------------------------------------------------------

VxDfcPanel::VxDfcPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  // The builder methods are virtual, so initPanel is called here and not left to the base
  // constructor, from which a call would not reach this class's overrides. The title bar's parent
  // is stored first so that it is in place while the panel is built.
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxDfcPanel::initNavBar() { makeNavBar(":/images/dfc.png", "ids_dfc"); }

// Builds the controls without parents. They get one when the layout is set on the group box, which
// then owns and deletes them.
void VxDfcPanel::initGroupBox() {
  groupBox_ = new QGroupBox;
  enableBox_ = new QCheckBox(MapLoader::text("ids_en"));
  enableBox_->setObjectName(QStringLiteral("dfcEnable"));
  progressLabel_ = new QLabel;
  progressLabel_->setObjectName(QStringLiteral("dfcProgress"));
  // Room for the longest progress, which the dock writes as frames arrive.
  progressLabel_->setMinimumWidth(
      progressLabel_->fontMetrics().horizontalAdvance(QStringLiteral("99 / 99")));
  captureButton_ = new QPushButton(MapLoader::text("ids_capture"));
  captureButton_->setObjectName(QStringLiteral("dfcCapture"));
  framesBox_ = new QSpinBox;
  framesBox_->setObjectName(QStringLiteral("dfcFrames"));
  // At most 99 frames: their sums fit the engine's 16-bit accumulator.
  framesBox_->setRange(1, 99);
  // Set after the range, so it is checked against 1 to 99.
  framesBox_->setValue(10);

  auto* frames = new QHBoxLayout;
  auto* framesLabel = new QLabel(MapLoader::text("ids_qu"));
  // Beside the button in the dock's narrow column: a long text breaks
  // rather than being cut.
  framesLabel->setWordWrap(true);
  frames->addWidget(framesLabel);
  frames->addWidget(framesBox_);
  auto* grid = new QGridLayout;
  // The check box takes columns 0 to 6 and leaves column 7 to the progress. In the row below,
  // column 4 stays free as a gap between the button and the frame count.
  grid->addWidget(enableBox_, 0, 0, 1, 7, Qt::AlignLeft);
  grid->addWidget(progressLabel_, 0, 7, Qt::AlignRight);
  grid->addWidget(captureButton_, 1, 0, 1, 4, Qt::AlignLeft);
  grid->addLayout(frames, 1, 5, 1, 4, Qt::AlignRight);
  auto* tip = new QLabel(MapLoader::text("IDD_CAMERADFC.tip"));
  tip->setWordWrap(true);
  auto* column = new QVBoxLayout;
  column->addLayout(grid);
  column->addWidget(tip);
  groupBox_->setLayout(column);

  // No dark frame yet: nothing to switch on.
  enableBox_->setEnabled(false);
  // Fires on a change of state, whether by a click or by setCheckBoxChecked; setting the state the
  // box already has emits nothing.
  connect(enableBox_, &QCheckBox::stateChanged, this, &VxDfcPanel::onStatusChanged);
  connect(captureButton_, &QPushButton::clicked, this, &VxDfcPanel::onClickedDfcCapture);
}

// Changes the permission alone: a checked box that is disabled stays checked, and no status signal
// is emitted.
void VxDfcPanel::setCheckBoxEnabled(bool enabled) { enableBox_->setEnabled(enabled); }
void VxDfcPanel::setCheckBoxChecked(bool checked) { enableBox_->setChecked(checked); }
// The spin box keeps this within 1 to 99, so a caller may divide by it.
int VxDfcPanel::getCurrentNums() const { return framesBox_->value(); }
void VxDfcPanel::setProgressInfo(QString text) { progressLabel_->setText(text); }
void VxDfcPanel::setBtnText(QString text) { captureButton_->setText(text); }
void VxDfcPanel::onClickedDfcCapture(bool) { emit clickedDfcCapture(); }
// The box already has its new state when this runs, so it is read directly and the signal carries
// a plain on or off instead of Qt's check state number.
void VxDfcPanel::onStatusChanged(int) { emit dfcStatusChanged(enableBox_->isChecked()); }

// --- Sharpness and denoise -----------------------------------------------------------------------

VxMiscPanel::VxMiscPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxMiscPanel::initNavBar() { makeNavBar(":/images/misc.png", "ids_misc"); }

void VxMiscPanel::initGroupBox() {
  groupBox_ = new QGroupBox;
  // Name, slider and value label of one setting, the slider at the
  // slider's own 0 .. 99 until the dock sets the camera's range.
  const auto makeRow = [](const char* key, const char* name, QLabel*& nameLabel,
                          QSlider*& slider, QLabel*& valueLabel) {
    // The pointers are passed by reference, so the row's widgets land in the panel's members. The
    // first string is the key of the translated text, the second the object name, to which the
    // value label adds "Value".
    nameLabel = new QLabel(MapLoader::text(key));
    slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QLatin1String(name));
    valueLabel = new QLabel(QStringLiteral("0"));
    valueLabel->setObjectName(QLatin1String(name) + QStringLiteral("Value"));
  };
  makeRow("ids_srp", "sharpness", sharpnessName_, sharpnessSlider_, sharpnessValue_);
  makeRow("ids_den", "denoise", denoiseName_, denoiseSlider_, denoiseValue_);
  defaultsButton_ = new QPushButton(MapLoader::text("ids_defaults"));
  defaultsButton_->setObjectName(QStringLiteral("miscDefaults"));

  auto* grid = new QGridLayout;
  // Each setting takes two rows: name and value at the two ends of one, the slider across all
  // eight columns of the next.
  grid->addWidget(sharpnessName_, 1, 0, Qt::AlignLeft);
  grid->addWidget(sharpnessValue_, 1, 7, Qt::AlignRight);
  grid->addWidget(sharpnessSlider_, 2, 0, 1, 8);
  grid->addWidget(denoiseName_, 3, 0, Qt::AlignLeft);
  grid->addWidget(denoiseValue_, 3, 7, Qt::AlignRight);
  grid->addWidget(denoiseSlider_, 4, 0, 1, 8);
  auto* column = new QVBoxLayout;
  column->addLayout(grid);
  column->addWidget(defaultsButton_);
  groupBox_->setLayout(column);

  // The slider goes through a slot of the panel, which passes the value on and also writes the
  // label.
  connect(sharpnessSlider_, &QSlider::valueChanged, this, &VxMiscPanel::onValueSharpnessChanged);
  connect(denoiseSlider_, &QSlider::valueChanged, this, &VxMiscPanel::onValueDenoiseChanged);
  // Forwarded as it is. The button moves no slider itself; the new positions have to come back
  // through the setters.
  connect(defaultsButton_, &QPushButton::clicked, this, &VxMiscPanel::clickedMiscDefault);
}

namespace {

void setSlider(QSlider* slider, int value, int minimum, int maximum) {
  // The range must come first because a slider clamps its value. From the initial 0 to 99, a call
  // with 150, 100 and 300 ends at 150; in the other order 150 would be cut to 99 and then raised
  // to 100. Moving the range can itself change the value, so one call may emit twice, here 100 and
  // then 150.
  if (minimum != 0 || maximum != 0) slider->setRange(minimum, maximum);
  slider->setValue(value);
}

}  // namespace

void VxMiscPanel::enableSharpness(bool enabled) { sharpnessSlider_->setEnabled(enabled); }
void VxMiscPanel::enableDenoise(bool enabled) { denoiseSlider_->setEnabled(enabled); }

void VxMiscPanel::setSharpnessValue(int value, int minimum, int maximum) {
  setSlider(sharpnessSlider_, value, minimum, maximum);
}

void VxMiscPanel::setDenoiseValue(int value, int minimum, int maximum) {
  setSlider(denoiseSlider_, value, minimum, maximum);
}

// Writes the text alone: the slider stays where it is and nothing is emitted.
void VxMiscPanel::setSharpnessLabel(int value) { sharpnessValue_->setNum(value); }
void VxMiscPanel::setDenoiseLabel(int value) { denoiseValue_->setNum(value); }

void VxMiscPanel::onValueSharpnessChanged(int value) {
  // Sent for every change, with no test of who caused it, so a setter's value reaches the camera
  // like the user's.
  emit valueSharpnessChanged(value);
  setSharpnessLabel(value);
}

void VxMiscPanel::onValueDenoiseChanged(int value) {
  emit valueDenoiseChanged(value);
  setDenoiseLabel(value);
}
