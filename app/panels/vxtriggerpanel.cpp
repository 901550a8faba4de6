// The trigger panel: video or trigger mode, the exposure controls of video
// mode, the gain, and the trigger source, time, frame count and buttons.
#include "panels/vxtriggerpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtGlobal>
#include <cstdlib>

#include "panels/vxexppanel.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxutils.h"

namespace {

// Source numbers of the two kinds of source list.
constexpr int kIoSoftware = 5;
// This and the next number are also indexes into kIoSources ("ids_ioctrlco" at 3, "ids_ioctrlpw"
// at 4). Reordering that array alone would make onTriggerSourceChanged grey out the boxes for the
// wrong source.
constexpr int kIoCounter = 3;
constexpr int kIoPulse = 4;
constexpr int kPlainSoftware = 0;
constexpr int kPlainExternal = 1;

// Independent bits of the model flags: a model may have either, both or neither, and
// initTriggerSource lists entries accordingly.
constexpr unsigned int kFlagSoftwareTrigger = 0x80000;
constexpr unsigned int kFlagExternalTrigger = 0x100000;

// The external sources of a camera with I/O lines, numbers 0 to 4.
const char* const kIoSources[] = {"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1", "ids_ioctrlco",
                                  "ids_ioctrlpw"};

QSlider* makeSlider(const char* name) {
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setMaximumHeight(DpiScale(16));
  slider->setObjectName(QLatin1String(name));
  return slider;
}

QLabel* makeLabel(const QString& text, Qt::Alignment alignment) {
  auto* label = new QLabel(text);
  label->setAlignment(alignment | Qt::AlignVCenter);
  return label;
}

QPushButton* makeButton(const char* key, const char* name) {
  auto* button = new QPushButton(MapLoader::text(key));
  button->setObjectName(QLatin1String(name));
  return button;
}

}  // namespace

// initPanel is called from this constructor because virtual calls reach this class's overrides
// only from here on; from a base constructor they would not.
VxTriggerPanel::VxTriggerPanel(QWidget* titleBarParent) : VxCapturePanel(titleBarParent) {
  initPanel();
}

void VxTriggerPanel::initNavBar() { makeNavBar(":/images/res.png", "ids_capres"); }

void VxTriggerPanel::hideStatusChanged() { emit expPanelHideStatusChanged(1); }

// The box is made first because the radios take it as parent. The other widgets start without a
// parent and pass to a box when its layout is set, so the final setLayout is what ties the panel
// together.
void VxTriggerPanel::initGroupBox() {
  groupBox_ = new QGroupBox;
  auto* column = new QVBoxLayout;
  column->addLayout(makeCaptureButtons());

  QGridLayout* top = makeResolutionGrid(7);
  gainName_ = makeLabel(MapLoader::text("ids_gain"), Qt::AlignLeft);
  gainValue_ = makeLabel(QStringLiteral("1.00"), Qt::AlignRight);
  gainValue_->setObjectName(QStringLiteral("gainValue"));
  // Keeps Qt's default range until setExpGainValue brings another. Its slot reads aeCheck_ and
  // triggerRadio_, which are created further down, so nothing may move this slider before they
  // exist.
  gainSlider_ = makeSlider("gain");
  connect(gainSlider_, &QSlider::valueChanged, this, &VxTriggerPanel::onExpGainValueChanged);
  top->addWidget(gainName_, 2, 0, Qt::AlignLeft);
  top->addWidget(gainValue_, 2, 7, Qt::AlignRight);
  top->addWidget(gainSlider_, 3, 0, 1, 8);
  column->addLayout(top);

  // Both radios are children of the group box, so they exclude each other.
  videoRadio_ = new QRadioButton(MapLoader::text("IDD_CAMERATRIGGER.vm"), groupBox_);
  videoRadio_->setObjectName(QStringLiteral("videoMode"));
  videoRadio_->setChecked(true);
  // clicked fires for the user and not for setChecked, so setVideoModeOn can check a radio without
  // being called again through this connection.
  connect(videoRadio_, &QRadioButton::clicked, this, &VxTriggerPanel::onVideoModeClicked);
  triggerRadio_ = new QRadioButton(MapLoader::text("IDD_CAMERATRIGGER.tr"), groupBox_);
  triggerRadio_->setObjectName(QStringLiteral("triggerMode"));
  connect(triggerRadio_, &QRadioButton::clicked, this, &VxTriggerPanel::onTriggerModeClicked);

  column->addWidget(videoRadio_);
  column->addWidget(makeVideoGroup());
  column->addWidget(triggerRadio_);
  column->addWidget(makeTriggerGroup());
  groupBox_->setLayout(column);
}

