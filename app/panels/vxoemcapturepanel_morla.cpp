// The OEM capture panel: focus, light source, timed capture and the
// watermark, and their stored settings.
#include "panels/vxoemcapturepanel_morla.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "camera/vxcamera.h"
#include "panels/vxctrlpanel.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/settingsfile.h"
#include "shell/vxmessagebox.h"

namespace {

// The OK button of the message box.
constexpr unsigned kButtonOk = 0x80;

// The label has no parent yet; the layout it is added to hands it to the group box that owns the
// layout.
QLabel* textLabel(const char* key) { return new QLabel(MapLoader::text(key)); }

// The side of 28 goes through DpiScale, so the four focus buttons stay square and equal on a
// scaled display.
QPushButton* stepButton(const QString& text) {
  auto* button = new QPushButton(text);
  button->setFixedSize(DpiScale(28), DpiScale(28));
  return button;
}

// The range set here also guards the stored settings: QSpinBox::setValue clamps to it, so an
// interval of 100000 s, which loadCapParams splits into 1666 min and 40 s, shows as 999 min and 40
// s.
QSpinBox* spinBox(int minimum, int maximum) {
  auto* spin = new QSpinBox;
  spin->setRange(minimum, maximum);
  return spin;
}

}  // namespace

VxOemCapturePanel::VxOemCapturePanel(QWidget* dock) : VxCapturePanel(dock) {}

void VxOemCapturePanel::initNavBar() { makeNavBar(":/images/res.png", "ids_capres"); }

// The order matters: loadCapParams writes straight into the check boxes and spin boxes, so
// initPanel must have left them built. The timer comes last and first fires after a full second,
// so the date, time and temperature labels stay empty until then unless a watermark box is
// clicked.
VxOemCapturePanel_MORLA::VxOemCapturePanel_MORLA(QWidget* dock) : VxOemCapturePanel(dock) {
  initPanel();
  loadCapParams();
  startInfoTimer(true);
}

// The controls are child widgets, destroyed only after this body by the QWidget destructor, so
// saveCapParams can still read them here. The timer goes first so that no further tick is due.
VxOemCapturePanel_MORLA::~VxOemCapturePanel_MORLA() {
  startInfoTimer(false);
  saveCapParams();
}

