// The flip, frame-speed, light-source, sampling and bit-depth panels.
#include "panels/vxsettingpanels.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "shell/main.h"
#include "shell/maploader.h"

namespace {

// A radio button with its text key's text and an object name.
QRadioButton* makeRadio(const QString& text, const char* name) {
  auto* radio = new QRadioButton(text);
  radio->setObjectName(QLatin1String(name));
  return radio;
}

// A word-wrapped label of a text key.
QLabel* makeNote(const char* key) {
  auto* label = new QLabel(MapLoader::text(key));
  label->setWordWrap(true);
  return label;
}

// The pair setter of the sampling and bit-depth panels: the mode's radio
// takes `checked` and its partner the opposite, the mode's radio first (an
// exclusive radio is unchecked only by checking another); false for a mode
// of neither radio.
bool checkPair(QRadioButton* first, QRadioButton* second, int mode, bool checked) {
  // Mode 0 with `checked` false while the first radio is checked: Qt refuses to uncheck the first,
  // then checking the second unchecks it. Mode 1 with `checked` true: the second is checked, the
  // first loses its check, and the last call finds nothing to change.
  if (mode != 0 && mode != 1) return false;
  QRadioButton* chosen = mode == 0 ? first : second;
  QRadioButton* partner = mode == 0 ? second : first;
  chosen->setChecked(checked);
  partner->setChecked(!checked);
  return true;
}

// The text of a bit depth: "ids_bits" is a format of one integer.
QString bitsText(int bits) {
  // Without a `g_ml` the text falls back to the bare number, for example "16".
  return g_ml ? g_ml->format("ids_bits", {bits}) : QString::number(bits);
}

}  // namespace

// --- Flip ----------------------------------------------------------------------------------------

VxFlipPanel::VxFlipPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  // Must come before `initPanel`, which reaches `makeNavBar` through `initNavBar` and there reads
  // the parent. The other constructors here keep the same order.
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxFlipPanel::initNavBar() { makeNavBar(":/images/flip.png", "ids_flip"); }

void VxFlipPanel::initGroupBox() {
  groupBox_ = new QGroupBox;
  hFlipBox_ = new QCheckBox(MapLoader::text("ids_horz"));
  hFlipBox_->setObjectName(QStringLiteral("hflip"));
  vFlipBox_ = new QCheckBox(MapLoader::text("ids_vert"));
  vFlipBox_->setObjectName(QStringLiteral("vflip"));
  auto* column = new QVBoxLayout;
  column->addWidget(hFlipBox_);
  column->addWidget(vFlipBox_);
  groupBox_->setLayout(column);
  // `clicked` is emitted for the user's action and not for `setChecked`, so `setHFlipChecked` and
  // `setVFlipChecked` can show a state without reporting it back. It is chained straight to the
  // panel's own signal, with no slot between.
  connect(hFlipBox_, &QCheckBox::clicked, this, &VxFlipPanel::clickedHFlip);
  connect(vFlipBox_, &QCheckBox::clicked, this, &VxFlipPanel::clickedVFlip);
}

void VxFlipPanel::setHFlipChecked(bool checked) { hFlipBox_->setChecked(checked); }
void VxFlipPanel::setVFlipChecked(bool checked) { vFlipBox_->setChecked(checked); }
void VxFlipPanel::enabledHFlip(bool enabled) { hFlipBox_->setEnabled(enabled); }
void VxFlipPanel::enabledVFlip(bool enabled) { vFlipBox_->setEnabled(enabled); }

// --- Frame speed ---------------------------------------------------------------------------------

VxFramePanel::VxFramePanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxFramePanel::initNavBar() { makeNavBar(":/images/speed.png", "ids_framerate"); }

