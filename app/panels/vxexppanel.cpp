// The exposure-panel interface with its neutral defaults, and the two
// exposure panels.
#include "panels/vxexppanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "shell/maploader.h"
#include "shell/vxutils.h"

namespace {

const char kExposureIcon[] = ":/images/exposure.png";
const int kGridColumns = 8;
const int kSliderHeight = 16;

// The slider has no parent yet; it gets one when its layout is installed in finishGroupBox. It
// starts with Qt's range of 0 to 99.
QSlider* makeSlider() {
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setMaximumHeight(kSliderHeight);
  return slider;
}

// Applies a (value, minimum, maximum) triple: 0 and 0 keep the range.
void setSliderRange(QSlider* slider, int minimum, int maximum) {
  // One bound other than 0 is enough: 0 and 500 set a new range, 0 and 0 leave the old one.
  if (minimum != 0 || maximum != 0) slider->setRange(minimum, maximum);
}

// A name on the left of a row and its value on the right, above a slider
// across the grid.
void addSliderRows(QGridLayout* grid, int row, QLabel* name, QWidget* value, QSlider* slider) {
  // Each call uses the given row and the next one, so the rows passed in must be at least two
  // apart.
  grid->addWidget(name, row, 0, Qt::AlignLeft);
  grid->addWidget(value, row, kGridColumns - 1, Qt::AlignRight);
  grid->addWidget(slider, row + 1, 0, 1, kGridColumns);
}

}  // namespace

// --- The interface -----------------------------------------------------------------------------

VxExpPanel::VxExpPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  // initPanel is not called here: the derived builders cannot be reached through virtual calls
  // from a base constructor. Each concrete panel calls it in its own constructor.
  titleBarParent_ = titleBarParent;
}

void VxExpPanel::hideStatusChanged() { emit expPanelHideStatusChanged(1); }
// The dock calls the whole interface on whichever panel is chosen. These empty defaults let a
// panel without a certain control ignore the call, so the dock needs no test of the variant.
void VxExpPanel::enableTarget(bool) {}
void VxExpPanel::enableExpTime(bool) {}
void VxExpPanel::enableGain(bool) {}
void VxExpPanel::enableLLC(bool) {}
void VxExpPanel::enableAE(bool) {}
void VxExpPanel::enableDefBtn(bool) {}
void VxExpPanel::setAutoExp(bool) {}
void VxExpPanel::setLLC(bool) {}
// A panel without an automatic mode counts as manual.
bool VxExpPanel::isAutoExp() const { return false; }
void VxExpPanel::setTargetValue(int, int, int) {}
void VxExpPanel::setGainValue(int, int, int) {}
void VxExpPanel::setExpTimeValue(int, int, int) {}
int VxExpPanel::getExpSliderPos() const { return 0; }
int VxExpPanel::getGainSliderPos() const { return 0; }
void VxExpPanel::setTargetLabel(int) {}
void VxExpPanel::setExpTimeLabel(unsigned int) {}
void VxExpPanel::setGainLabel(int) {}

// --- The shared controls -----------------------------------------------------------------------

VxExpTimeGainPanel::VxExpTimeGainPanel(QWidget* titleBarParent) : VxExpPanel(titleBarParent) {}