// Builds every control of the panel. The slots hang on user-only signals (clicked, not toggled;
// sliderReleased and sliderMoved, not valueChanged), so values set from code, as in loadCapParams
// or setFocusValue, are not reported back as if the user had made them. Switching to toggled or
// valueChanged would break that.
void VxOemCapturePanel_MORLA::initGroupBox() {
  auto* column = new QVBoxLayout;
  column->addLayout(makeCaptureButtons());
  column->addLayout(makeResolutionGrid(5));

  // Focus: coarse and fine steps beside an upside-down slider.
  auto* focus = new QGroupBox(MapLoader::text("ids_focus"));
  coarseAdd = stepButton(QStringLiteral("+"));
  coarseReduce = stepButton(QStringLiteral("-"));
  fineAdd = stepButton(QStringLiteral("+"));
  fineReduce = stepButton(QStringLiteral("-"));
  focusSlider = new QSlider(Qt::Vertical);
  focusMaxLabel = new QLabel(QStringLiteral("0"));
  focusMinLabel = new QLabel(QStringLiteral("0"));
  auto* focusGrid = new QGridLayout(focus);
  focusGrid->addWidget(textLabel("IDD_CAMERAMOTOR.c"), 0, 0);
  focusGrid->addWidget(coarseAdd, 0, 1);
  focusGrid->addWidget(coarseReduce, 0, 2);
  focusGrid->addWidget(textLabel("IDD_CAMERAMOTOR.f"), 1, 0);
  focusGrid->addWidget(fineAdd, 1, 1);
  focusGrid->addWidget(fineReduce, 1, 2);
  auto* sliderColumn = new QVBoxLayout;
  sliderColumn->addWidget(focusMaxLabel, 0, Qt::AlignHCenter);
  sliderColumn->addWidget(focusSlider, 1, Qt::AlignHCenter);
  sliderColumn->addWidget(focusMinLabel, 0, Qt::AlignHCenter);
  // The slider column spans all three rows; the empty third row takes the spare height, which
  // lengthens the slider and keeps the step buttons together at the top.
  focusGrid->addLayout(sliderColumn, 0, 3, 3, 1);
  focusGrid->setRowStretch(2, 1);
  connect(coarseAdd, &QPushButton::clicked, this, &VxOemCapturePanel_MORLA::onCoarseAddCkbClicked);
  connect(coarseReduce, &QPushButton::clicked, this,
          &VxOemCapturePanel_MORLA::onCoarseReduceCkbClicked);
  connect(fineAdd, &QPushButton::clicked, this, &VxOemCapturePanel_MORLA::onFineAddCkbClicked);
  connect(fineReduce, &QPushButton::clicked, this,
          &VxOemCapturePanel_MORLA::onFineReduceCkbClicked);
  // Only the end of a drag is reported, so the focus motor gets one target per drag instead of
  // every position on the way.
  connect(focusSlider, &QSlider::sliderReleased, this,
          &VxOemCapturePanel_MORLA::onFocusSliderReleased);

  // Light source.
  auto* light = new QGroupBox(MapLoader::text("ids_lightsource"));
  lightSlider = new QSlider(Qt::Horizontal);
  lightValueLabel = new QLabel(QStringLiteral("0"));
  auto* lightGrid = new QGridLayout(light);
  lightGrid->addWidget(textLabel("ids_off"), 0, 0);
  lightGrid->addWidget(lightValueLabel, 0, 1, Qt::AlignHCenter);
  lightGrid->addWidget(textLabel("ids_high"), 0, 2, Qt::AlignRight);
  lightGrid->addWidget(lightSlider, 1, 0, 1, 3);
  // Unlike the focus, the light follows the handle while it is being dragged.
  connect(lightSlider, &QSlider::sliderMoved, this, &VxOemCapturePanel_MORLA::onLightSliderMoved);

  // Timed capture.
  auto* timed = new QGroupBox(MapLoader::text("ids_dspz"));
  intervalMinutes = spinBox(0, 999);
  intervalSeconds = spinBox(0, 60);
  continuousRadio = new QRadioButton(MapLoader::text("IDD_CAMERATRIGGER.lp"));
  countRadio = new QRadioButton(MapLoader::text("ids_capnum"));
  countSpin = spinBox(1, 9999);
  totalRadio = new QRadioButton(MapLoader::text("ids_captt"));
  totalHours = spinBox(0, 199);
  totalMinutes = spinBox(0, 59);
  lightCompBox = new QCheckBox(MapLoader::text("ids_capls"));
  lightCompSpin = spinBox(1, 3600);
  capButton = new QPushButton(QIcon(QStringLiteral(":/images/morlastart.svg")),
                              MapLoader::text("ids_strtdspz"));
  capButton->setFixedHeight(ICONBUTTONHEIGHT);
  auto* timedGrid = new QGridLayout(timed);
  timedGrid->addWidget(textLabel("ids_capspan"), 0, 0);
  timedGrid->addWidget(intervalMinutes, 0, 1);
  timedGrid->addWidget(textLabel("ids_ssmi"), 0, 2);
  timedGrid->addWidget(intervalSeconds, 0, 3);
  timedGrid->addWidget(textLabel("ids_ssec"), 0, 4);
  timedGrid->addWidget(continuousRadio, 1, 0, 1, 5);
  timedGrid->addWidget(countRadio, 2, 0);
  timedGrid->addWidget(countSpin, 2, 1);
  timedGrid->addWidget(totalRadio, 3, 0);
  timedGrid->addWidget(totalHours, 3, 1);
  timedGrid->addWidget(textLabel("ids_sshr"), 3, 2);
  timedGrid->addWidget(totalMinutes, 3, 3);
  timedGrid->addWidget(textLabel("ids_ssmi"), 3, 4);
  timedGrid->addWidget(lightCompBox, 4, 0);
  timedGrid->addWidget(lightCompSpin, 4, 1);
  timedGrid->addWidget(textLabel("ids_ssec"), 4, 2);
  timedGrid->addWidget(capButton, 5, 0, 1, 5);
  // The three radio buttons share one parent, the timed group box, which makes them exclude each
  // other. They also share one slot, which tells them apart by sender().
  for (QRadioButton* radio : {continuousRadio, countRadio, totalRadio})
    connect(radio, &QRadioButton::clicked, this, &VxOemCapturePanel_MORLA::onCapModeRadioClicked);
  connect(lightCompBox, &QCheckBox::clicked, this, &VxOemCapturePanel_MORLA::onCapCompCkbClicked);
  connect(capButton, &QPushButton::clicked, this, &VxOemCapturePanel_MORLA::onCapBtnClicked);

  // Information and watermark.
  auto* info = new QGroupBox;
  dateValue = new QLabel;
  timeValue = new QLabel;
  tempValue = new QLabel;
  dateBox = new QCheckBox(MapLoader::text("ids_date"));
  timeBox = new QCheckBox(MapLoader::text("ids_time"));
  tempBox = new QCheckBox(MapLoader::text("ids_stemp"));
  auto* infoGrid = new QGridLayout(info);
  const char* captions[] = {"ids_date", "ids_time", "ids_stemp"};
  QLabel* values[] = {dateValue, timeValue, tempValue};
  // captions and values are matched by index; a new row needs an entry in both arrays and a higher
  // bound here, and the watermark rows below would have to move down.
  for (int row = 0; row < 3; ++row) {
    infoGrid->addWidget(new QLabel(MapLoader::text(captions[row]) + QLatin1Char(':')), row, 0);
    infoGrid->addWidget(values[row], row, 1, 1, 2);
  }
  infoGrid->addWidget(textLabel("ids_watermark"), 3, 0);
  auto* boxes = new QHBoxLayout;
  for (QCheckBox* box : {dateBox, timeBox, tempBox}) {
    boxes->addWidget(box);
    connect(box, &QCheckBox::clicked, this, &VxOemCapturePanel_MORLA::onInfoCkbClicked);
  }
  infoGrid->addLayout(boxes, 4, 0, 1, 3);

  column->addWidget(focus);
  column->addWidget(light);
  column->addWidget(timed);
  column->addWidget(info);
  groupBox_ = new QGroupBox;
  // Installing the finished column gives the group box ownership of the nested layouts and of the
  // widgets in them.
  groupBox_->setLayout(column);
}