QGroupBox* VxTriggerPanel::makeVideoGroup() {
  aeCheck_ = new QCheckBox(MapLoader::text("ids_autoe"));
  aeCheck_->setObjectName(QStringLiteral("autoExposure"));
  // stateChanged, unlike clicked, also fires when setAutoExp changes the box from code.
  connect(aeCheck_, &QCheckBox::stateChanged, this, &VxCapturePanel::aexpStateChanged);
  targetName_ = makeLabel(MapLoader::text("ids_expta"), Qt::AlignLeft);
  targetValue_ = makeLabel(QStringLiteral("120"), Qt::AlignRight);
  targetValue_->setObjectName(QStringLiteral("targetValue"));
  targetSlider_ = makeSlider("target");
  targetSlider_->setRange(16, 220);
  // Set before the connection below, so the starting value emits no request; the label's "120" is
  // written by hand to match.
  targetSlider_->setValue(120);
  connect(targetSlider_, &QSlider::valueChanged, this, &VxTriggerPanel::onExpTgtValueChanged);
  expTimeName_ = makeLabel(MapLoader::text("ids_expti"), Qt::AlignLeft);
  expTimeButton_ = new QPushButton(QStringLiteral("10ms"));
  expTimeButton_->setObjectName(QStringLiteral("exposureTimeButton"));
  connect(expTimeButton_, &QPushButton::clicked, this, &VxCapturePanel::valueExpTimeEdit);
  expTimeSlider_ = makeSlider("exposureTime");
  connect(expTimeSlider_, &QSlider::valueChanged, this, &VxTriggerPanel::onExpTimeValueChanged);
  connect(expTimeSlider_, &QSlider::sliderReleased, this, &VxCapturePanel::expTimeSliderReleased);

  auto* grid = new QGridLayout;
  grid->addWidget(aeCheck_, 0, 0, 1, 8, Qt::AlignLeft);
  grid->addWidget(targetName_, 2, 0, Qt::AlignLeft);
  grid->addWidget(targetValue_, 2, 7, Qt::AlignRight);
  grid->addWidget(targetSlider_, 3, 0, 1, 8);
  grid->addWidget(expTimeName_, 4, 0, Qt::AlignLeft);
  grid->addWidget(expTimeButton_, 4, 7, Qt::AlignRight);
  grid->addWidget(expTimeSlider_, 5, 0, 1, 8);
  videoGroup_ = new QGroupBox;
  videoGroup_->setObjectName(QStringLiteral("videoGroup"));
  videoGroup_->setLayout(grid);
  return videoGroup_;
}

