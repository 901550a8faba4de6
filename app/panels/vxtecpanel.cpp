// The cooling and conversion-gain panels.
#include "panels/vxtecpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "shell/maploader.h"

// --- Cooling -------------------------------------------------------------------------------------

VxTecPanel::VxTecPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxTecPanel::initNavBar() { makeNavBar(":/images/cooling.png", "ids_cool"); }

void VxTecPanel::initGroupBox() {
  groupBox_ = new QGroupBox;

  auto* cooler = new QGroupBox(MapLoader::text("ids_tec"));
  onRadio_ = new QRadioButton(MapLoader::text("IDD_CAMERACOOL.on"));
  onRadio_->setObjectName(QStringLiteral("tecOn"));
  offRadio_ = new QRadioButton(MapLoader::text("IDD_CAMERACOOL.off"));
  offRadio_->setObjectName(QStringLiteral("tecOff"));
  auto* targetLabel = new QLabel(MapLoader::text("ids_ttemp") + QStringLiteral("(") +
                                 MapLoader::text("ids_ucelsius") + QStringLiteral("):"));
  // A line of its own above the box and the button: in the dock's narrow
  // column a long name (in some languages one compound word, which cannot
  // break) leaves them no room beside it.  It breaks rather than being cut.
  targetLabel->setWordWrap(true);
  targetBox_ = new QSpinBox;
  targetBox_->setObjectName(QStringLiteral("tecTarget"));
  applyButton_ = new QPushButton(MapLoader::text("ids_apply"));
  applyButton_->setObjectName(QStringLiteral("tecApply"));
  auto* targetRow = new QHBoxLayout;
  targetRow->addWidget(targetBox_);
  targetRow->addWidget(applyButton_);
  targetRow->addStretch(1);
  auto* coolerColumn = new QVBoxLayout;
  coolerColumn->addWidget(onRadio_);
  coolerColumn->addWidget(targetLabel);
  coolerColumn->addLayout(targetRow);
  coolerColumn->addWidget(offRadio_);
  // Puts both radios under `cooler`. Qt makes radios with one parent exclusive, and `setTecOn` and
  // `onFanSpeedLevelChanged` rely on that: they check one radio and expect the other to lose its
  // check.
  cooler->setLayout(coolerColumn);

  auto* fan = new QGroupBox(MapLoader::text("ids_fan"));
  // No range is set here, so Qt's default of 0 to 99 holds until `setFanSpeedValue` gives one.
  fanSlider_ = new QSlider(Qt::Horizontal);
  fanSlider_->setObjectName(QStringLiteral("fanSpeed"));
  fanSlider_->setTickPosition(QSlider::TicksAbove);
  fanSlider_->setTickInterval(1);
  auto* fanGrid = new QGridLayout;
  fanGrid->addWidget(new QLabel(MapLoader::text("IDD_CAMERACOOL.off")), 0, 0, Qt::AlignLeft);
  fanGrid->addWidget(new QLabel(MapLoader::text("IDD_CAMERACOOL.h")), 0, 7, Qt::AlignRight);
  fanGrid->addWidget(fanSlider_, 1, 0, 1, 8);
  fan->setLayout(fanGrid);

  auto* column = new QVBoxLayout;
  column->addWidget(cooler);
  column->addWidget(fan);
  groupBox_->setLayout(column);

  connect(onRadio_, &QRadioButton::toggled, this, &VxTecPanel::onTecStatusChanged);
  connect(offRadio_, &QRadioButton::toggled, this, &VxTecPanel::onTecStatusChanged);
  connect(applyButton_, &QPushButton::clicked, this, &VxTecPanel::onTecTempChanged);
  connect(fanSlider_, &QSlider::valueChanged, this, &VxTecPanel::onFanSpeedLevelChanged);

  // In tenths: the box starts at 0 with a range of -30 to 40 degrees.
  setTemp(0, -300, 400);
}

void VxTecPanel::setTecOn(bool on) {
  {
    // The switch-over unchecks the other radio: neither may report it.
    const QSignalBlocker blockOn(onRadio_);
    const QSignalBlocker blockOff(offRadio_);
    (on ? onRadio_ : offRadio_)->setChecked(true);
  }
  // The blockers are gone by now, but `onTecStatusChanged` did not run, so the target and the
  // button are updated here by hand.
  targetBox_->setEnabled(onRadio_->isChecked());
  applyButton_->setEnabled(onRadio_->isChecked());
}

void VxTecPanel::enableTecOn(bool enabled) {
  onRadio_->setEnabled(enabled);
  offRadio_->setEnabled(enabled);
  // Enabling the radios says nothing about whether the cooler is on, so the target then waits for
  // `setTecOn` or a toggle.
  if (!enabled) {
    targetBox_->setEnabled(false);
    applyButton_->setEnabled(false);
  }
}