// --- Focus -----------------------------------------------------------------------------------

void VxOemCapturePanel_MORLA::setFocusValue(int value, int minimum, int maximum) {
  // A range of 0 to 0 keeps the slider's previous range, while the two labels below still show the
  // zeros. The range must be set before the position, which is computed from the new maximum and
  // clamped to the new range.
  if (minimum != 0 || maximum != 0) focusSlider->setRange(minimum, maximum);
  // With a range of 0 to 1000, a value of 300 puts the slider at 700; reading it back as maximum -
  // position gives 300 again.
  focusSlider->setValue(focusSlider->maximum() - value);
  focusMaxLabel->setText(QString::number(maximum));
  focusMinLabel->setText(QString::number(minimum));
}

// Shared by the four step buttons. The step counts in slider positions, so a positive one lowers
// the reported value: with a maximum of 1000 and the slider at 700, a step of 10 moves it to 710
// and emits 290.
void VxOemCapturePanel_MORLA::stepFocus(int step) {
  // The camera is told the position asked for, even where the slider
  // stops at its end.
  const int position = focusSlider->value() + step;
  // The local position is used below rather than the slider's value, because setValue clamps: from
  // 995 a step of 10 leaves the slider at 1000 but emits -5, so receivers must expect values just
  // outside the range.
  focusSlider->setValue(position);
  emit focusValueChanged(focusSlider->maximum() - position);
}

void VxOemCapturePanel_MORLA::onCoarseAddCkbClicked() { stepFocus(coarseStep_); }
void VxOemCapturePanel_MORLA::onCoarseReduceCkbClicked() { stepFocus(-coarseStep_); }
void VxOemCapturePanel_MORLA::onFineAddCkbClicked() { stepFocus(fineStep_); }
void VxOemCapturePanel_MORLA::onFineReduceCkbClicked() { stepFocus(-fineStep_); }