QGroupBox* VxTriggerPanel::makeTriggerGroup() {
  sourceList_ = new QComboBox;
  sourceList_->setObjectName(QStringLiteral("triggerSource"));
  // Starting content until initTriggerSource rebuilds the list for the camera. The list's change
  // signal is connected there and not here, so filling it reports no source.
  for (int source = 0; source < 5; ++source)
    sourceList_->addItem(MapLoader::text(kIoSources[source]), source);
  sourceList_->addItem(MapLoader::text("ids_sw"), kIoSoftware);
  triggerTimeName_ = makeLabel(MapLoader::text("ids_expti"), Qt::AlignLeft);

  static const char* const kBoxNames[] = {"hours", "minutes", "seconds", "milliseconds",
                                          "microseconds"};
  // Index 0 to 4 runs from the largest unit to the smallest in these names, in timeBoxes_ and in
  // the arrays filled through formatTime. The sums and the enabling of the boxes depend on that
  // one order.
  const QString units[] = {QStringLiteral("h"), QStringLiteral("m"), QStringLiteral("s"),
                           QStringLiteral("ms"), MapLoader::text("ids_us")};
  auto* time = new QGridLayout;
  for (int unit = 0; unit < 5; ++unit) {
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(kBoxNames[unit]));
    // Minutes and seconds go to 99, not 59: 90 in the seconds box is a valid entry and counts as
    // 90000000 microseconds.
    box->setRange(0, unit < 3 ? 99 : 999);
    connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VxTriggerPanel::onTriggerTimeChanged);
    timeBoxes_[unit] = box;
    // Each unit is centred over its box: a third of the box is too narrow
    // for "m" with some fonts.
    time->addWidget(new QLabel(units[unit]), 0, 3 * unit, 1, 3, Qt::AlignCenter);
    time->addWidget(box, 1, 3 * unit, 1, 3);
  }

  singleButton_ = makeButton("IDD_CAMERATRIGGER.si", "single");
  connect(singleButton_, &QPushButton::pressed, this, &VxTriggerPanel::onBtnSingleClicked);
  loopButton_ = makeButton("IDD_CAMERATRIGGER.lp", "loop");
  connect(loopButton_, &QPushButton::pressed, this, &VxTriggerPanel::onBtnLoopClicked);
  sequenceButton_ = makeButton("IDD_CAMERATRIGGER.sq", "sequence");
  connect(sequenceButton_, &QPushButton::pressed, this, &VxTriggerPanel::onBtnSeqClicked);
  optionButton_ = makeButton("ids_option", "option");
  connect(optionButton_, &QPushButton::clicked, this, &VxCapturePanel::btnOptionClicked);
  numberBox_ = new QSpinBox;
  numberBox_->setObjectName(QStringLiteral("triggerNumber"));
  numberBox_->setRange(1, 65534);
  numberBox_->setValue(1);
  connect(numberBox_, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &VxCapturePanel::triggerNumberChange);

  // One row under the other, so that what one row needs never squeezes
  // another: the source list under its label at the panel's whole width
  // (in some languages its entries need all of it), the time, and the
  // buttons, where the loop button may use the column the number leaves.
  auto* buttons = new QGridLayout;
  buttons->addWidget(singleButton_, 0, 0, Qt::AlignLeft);
  buttons->addWidget(loopButton_, 0, 1, 1, 2, Qt::AlignRight);
  buttons->addWidget(sequenceButton_, 1, 0, Qt::AlignLeft);
  buttons->addWidget(numberBox_, 1, 1, Qt::AlignLeft);
  buttons->addWidget(optionButton_, 1, 2, Qt::AlignRight);
  auto* rows = new QVBoxLayout;
  rows->addWidget(makeLabel(MapLoader::text("IDD_CAMERATRIGGER.ts"), Qt::AlignLeft));
  rows->addWidget(sourceList_);
  rows->addWidget(triggerTimeName_);
  rows->addLayout(time);
  rows->addLayout(buttons);
  triggerGroup_ = new QGroupBox;
  triggerGroup_->setObjectName(QStringLiteral("triggerGroup"));
  triggerGroup_->setLayout(rows);
  return triggerGroup_;
}

// --- The capture-panel interface ----------------------------------------------------------------

void VxTriggerPanel::enableUI(int group, bool on) {
  // A group number without a case here changes nothing in this class; every group is passed on to
  // the base class after the switch.
  switch (group) {
    case 4:
      videoRadio_->setEnabled(on);
      triggerRadio_->setEnabled(on);
      // Each group box needs both `on` and its own radio, so enabling the modes again never opens
      // the controls of the mode that is not chosen.
      videoGroup_->setEnabled(on && !triggerRadio_->isChecked());
      triggerGroup_->setEnabled(on && triggerRadio_->isChecked());
      break;
    case 6:
      targetSlider_->setEnabled(on);
      break;
    case 7:
      expTimeSlider_->setEnabled(on);
      // The button needs timeEdit as well as `on`; disabled, it still shows the exposure time as
      // its text.
      expTimeButton_->setEnabled(on && timeEdit);
      break;
    case 8:
      gainSlider_->setEnabled(on);
      break;
    case 11:
      singleButton_->setEnabled(on);
      break;
    case 12:
      loopButton_->setEnabled(on);
      break;
    case 13:
      sequenceButton_->setEnabled(on);
      break;
    default:
      break;
  }
  VxCapturePanel::enableUI(group, on);
}

void VxTriggerPanel::setAutoExp(bool on) {
  aeCheck_->setChecked(on);
  // Automatic exposure swaps the controls: on leaves the target slider usable, off leaves the time
  // and the gain. These calls follow setChecked, so they have the last word over what a directly
  // connected receiver of aexpStateChanged does to the sliders.
  enableUI(7, !on);
  enableUI(8, !on);
  enableUI(6, on);
}