// Creates and connects what both panels share, but places nothing. Each initGroupBox has to call
// it before it adds these widgets to a grid.
void VxExpTimeGainPanel::makeSharedControls() {
  aeCheck_ = new QCheckBox(MapLoader::text("ids_autoe"));
  // Passed straight on, for clicks and for setAutoExp alike. The sliders are not enabled or
  // disabled by this signal; that happens in setAutoExp and the enable methods.
  connect(aeCheck_, &QCheckBox::stateChanged, this, &VxExpPanel::stateAEChanged);

  expTimeName_ = new QLabel(MapLoader::text("ids_expti"));
  expTimeSlider_ = makeSlider();
  expTimeButton_ = new QPushButton(QStringLiteral("10ms"));
  connect(expTimeSlider_, &QSlider::valueChanged, this,
          &VxExpTimeGainPanel::onValueChangedExpTime);
  connect(expTimeSlider_, &QSlider::sliderPressed, this, &VxExpPanel::sliderPressed);
  // One release gives two signals, in this order: the general end of a drag first, then the one by
  // which a listener knows that it was the exposure time. The gain slider sends the general one
  // alone.
  connect(expTimeSlider_, &QSlider::sliderReleased, this, [this] {
    emit sliderReleased();
    emit expTimeSliderReleased();
  });
  connect(expTimeButton_, &QPushButton::clicked, this, &VxExpPanel::valueExpTimeEdit);

  gainName_ = new QLabel(MapLoader::text("ids_gain"));
  gainSlider_ = makeSlider();
  gainValue_ = new QLabel(QStringLiteral("1.00"));
  connect(gainSlider_, &QSlider::valueChanged, this, &VxExpTimeGainPanel::onValueChangedExpGain);
  connect(gainSlider_, &QSlider::sliderPressed, this, &VxExpPanel::sliderPressed);
  connect(gainSlider_, &QSlider::sliderReleased, this, &VxExpPanel::sliderReleased);

  defaultsButton_ = new QPushButton(MapLoader::text("ids_defaults"));
  // Names for tests and style sheets.
  aeCheck_->setObjectName(QStringLiteral("autoExposure"));
  expTimeSlider_->setObjectName(QStringLiteral("exposureTime"));
  expTimeButton_->setObjectName(QStringLiteral("exposureTimeButton"));
  gainSlider_->setObjectName(QStringLiteral("gain"));
  gainValue_->setObjectName(QStringLiteral("gainValue"));
  defaultsButton_->setObjectName(QStringLiteral("defaults"));
  connect(defaultsButton_, &QPushButton::clicked, this, &VxExpPanel::clickedExpDft);
}

QGridLayout* VxExpTimeGainPanel::makeGrid() {
  auto* grid = new QGridLayout;
  // The sliders span all eight columns, so every gap between them would
  // count: the names and values need the width more.
  grid->setHorizontalSpacing(0);
  return grid;
}

// Fills rows 4 to 7. Rows 0 to 3 are left for what differs: the target sliders in one panel, the
// low-light box in the other.
void VxExpTimeGainPanel::addTimeAndGainRows(QGridLayout* grid) {
  addSliderRows(grid, 4, expTimeName_, expTimeButton_, expTimeSlider_);
  addSliderRows(grid, 6, gainName_, gainValue_, gainSlider_);
}

// Setting the layout gives the widgets of the grid and the button their parent, the new group box.
// A control created but never put into the grid would be left without one.
void VxExpTimeGainPanel::finishGroupBox(QGridLayout* grid) {
  auto* column = new QVBoxLayout;
  column->addLayout(grid);
  column->addWidget(defaultsButton_);
  groupBox_ = new QGroupBox;
  groupBox_->setLayout(column);
}

// Combines what the dock allows with the state of the check box: time and gain can be moved when
// they are allowed and the exposure is manual. It is run again after a change of either; the panel
// with the target extends it.
void VxExpTimeGainPanel::applyEnabledStates() {
  const bool manual = !aeCheck_->isChecked();
  expTimeSlider_->setEnabled(expTimeAllowed_ && manual);
  // The button follows the slider computed just before and also needs timeEdit, a plain field.
  // Whoever sets that field has to trigger this method afterwards for it to take effect.
  expTimeButton_->setEnabled(expTimeSlider_->isEnabled() && timeEdit);
  gainSlider_->setEnabled(gainAllowed_ && manual);
}

void VxExpTimeGainPanel::enableExpTime(bool enabled) {
  // The permission is remembered instead of applied directly, so that it comes back when the
  // exposure returns to manual.
  expTimeAllowed_ = enabled;
  applyEnabledStates();
}

void VxExpTimeGainPanel::enableGain(bool enabled) {
  gainAllowed_ = enabled;
  applyEnabledStates();
}

void VxExpTimeGainPanel::enableAE(bool enabled) { aeCheck_->setEnabled(enabled); }
void VxExpTimeGainPanel::enableDefBtn(bool enabled) { defaultsButton_->setEnabled(enabled); }