void VxFramePanel::initGroupBox() {
  groupBox_ = new QGroupBox;
  speedSlider_ = new QSlider(Qt::Horizontal);
  speedSlider_->setObjectName(QStringLiteral("frameSpeed"));
  speedSlider_->setRange(0, 3);
  speedSlider_->setValue(0);
  speedSlider_->setSingleStep(1);
  speedSlider_->setTickPosition(QSlider::TicksAbove);
  speedSlider_->setTickInterval(1);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(MapLoader::text("IDD_CAMERASPEED.low")), 0, 0, Qt::AlignLeft);
  grid->addWidget(new QLabel(MapLoader::text("IDD_CAMERASPEED.high")), 0, 7, Qt::AlignRight);
  // Spans columns 0 to 7, so the low and high labels in the row above sit over the two ends of the
  // slider.
  grid->addWidget(speedSlider_, 1, 0, 1, 8);
  grid->addWidget(makeNote("IDD_CAMERASPEED.com"), 2, 0, 4, 8);
  groupBox_->setLayout(grid);
  connect(speedSlider_, &QSlider::valueChanged, this,
          &VxFramePanel::onValueChangedFrameSpeedLevel);
}

void VxFramePanel::setFrameSpeedValue(unsigned int value, unsigned int minimum,
                                      unsigned int maximum) {
  // The range goes first, since the slider clamps a value to the range it has: from 0 to 3, a call
  // with (5, 0, 7) ends at 5, while the reverse order would stop at 3. Narrowing the range can
  // move the slider by itself, so from 3 a call with (0, 0, 2) emits 2 and then 0.
  if (minimum != 0 || maximum != 0)
    speedSlider_->setRange(static_cast<int>(minimum), static_cast<int>(maximum));
  speedSlider_->setValue(static_cast<int>(value));
}

void VxFramePanel::onValueChangedFrameSpeedLevel(int level) { emit valueFrameSpeedChanged(level); }

// --- Light-source frequency ----------------------------------------------------------------------

VxPowerPanel::VxPowerPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxPowerPanel::initNavBar() { makeNavBar(":/images/light.png", "ids_power"); }

void VxPowerPanel::initGroupBox() {
  groupBox_ = new QGroupBox;
  ac50Radio_ = makeRadio(MapLoader::text("IDD_CAMERALS.ac50"), "ac50");
  ac60Radio_ = makeRadio(MapLoader::text("IDD_CAMERALS.ac60"), "ac60");
  dcRadio_ = makeRadio(MapLoader::text("IDD_CAMERALS.dc"), "dc");
  auto* column = new QVBoxLayout;
  for (QRadioButton* radio : {ac50Radio_, ac60Radio_, dcRadio_}) {
    column->addWidget(radio);
    // `toggled`, unlike `clicked`, also fires when code checks a radio, so `setChecked` reaches
    // the same slot as the user. One switch-over fires it twice, once for the radio losing its
    // check and once for the new one.
    connect(radio, &QRadioButton::toggled, this, &VxPowerPanel::onClickedLightFrequency);
  }
  column->addWidget(makeNote("IDD_CAMERALS.desc"));
  groupBox_->setLayout(column);
}

int VxPowerPanel::GetCheckedIndex() {
  // The index does not follow the order on screen: 50 Hz is the top radio but has index 1.
  // `byIndex` in `setChecked` and `kSteps` in `onClickedLightFrequency` use this same numbering,
  // so the three must change together.
  if (ac50Radio_->isChecked()) return 1;
  if (ac60Radio_->isChecked()) return 0;
  if (dcRadio_->isChecked()) return 2;
  return -1;
}

void VxPowerPanel::setChecked(int index, bool checked) {
  QRadioButton* const byIndex[] = {ac60Radio_, ac50Radio_, dcRadio_};
  if (index < 0 || index > 2) return;
  byIndex[index]->setChecked(checked);
}

void VxPowerPanel::onClickedLightFrequency(bool checked) {
  // The radio that lost its check reports nothing: the new one reports.
  if (!checked) return;
  // Half a mains period (60 Hz, 50 Hz), or any time for direct current; ms.
  constexpr float kSteps[] = {8.333333f, 10.0f, 0.001f};
  // Qt unchecks the old radio before it emits `toggled(true)` for the new one, so the index read
  // here is the new choice. For 60 Hz it is 0 and the step is 1000 / 60 / 2 = 8.333 ms; for 50 Hz
  // it is 1 and the step is 1000 / 50 / 2 = 10 ms.
  const int index = GetCheckedIndex();
  emit clickedLightFrequency(index, true);
  if (index >= 0) emit expTimeStepChanged(kSteps[index]);
}