// Applies the same mirroring as stepFocus, but from the slider's own position, so the emitted
// value cannot exceed its range by a step.
void VxOemCapturePanel_MORLA::onFocusSliderReleased() {
  emit focusValueChanged(focusSlider->maximum() - focusSlider->value());
}

// --- Light source ------------------------------------------------------------------------------

void VxOemCapturePanel_MORLA::setLightSourceValue(int value, int minimum, int maximum) {
  // An empty or reversed range changes nothing, not even lightValue_, so a stored value waits for
  // the first call with a usable range.
  if (minimum >= maximum) return;
  lightSlider->setRange(minimum, maximum);
  int shown = value;
  // With nothing stored, the camera's value is adopted and shown, and no signal is emitted.
  if (lightValue_ == -1) {
    lightValue_ = value;
  } else {
    // The stored value may come from a camera with another range. Stored 80 with a range of 0 to
    // 50 and a camera value of 20 becomes 50, which is emitted and shown; had the camera already
    // been at 50, nothing would be emitted.
    lightValue_ = std::clamp(lightValue_, minimum, maximum);
    if (lightValue_ != value) {
      emit lightValueChanged(lightValue_);
      shown = lightValue_;
    }
  }
  lightValueLabel->setText(QString::number(shown));
  // sliderMoved is emitted only while the handle is held down, so placing a free slider here does
  // not send the value a second time.
  lightSlider->setValue(lightValue_);
}

void VxOemCapturePanel_MORLA::onLightSliderMoved(int val) {
  lightValueLabel->setText(QString::number(val));
  emit lightValueChanged(val);
}

// --- Timed capture -------------------------------------------------------------------------------

void VxOemCapturePanel_MORLA::setCapMode(int mode) {
  // A mode outside 0 to 2 is stored as it is, leaves the radio buttons alone and disables the
  // count and total-time boxes.
  capMode_ = mode;
  QRadioButton* radios[] = {continuousRadio, countRadio, totalRadio};
  if (mode >= 0 && mode <= 2) radios[mode]->setChecked(true);
  // Each limit box is open only in its own mode and only while its radio button is enabled, so a
  // mode set during a run does not unlock boxes that enableUI has locked.
  countSpin->setEnabled(mode == 1 && countRadio->isEnabled());
  totalHours->setEnabled(mode == 2 && totalRadio->isEnabled());
  totalMinutes->setEnabled(mode == 2 && totalRadio->isEnabled());
}

// sender() is set only while a signal is being delivered; a direct call would fall through to
// continuous mode.
void VxOemCapturePanel_MORLA::onCapModeRadioClicked() {
  if (sender() == countRadio)
    setCapMode(1);
  else if (sender() == totalRadio)
    setCapMode(2);
  else
    setCapMode(0);
}

void VxOemCapturePanel_MORLA::onCapCompCkbClicked() {
  lightCompSpin->setEnabled(lightCompBox->isChecked());
}

// Valid in every mode: 1 min and 30 s give 90. The result can be 0, which onCapBtnClicked refuses.
int VxOemCapturePanel_MORLA::getCapTime() const {
  return intervalMinutes->value() * 60 + intervalSeconds->value();
}

// The 0 outside count mode hides what the box still holds, so saveCapParams reads the box itself.
int VxOemCapturePanel_MORLA::getCapNum() const { return capMode_ == 1 ? countSpin->value() : 0; }

// Whole minutes only: 1 h and 30 min give 5400.
int VxOemCapturePanel_MORLA::getCapTotalTime() const {
  return capMode_ == 2 ? totalHours->value() * 3600 + totalMinutes->value() * 60 : 0;
}

int VxOemCapturePanel_MORLA::getLightCompTime() const {
  return lightCompBox->isChecked() ? lightCompSpin->value() : 0;
}