void VxExpTimeGainPanel::setAutoExp(bool on) {
  // A change emits stateAEChanged here, before the enabled states are updated, so a listener still
  // finds the old ones. They are recomputed afterwards from the new state, even if nothing
  // changed.
  aeCheck_->setChecked(on);
  applyEnabledStates();
}

bool VxExpTimeGainPanel::isAutoExp() const { return aeCheck_->isChecked(); }

void VxExpTimeGainPanel::setGainValue(int value, int minimum, int maximum) {
  // Range before value, or the value would be clamped to the old range. In manual mode each
  // resulting move is also emitted as a gain.
  setSliderRange(gainSlider_, minimum, maximum);
  gainSlider_->setValue(value);
}

void VxExpTimeGainPanel::setExpTimeValue(int position, int minimum, int maximum) {
  // The range is applied first, so the comparison below is made with the already clamped position.
  // With the slider at 100, a position of 101 leaves it there and 102 moves it.
  setSliderRange(expTimeSlider_, minimum, maximum);
  // The slider's own snapping must not make it jitter by one step.
  if (qAbs(position - expTimeSlider_->value()) > 1) expTimeSlider_->setValue(position);
}

int VxExpTimeGainPanel::getExpSliderPos() const { return expTimeSlider_->value(); }
int VxExpTimeGainPanel::getGainSliderPos() const { return gainSlider_->value(); }

void VxExpTimeGainPanel::setExpTimeLabel(unsigned int time) {
  // The panel's own labelMicroseconds brings the time to one unit, so the formatting below need
  // not know msUnit.
  expTimeButton_->setText(exposureText(labelMicroseconds(time)));
}

void VxExpTimeGainPanel::setGainLabel(int gain) { gainValue_->setText(gainText(gain)); }

// Below a minute everything is given in milliseconds: 1 second, 250 milliseconds and 500
// microseconds become 1250.50ms. From a minute on the parts are listed and the microseconds are
// dropped: 2 minutes, 3 seconds and 45 milliseconds become 02m03s45.00ms.
QString VxExpTimeGainPanel::exposureText(unsigned long long microseconds) {
  unsigned int h = 0, m = 0, s = 0, ms = 0, us = 0;
  formatTime(static_cast<unsigned long>(microseconds), h, m, s, ms, us);
  if (h != 0)
    return QString::asprintf("%.2dh%.2dm%.2ds%.2fms", static_cast<int>(h), static_cast<int>(m),
                             static_cast<int>(s), static_cast<double>(ms));
  if (m != 0)
    return QString::asprintf("%.2dm%.2ds%.2fms", static_cast<int>(m), static_cast<int>(s),
                             static_cast<double>(ms));
  return QString::asprintf("%.2fms", s * 1000.0 + ms + us / 1000.0);
}

void VxExpTimeGainPanel::onValueChangedExpTime(int position) {
  // Only a drag by the user asks for a time; setters, keys and the wheel
  // move the slider quietly.
  if (expTimeSlider_->isSliderDown() && !isAutoExp()) emit valueExpTimeChanged(position);
}

void VxExpTimeGainPanel::onValueChangedExpGain(int value) {
  // Unlike the exposure time, the gain is reported for setters, keys and the wheel too, as long as
  // the exposure is manual. In automatic mode the slider merely displays, and the label follows in
  // both cases.
  if (!isAutoExp()) emit valueExpGainChanged(value);
  setGainLabel(value);
}

// --- The panel with the target -----------------------------------------------------------------

VxNExpPanel::VxNExpPanel(QWidget* titleBarParent) : VxExpTimeGainPanel(titleBarParent) {
  initPanel();
}

void VxNExpPanel::initNavBar() { makeNavBar(kExposureIcon, "ids_expandgain"); }