bool VxTriggerPanel::isAutoExp() const { return aeCheck_->isChecked(); }

bool VxTriggerPanel::isTriggerMode() const { return triggerRadio_->isChecked(); }

void VxTriggerPanel::setExpTgtValue(int value, int minimum, int maximum) {
  // 0 and 0 mean "keep the range". A new range has to come before the value: with 16 to 220 still
  // set, a value of 230 meant for 10 to 240 would be clamped to 220.
  if (minimum != 0 || maximum != 0) targetSlider_->setRange(minimum, maximum);
  targetSlider_->setValue(value);
}

void VxTriggerPanel::setExpGainValue(int value, int minimum, int maximum) {
  // Narrowing the range can itself move the slider: at 300, a new range of 100 to 200 first gives
  // 200 and then the value asked for, and each move runs onExpGainValueChanged.
  if (minimum != 0 || maximum != 0) gainSlider_->setRange(minimum, maximum);
  gainSlider_->setValue(value);
}

void VxTriggerPanel::setExpTimeValue(int position, int minimum, int maximum) {
  if (minimum != 0 || maximum != 0) expTimeSlider_->setRange(minimum, maximum);
  // At position 50 a call with 51 changes nothing, while 52 moves the slider.
  if (std::abs(position - expTimeSlider_->value()) > 1) expTimeSlider_->setValue(position);
}

void VxTriggerPanel::setExpTgtLabel(int target) { targetValue_->setText(QString::number(target)); }

void VxTriggerPanel::setExpTimeLabel(unsigned int microseconds) {
  expTimeButton_->setText(VxExpTimeGainPanel::exposureText(microseconds));
}

void VxTriggerPanel::setExpGainLabel(int gain) {
  // The gain is in hundredths: 250 reads "2.5" and 1234 reads "12.3". Such a text has at least
  // three characters, so the field width of 2 adds no padding.
  gainValue_->setText(QStringLiteral("%1").arg(gain / 100.0, 2, 'f', 1));
}

int VxTriggerPanel::getExpTimeSliderPos() const { return expTimeSlider_->value(); }

int VxTriggerPanel::getExpGainSliderPos() const { return gainSlider_->value(); }

void VxTriggerPanel::enableTriggerPanel(bool on, const CameraParam& params) {
  // Taken from the camera's parameters and not from the list, so the result does not depend on
  // which entry is selected at the moment.
  const bool soft = isSoftware(static_cast<int>(params[eParamTriggerSource].val));
  videoRadio_->setEnabled(on);
  triggerRadio_->setEnabled(on);
  sequenceButton_->setEnabled(on);
  optionButton_->setEnabled(on);
  singleButton_->setEnabled(on && soft);
  loopButton_->setEnabled(on && soft);
  sourceList_->setEnabled(on && params[eParamTriggerSource].supported);
  numberBox_->setEnabled(on);
  // Stored even when the panel is being switched off, because onTriggerSourceChanged needs it
  // later to enable the boxes again.
  maxTriggerTime_ = params[eParamTriggerExpoTime].max;
  // While a run is active the time cannot change.
  enableTriggerTimeSpinbox(on ? maxTriggerTime_ : 0);
  repaint();
}

void VxTriggerPanel::setVideoModeOn(bool video) {
  // With an empty list currentSource gives -1, which is never the software source, so the single
  // and loop buttons go off.
  const bool soft = isSoftware(currentSource());
  (video ? videoRadio_ : triggerRadio_)->setChecked(true);
  singleButton_->setEnabled(soft);
  loopButton_->setEnabled(soft);
  videoGroup_->setEnabled(video);
  triggerGroup_->setEnabled(!video);
  // Automatic exposure sets the gain in video mode only.
  gainSlider_->setEnabled(video ? !isAutoExp() : true);
  // Sent last, so a receiver that asks isTriggerMode or looks at the controls finds the new mode
  // in place. It goes out on every call, even when the mode was already set.
  emit captureModeChanged(video);
}