// One button both starts and stops. The checks run on either click, but a run locks the inputs, so
// a stop normally meets the values that passed at the start.
void VxOemCapturePanel_MORLA::onCapBtnClicked() {
  const char* message = nullptr;
  const int interval = getCapTime();
  // The checks form one chain and at most one message is shown. In continuous and count mode the
  // interval must exceed twice the light compensation: with 3 s, an interval of 6 is refused and 7
  // accepted.
  if (interval < 1)
    message = "ids_capspanerr";
  else if (totalRadio->isChecked())
    message = getCapTotalTime() < 1 ? "ids_captterr" : nullptr;
  else if (lightCompBox->isChecked() && interval <= 2 * getLightCompTime())
    message = "ids_capstless";
  if (message) {
    VxMessageBox(this, MapLoader::text(message), kButtonOk, kButtonOk).display();
    return;
  }
  // Taken before setAutoCapStatus flips running_. The panel changes state before the signal goes
  // out, so a receiver of startCapture already sees the new isRunning() and can undo it with
  // setAutoCapStatus(false).
  const bool start = !running_;
  setAutoCapStatus(start);
  emit startCapture(start);
}

// Emits nothing, so ending a run from outside does not come back as another startCapture. A call
// with the current state returns at once and leaves the enabled states as they are.
void VxOemCapturePanel_MORLA::setAutoCapStatus(const bool& on) {
  if (running_ == on) return;
  running_ = on;
  enableUI(15, !on);
  // Group 15 includes the capture button, which must stay usable during a run as the stop button;
  // this has to follow enableUI, which has just disabled it.
  capButton->setEnabled(true);
  showRunState();
}

void VxOemCapturePanel_MORLA::showRunState() {
  capButton->setText(MapLoader::text(running_ ? "ids_stopdspz" : "ids_strtdspz"));
  capButton->setIcon(QIcon(running_ ? QStringLiteral(":/images/morlastop.svg")
                                    : QStringLiteral(":/images/morlastart.svg")));
}

// Changes only what can be operated, not running_. Group 15 also goes on to the base class, after
// this panel's own controls.
void VxOemCapturePanel_MORLA::enableUI(int group, bool on) {
  if (group == 15) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             coarseAdd, coarseReduce, fineAdd, fineReduce, focusSlider, lightSlider,
             intervalMinutes, intervalSeconds, continuousRadio, countRadio, totalRadio,
             lightCompBox, capButton, dateBox, timeBox, tempBox})
      control->setEnabled(on);
    // These four depend on a choice as well, so enabling the group must not open the box of a mode
    // that is not selected or of an unticked compensation.
    countSpin->setEnabled(on && countRadio->isChecked());
    totalHours->setEnabled(on && totalRadio->isChecked());
    totalMinutes->setEnabled(on && totalRadio->isChecked());
    lightCompSpin->setEnabled(on && lightCompBox->isChecked());
  }
  VxCapturePanel::enableUI(group, on);
}

// --- Information and watermark ---------------------------------------------------------------------

void VxOemCapturePanel_MORLA::showInfo() {
  // Date and time come from a single reading, so they cannot disagree when midnight passes between
  // them.
  const QDateTime now = QDateTime::currentDateTime();
  const QString date = now.toString(QStringLiteral("yyyy.MM.dd"));
  const QString time = now.toString(QStringLiteral("hh:mm:ss"));
  // Stays empty when the title bar's parent is not a VxCtrlPanel or has no camera.
  QString temperature;
  if (auto* dock = qobject_cast<VxCtrlPanel*>(titleBarParent_))
    if (dock->camera) temperature = dock->camera->tempInfo(false);
  dateValue->setText(date);
  timeValue->setText(time);
  tempValue->setText(temperature);

  QString text;
  // Puts a space only between parts: time and temperature without the date give no leading space.
  const auto append = [&text](const QString& part) {
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += part;
  };
  if (dateBox->isChecked()) text = date;
  if (timeBox->isChecked()) append(time);
  if (tempBox->isChecked()) append(temperature);
  // Emitted on each tick and each click, even when empty; that is how receivers learn that the
  // last box was unticked.
  emit showWatermark(text);
}

// A click refreshes at once instead of waiting up to a second for the next tick.
void VxOemCapturePanel_MORLA::onInfoCkbClicked() { showInfo(); }
void VxOemCapturePanel_MORLA::onInfoTimeout() { showInfo(); }