// --- Sampling ------------------------------------------------------------------------------------

VxSamplePanel::VxSamplePanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxSamplePanel::initNavBar() { makeNavBar(":/images/sample.png", "ids_sampling"); }

void VxSamplePanel::initGroupBox() {
  groupBox_ = new QGroupBox;
  binRadio_ = makeRadio(MapLoader::text("ids_bin"), "binning");
  skipRadio_ = makeRadio(MapLoader::text("ids_skip"), "skipping");
  auto* column = new QVBoxLayout;
  for (QRadioButton* radio : {binRadio_, skipRadio_}) {
    column->addWidget(radio);
    // With `clicked`, `setSubSampleMode` moves the radios silently. A click on the radio that is
    // already checked still emits.
    connect(radio, &QRadioButton::clicked, this, &VxSamplePanel::onClickedSubsample);
  }
  groupBox_->setLayout(column);
}

int VxSamplePanel::GetSubSampleMode() {
  if (binRadio_->isChecked()) return 0;
  if (skipRadio_->isChecked()) return 1;
  return -1;
}

void VxSamplePanel::setSubSampleMode(int mode, bool checked) {
  // A mode other than 0 or 1 greys the box and leaves the radios as they are. A later valid mode
  // does not enable it again; that takes `setEnable(true)`.
  if (!checkPair(binRadio_, skipRadio_, mode, checked)) setEnable(false);
}

void VxSamplePanel::onClickedSubsample(bool checked) {
  emit clickedSubSample(GetSubSampleMode(), checked);
}

// --- Bit depth -----------------------------------------------------------------------------------

VxBitdepthPanel::VxBitdepthPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxBitdepthPanel::initNavBar() { makeNavBar(":/images/bitdepth.png", "ids_bitdepth"); }

void VxBitdepthPanel::initGroupBox() {
  groupBox_ = new QGroupBox;
  lowRadio_ = makeRadio(bitsText(8), "lowDepth");
  highRadio_ = makeRadio(bitsText(16), "highDepth");
  auto* column = new QVBoxLayout;
  for (QRadioButton* radio : {lowRadio_, highRadio_}) {
    column->addWidget(radio);
    connect(radio, &QRadioButton::clicked, this, &VxBitdepthPanel::onClickedBitdepth);
  }
  groupBox_->setLayout(column);
}

int VxBitdepthPanel::GetBitdepthMode() {
  if (lowRadio_->isChecked()) return 0;
  if (highRadio_->isChecked()) return 1;
  return -1;
}

void VxBitdepthPanel::setBitdepthMode(int maximumBits, int mode, bool checked) {
  // Settles texts and enabling from the camera's maximum, independently of `mode`. Example: (12,
  // 1, true) enables both radios, labels the high one with 12 bits and then checks it.
  switch (maximumBits) {
    case 8:
      // A camera of 8 bits only: the high choice stays, greyed, at 16.
      lowRadio_->setEnabled(true);
      highRadio_->setEnabled(false);
      highRadio_->setText(bitsText(16));
      break;
    case 10:
    case 12:
    case 14:
    case 16:
      lowRadio_->setEnabled(true);
      highRadio_->setEnabled(true);
      highRadio_->setText(bitsText(maximumBits));
      break;
    default:
      break;
  }
  // Runs after the switch whatever the maximum was, so an unlisted maximum still gets its radio
  // checked.
  if (!checkPair(lowRadio_, highRadio_, mode, checked)) setEnable(false);
}

void VxBitdepthPanel::onClickedBitdepth(bool checked) {
  emit clickedBitdepth(GetBitdepthMode(), checked);
}