void VxTriggerPanel::triggerDone() {
  running_ = false;
  // All three texts are restored, since running_ does not tell which button started the run.
  singleButton_->setText(MapLoader::text("IDD_CAMERATRIGGER.si"));
  sequenceButton_->setText(MapLoader::text("IDD_CAMERATRIGGER.sq"));
  loopButton_->setText(MapLoader::text("IDD_CAMERATRIGGER.lp"));
  // Sent even when no run was active. If the dock calls this from inside a start request, the stop
  // goes out nested in that request.
  emit trigger(eTriggerStop);
}

// Enables the boxes for the maximum, then fills them one by one. Setting a box from code fires
// valueChanged too, so intermediate sums go out: from 1 s to 2 ms, clearing the seconds reports 0
// and filling the milliseconds reports 2000.
void VxTriggerPanel::setTriggerTimeValue(long microseconds, long maximum) {
  maxTriggerTime_ = maximum;
  enableTriggerTimeSpinbox(maximum);
  unsigned int parts[5] = {};
  // A negative time is raised to 0 first; converted to unsigned as it is, it would become a huge
  // one.
  formatTime(static_cast<unsigned long>(qMax(0L, microseconds)), parts[0], parts[1], parts[2],
             parts[3], parts[4]);
  // A box clamps what it cannot show (100 h shows 99).
  for (int unit = 0; unit < 5; ++unit)
    timeBoxes_[unit]->setValue(static_cast<int>(qMin(parts[unit], 999u)));
}

void VxTriggerPanel::initTriggerSource(unsigned int modelFlags, unsigned int ioLines) {
  // Must be set before isSoftware or onTriggerSourceChanged is used again, as both read the source
  // numbers by it.
  ioSource_ = ioLines != 0;
  // clear() and the first addItem both change the current index and would each report a source.
  // Disconnecting also keeps the connection single: without it, every further call would add one
  // more and a change would be reported several times. The first call finds nothing to disconnect.
  disconnect(sourceList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
             &VxTriggerPanel::onTriggerSourceChanged);
  sourceList_->clear();
  const bool external = modelFlags & kFlagExternalTrigger;
  const bool software = modelFlags & kFlagSoftwareTrigger;
  if (ioSource_) {
    if (external)
      for (int source = 0; source < 5; ++source)
        sourceList_->addItem(MapLoader::text(kIoSources[source]), source);
    if (software) sourceList_->addItem(MapLoader::text("ids_sw"), kIoSoftware);
  } else {
    if (software) sourceList_->addItem(MapLoader::text("ids_sw"), kPlainSoftware);
    if (external) sourceList_->addItem(MapLoader::text("ids_extrigger"), kPlainExternal);
  }
  // With one entry or none there is nothing to choose.
  sourceList_->setEnabled(sourceList_->count() > 1);
  connect(sourceList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxTriggerPanel::onTriggerSourceChanged);
}

void VxTriggerPanel::setTriggerSourceValue(int source, bool enabled) {
  // Looked up by item data, because number and position differ: on a plain model with only the
  // external trigger, source 1 stands at index 0. A number not in the list leaves the selection as
  // it is; a found one that changes the index also runs onTriggerSourceChanged.
  const int index = sourceList_->findData(source);
  if (index >= 0) sourceList_->setCurrentIndex(index);
  sourceList_->setEnabled(enabled);
}

void VxTriggerPanel::setTriggerNumberValue(int number, bool enabled) {
  // The box clamps to 1 to 65534, so 0 shows as 1, and a changed value is reported through
  // triggerNumberChange as if typed.
  numberBox_->setValue(number);
  numberBox_->setEnabled(enabled);
}

long long VxTriggerPanel::getTriggerTimeValue() const {
  // The LL factors matter: one hour is already 3600000000, beyond a 32-bit int, and the boxes at
  // their limits add up to 362439999999.
  return timeBoxes_[0]->value() * 3600000000LL + timeBoxes_[1]->value() * 60000000LL +
         timeBoxes_[2]->value() * 1000000LL + timeBoxes_[3]->value() * 1000LL +
         timeBoxes_[4]->value();
}

bool VxTriggerPanel::isSoftware(int source) const {
  return source == (ioSource_ ? kIoSoftware : kPlainSoftware);
}