// Can be repeated in either direction: stopping without a timer deletes a null pointer, which does
// nothing, and starting again reuses the timer.
void VxOemCapturePanel_MORLA::startInfoTimer(bool on) {
  if (!on) {
    delete infoTimer_;
    infoTimer_ = nullptr;
    return;
  }
  // The timer is connected only when it is created; connecting on every start would run showInfo
  // several times per tick.
  if (!infoTimer_) {
    infoTimer_ = new QTimer(this);
    infoTimer_->setInterval(1000);
    connect(infoTimer_, &QTimer::timeout, this, &VxOemCapturePanel_MORLA::onInfoTimeout);
  }
  infoTimer_->start();
}

// --- Stored settings ---------------------------------------------------------------------------

void VxOemCapturePanel_MORLA::loadCapParams() {
  // The pointer owns the settings object and must outlive the reference and the lambda that use
  // it.
  const std::unique_ptr<QSettings> file = openApplicationSettings();
  QSettings& settings = *file;
  // The fallback covers only a missing key; a stored text that is not a number reads as 0.
  const auto number = [&settings](const char* key, int fallback) {
    return settings.value(QLatin1String(key), fallback).toInt();
  };
  dateBox->setChecked(settings.value(QStringLiteral("OemCaptureWatermarkDate"), false).toBool());
  timeBox->setChecked(settings.value(QStringLiteral("OemCaptureWatermarkTime"), false).toBool());
  tempBox->setChecked(settings.value(QStringLiteral("OemCaptureWatermarkTemp"), false).toBool());
  // The default of 300 s is split into 5 min and 0 s.
  const int interval = number("OemCaptureTime", defaultCapTime_);
  intervalMinutes->setValue(interval / 60);
  intervalSeconds->setValue(interval % 60);
  countSpin->setValue(number("OemCaptureNumber", defaultCapNum_));
  const int total = number("OemCaptureTotalTime", defaultTotalTime_);
  totalHours->setValue(total / 3600);
  // Evaluated from left to right: 5400 leaves 1800 after the full hour, which makes 30 min.
  // Seconds beyond a full minute are dropped.
  totalMinutes->setValue(total % 3600 / 60);
  lightCompSpin->setValue(number("OemCaptureLightComp", defaultLightComp_));
  lightCompBox->setChecked(number("OemCaptureLight", 0) != 0);
  // setChecked does not emit clicked, so onCapCompCkbClicked has not run and the box must be
  // matched by hand.
  lightCompSpin->setEnabled(lightCompBox->isChecked());
  // A mode outside the three is continuous capture.
  const int mode = number("OemCaptureMode", 0);
  setCapMode(mode >= 0 && mode <= 2 ? mode : 0);
  // Kept aside instead of being put on the slider, whose range is known only once
  // setLightSourceValue is called; -1 marks that nothing is stored.
  lightValue_ = number("OemCaptureLightVal", -1);
}

void VxOemCapturePanel_MORLA::saveCapParams() {
  const std::unique_ptr<QSettings> file = openApplicationSettings();
  QSettings& settings = *file;
  settings.setValue(QStringLiteral("OemCaptureTime"), getCapTime());
  settings.setValue(QStringLiteral("OemCaptureNumber"), countSpin->value());
  // Read from the boxes, because getCapTotalTime returns 0 outside total-time mode and would wipe
  // the user's entry; the count above and the compensation below are read directly for the same
  // reason.
  settings.setValue(QStringLiteral("OemCaptureTotalTime"),
                    totalHours->value() * 3600 + totalMinutes->value() * 60);
  settings.setValue(QStringLiteral("OemCaptureLightComp"), lightCompSpin->value());
  settings.setValue(QStringLiteral("OemCaptureWatermarkDate"), dateBox->isChecked());
  settings.setValue(QStringLiteral("OemCaptureWatermarkTime"), timeBox->isChecked());
  settings.setValue(QStringLiteral("OemCaptureWatermarkTemp"), tempBox->isChecked());
  // The mode comes from the radio buttons, not capMode_, so one of 0, 1 and 2 is always written.
  settings.setValue(QStringLiteral("OemCaptureMode"),
                    continuousRadio->isChecked() ? 0 : countRadio->isChecked() ? 1 : 2);
  settings.setValue(QStringLiteral("OemCaptureLight"), lightCompBox->isChecked() ? 1 : 0);
  // Read from the slider because a drag moves it without changing lightValue_.
  settings.setValue(QStringLiteral("OemCaptureLightVal"), lightSlider->value());
}