void VxTecPanel::setTemp(int value, int minimum, int maximum) {
  // Integer division drops the tenths toward zero: 255 becomes 25 and -105 becomes -10. The range
  // goes first so that the value is clamped to the new one.
  if (minimum != 0 || maximum != 0) targetBox_->setRange(minimum / 10, maximum / 10);
  targetBox_->setValue(value / 10);
}

void VxTecPanel::setFanSpeedValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  if (minimum != 0 || maximum != 0)
    fanSlider_->setRange(static_cast<int>(minimum), static_cast<int>(maximum));
  // A change runs `onFanSpeedLevelChanged` as a drag would, so loading 0 over a higher level also
  // switches the cooler off.
  fanSlider_->setValue(static_cast<int>(value));
}

void VxTecPanel::enableFanSpeedSet(bool enabled) { fanSlider_->setEnabled(enabled); }

// Runs for the toggle of each radio, so twice for one switch-over; both
// runs see the final state.
void VxTecPanel::onTecStatusChanged() {
  const bool on = onRadio_->isChecked();
  targetBox_->setEnabled(on);
  applyButton_->setEnabled(on);
  if (on) {
    // From off to on, the off radio's toggle runs first and the on radio's second, so this signal
    // goes out twice with the same target. The second run finds the fan at its top and moves
    // nothing.
    emit tecStatusChanged(true, targetBox_->value());
    fanSlider_->setValue(fanSlider_->maximum());
  } else if (offRadio_->isChecked()) {
    emit tecStatusChanged(false, 0);
  }
}

void VxTecPanel::onTecTempChanged() { emit tecTempChanged(targetBox_->value()); }

void VxTecPanel::onFanSpeedLevelChanged(int level) {
  // A stopped fan cannot carry the cooler's heat away.
  if (level == 0) offRadio_->setChecked(true);
  // At level 0 with the cooler on, `tecStatusChanged(false, 0)` has gone out by now, before the
  // fan level. The off branch leaves the fan alone, so the two handlers do not call each other in
  // a loop.
  emit fanSpeedLevelChanged(level);
}

// --- Conversion gain -----------------------------------------------------------------------------

VxGainPanel::VxGainPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxGainPanel::initNavBar() { makeNavBar(":/images/cg.png", "ids_cvtgain"); }

void VxGainPanel::initGroupBox() {
  groupBox_ = new QGroupBox;
  hcgRadio_ = new QRadioButton(QStringLiteral("HCG"));
  hcgRadio_->setObjectName(QStringLiteral("gainHcg"));
  lcgRadio_ = new QRadioButton(QStringLiteral("LCG"));
  lcgRadio_->setObjectName(QStringLiteral("gainLcg"));
  hdrRadio_ = new QRadioButton(QStringLiteral("HDR"));
  hdrRadio_->setObjectName(QStringLiteral("gainHdr"));
  auto* column = new QVBoxLayout;
  for (QRadioButton* radio : {hcgRadio_, lcgRadio_, hdrRadio_}) {
    column->addWidget(radio);
    connect(radio, &QRadioButton::clicked, this, &VxGainPanel::onClickedGain);
  }
  groupBox_->setLayout(column);
}

int VxGainPanel::GetGainMode() {
  // Mode numbers differ from the order on screen, where HCG is on top: LCG is 0. `byMode` in
  // `setGainMode` repeats this numbering and must match it.
  if (lcgRadio_->isChecked()) return 0;
  if (hcgRadio_->isChecked()) return 1;
  if (hdrRadio_->isChecked()) return 2;
  return -1;
}

void VxGainPanel::setGainMode(int levels, int mode, bool checked) {
  if (levels == 1) {
    lcgRadio_->setEnabled(true);
    hcgRadio_->setEnabled(true);
    hdrRadio_->setEnabled(false);
  } else if (levels == 2) {
    for (QRadioButton* radio : {lcgRadio_, hcgRadio_, hdrRadio_}) radio->setEnabled(true);
  } else {
    // Disables the whole box. A later call with 1 or 2 enables the radios but not the box, which
    // stays grey until `setEnable(true)`.
    setEnable(false);
  }

  QRadioButton* const byMode[] = {lcgRadio_, hcgRadio_, hdrRadio_};
  // Tested after the levels, so an unknown mode still updates which radios are enabled, and before
  // `byMode` is indexed.
  if (mode < 0 || mode > 2) {
    setEnable(false);
    return;
  }
  // The mode's radio first: an exclusive radio is unchecked only by
  // checking another.
  byMode[mode]->setChecked(checked);
  // With (2, 1, true), HCG is checked first and Qt unchecks the previous radio; the calls for LCG
  // and HDR then find nothing to change.
  for (int other = 0; other < 3; ++other)
    if (other != mode) byMode[other]->setChecked(!checked);
}

// `clicked` follows the change of check, so a click on HCG emits (1, true).
void VxGainPanel::onClickedGain(bool checked) { emit clickedGain(GetGainMode(), checked); }