void VxTriggerPanel::enableTriggerTimeSpinbox(long long maximum) {
  // Starts from all enabled, so boxes that an earlier, smaller maximum switched off come back.
  for (QSpinBox* box : timeBoxes_) box->setEnabled(true);
  unsigned int parts[5] = {};
  formatTime(static_cast<unsigned long>(qMax(0LL, maximum)), parts[0], parts[1], parts[2], parts[3],
             parts[4]);
  // Stops at the first unit that is not 0. A maximum of 15 s disables hours and minutes;
  // milliseconds stay enabled although their part is 0.
  for (int unit = 0; unit < 5 && parts[unit] == 0; ++unit) timeBoxes_[unit]->setEnabled(false);
}

int VxTriggerPanel::currentSource() const {
  const QVariant data = sourceList_->currentData();
  return data.isValid() ? data.toInt() : -1;
}

// --- Slots --------------------------------------------------------------------------------------

void VxTriggerPanel::onExpTgtValueChanged(int value) {
  // The target counts only under automatic exposure, so otherwise no request goes out, but the
  // label follows the slider in both cases.
  if (isAutoExp()) emit expTgtValueChanged(value);
  setExpTgtLabel(value);
}

// While the handle is not held, moves by setExpTimeValue, the keys or the wheel are not passed on,
// so a position set from code does not come back as a request.
void VxTriggerPanel::onExpTimeValueChanged(int value) {
  // Only a drag by the user asks for a time.
  if (expTimeSlider_->isSliderDown() && !isAutoExp()) emit expTimeValueChanged(value);
}

void VxTriggerPanel::onExpGainValueChanged(int value) {
  // Silent only in video mode with automatic exposure, so a setExpGainValue call then moves the
  // slider without returning as a request. In trigger mode the gain is passed on even with the box
  // checked. The label is left to setExpGainLabel.
  if (!(isAutoExp() && !isTriggerMode())) emit expGainValueChanged(value);
}

void VxTriggerPanel::onVideoModeClicked(bool) { setVideoModeOn(true); }

void VxTriggerPanel::onTriggerModeClicked(bool) { setVideoModeOn(false); }

void VxTriggerPanel::onTriggerSourceChanged(int index) {
  const QVariant data = sourceList_->itemData(index);
  // An emptied list reports index -1, which has no data; there is no source to announce then.
  if (!data.isValid()) return;
  const int source = data.toInt();
  const bool soft = isSoftware(source);
  singleButton_->setEnabled(soft);
  loopButton_->setEnabled(soft);
  sequenceButton_->setEnabled(soft);
  // The pulse generator times itself; a counter counts edges, not frames.
  const bool pulse = ioSource_ && source == kIoPulse;
  // For the other sources this enables all five boxes, and the next line takes away the units that
  // the maximum does not reach.
  for (QSpinBox* box : timeBoxes_) box->setEnabled(!pulse);
  if (!pulse) enableTriggerTimeSpinbox(maxTriggerTime_);
  numberBox_->setEnabled(!pulse && !(ioSource_ && source == kIoCounter));
  // Sent after the controls are set, so what a receiver changes in them is not overwritten here.
  emit triggerSourceChange(source);
}

// The argument is the value of one box; the request carries the sum of all five.
void VxTriggerPanel::onTriggerTimeChanged(int) { emit triggerTimeChange(getTriggerTimeValue()); }

// One flag serves all three buttons. An idle press of loop sets its text to "ids_stop", running_
// to true and emits eTriggerLoop; the next press puts the idle text back, clears the flag and
// emits eTriggerStop.
void VxTriggerPanel::pressTrigger(QPushButton* button, const char* idleKey, eTriggerType start) {
  const bool stop = running_;
  button->setText(MapLoader::text(stop ? idleKey : "ids_stop"));
  // The state changes before the request goes out: the dock may refuse a
  // start and call triggerDone() inside the signal.
  running_ = !stop;
  emit trigger(stop ? eTriggerStop : start);
}

void VxTriggerPanel::onBtnSingleClicked() {
  pressTrigger(singleButton_, "IDD_CAMERATRIGGER.si", eTriggerSingle);
}

void VxTriggerPanel::onBtnLoopClicked() {
  pressTrigger(loopButton_, "IDD_CAMERATRIGGER.lp", eTriggerLoop);
}

void VxTriggerPanel::onBtnSeqClicked() {
  // enableTriggerPanel enables this button without looking at the source, so a press with another
  // source than software is dropped here, before the text or the state changes.
  if (!isSoftware(currentSource())) return;
  pressTrigger(sequenceButton_, "IDD_CAMERATRIGGER.sq", eTriggerSequence);
}