void VxNExpPanel::initGroupBox() {
  // Has to come first: aeCheck_ goes into the grid below, and applyEnabledStates reads it.
  makeSharedControls();
  targetName_ = new QLabel(MapLoader::text("ids_expta"));
  targetSlider_ = makeSlider();
  // The range precedes the value, since 120 would be cut to 99 by a new slider. Both precede the
  // connections, so these starting values emit nothing; the dock replaces the range later.
  targetSlider_->setRange(16, 220);
  targetSlider_->setValue(120);
  targetValue_ = new QLabel(QStringLiteral("120"));
  targetSlider_->setObjectName(QStringLiteral("target"));
  targetValue_->setObjectName(QStringLiteral("targetValue"));
  connect(targetSlider_, &QSlider::valueChanged, this, &VxNExpPanel::onValueChangedAETgt);
  connect(targetSlider_, &QSlider::sliderPressed, this, &VxExpPanel::sliderPressed);
  connect(targetSlider_, &QSlider::sliderReleased, this, &VxExpPanel::sliderReleased);

  QGridLayout* grid = makeGrid();
  grid->addWidget(aeCheck_, 0, 0, 1, kGridColumns, Qt::AlignLeft);
  addSliderRows(grid, 2, targetName_, targetValue_, targetSlider_);
  addTimeAndGainRows(grid);
  finishGroupBox(grid);
}

void VxNExpPanel::applyEnabledStates() {
  VxExpTimeGainPanel::applyEnabledStates();
  // The opposite of time and gain: the target can be moved while automatic exposure is on.
  targetSlider_->setEnabled(targetAllowed_ && aeCheck_->isChecked());
}

void VxNExpPanel::enableTarget(bool enabled) {
  targetAllowed_ = enabled;
  applyEnabledStates();
}

void VxNExpPanel::setTargetValue(int value, int minimum, int maximum) {
  setSliderRange(targetSlider_, minimum, maximum);
  targetSlider_->setValue(value);
}

void VxNExpPanel::setTargetLabel(int target) { targetValue_->setText(QString::number(target)); }

unsigned long long VxNExpPanel::labelMicroseconds(unsigned int time) const {
  // The factor is 64 bits wide, so the product is too: 5000000 milliseconds give 5000000000
  // microseconds, more than 32 bits hold.
  return msUnit ? time * 1000ULL : time;
}

QString VxNExpPanel::gainText(int gain) const {
  // The gain comes in hundredths: 150 is shown as 1.50.
  return QStringLiteral("%1").arg(gain / 100.0, 2, 'f', 2, QLatin1Char(' '));
}

void VxNExpPanel::onValueChangedAETgt(int value) {
  // Reported in automatic mode only, the reverse of the gain; the label is written in either mode.
  if (isAutoExp()) emit valueAETgtChanged(value);
  setTargetLabel(value);
}

// --- The panel with low-light compensation -----------------------------------------------------

VxLLExpPanel::VxLLExpPanel(QWidget* titleBarParent) : VxExpTimeGainPanel(titleBarParent) {
  initPanel();
}

void VxLLExpPanel::initNavBar() { makeNavBar(kExposureIcon, "ids_expandgain"); }

void VxLLExpPanel::initGroupBox() {
  llcCheck_ = new QCheckBox(MapLoader::text("IDD_CAMERAEXPOSURE.ll"));
  // Disabled until enableLLC allows it. The box does not depend on automatic exposure and takes no
  // part in applyEnabledStates.
  llcCheck_->setEnabled(false);
  llcCheck_->setObjectName(QStringLiteral("lowLight"));
  connect(llcCheck_, &QCheckBox::stateChanged, this, &VxExpPanel::stateLLCChanged);
  makeSharedControls();

  QGridLayout* grid = makeGrid();
  grid->addWidget(aeCheck_, 0, 0, 1, kGridColumns, Qt::AlignLeft);
  grid->addWidget(llcCheck_, 1, 0, 1, kGridColumns, Qt::AlignLeft);
  addTimeAndGainRows(grid);
  finishGroupBox(grid);
}

void VxLLExpPanel::enableLLC(bool enabled) { llcCheck_->setEnabled(enabled); }
// A changed state emits stateLLCChanged, as a click does.
void VxLLExpPanel::setLLC(bool on) { llcCheck_->setChecked(on); }

QString VxLLExpPanel::gainText(int gain) const {
  // Here the gain is taken as it is, not in hundredths: 3 is shown as 3.0.
  return QStringLiteral("%1").arg(static_cast<double>(gain), 2, 'f', 1, QLatin1Char(' '));
}
