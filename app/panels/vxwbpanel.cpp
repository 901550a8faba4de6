// The white-balance interface with its defaults, and the four panels.
#include "panels/vxwbpanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "shell/maploader.h"

namespace {

// The white-balance parameters' ranges and device defaults.
constexpr int kTempMin = 2000, kTempMax = 15000, kTempDefault = 6503;
constexpr int kTintMin = 200, kTintMax = 2500, kTintDefault = 1000;
// The gains' range and the values shown before a camera loads them.
constexpr int kGainMin = -127, kGainMax = 127;
constexpr int kRedStart = -101, kGreenStart = -112, kBlueStart = -95;

// Buttons are named after their text key.
template <class Button>
Button* makeNamed(const char* key) {
  auto* button = new Button(MapLoader::text(key));
  // The name is the key and not the displayed text, so it does not vary with the language. Buttons
  // made from the same key in different panels share a name.
  button->setObjectName(QString::fromLatin1(key));
  return button;
}

QPushButton* makeButton(const char* key) { return makeNamed<QPushButton>(key); }
QRadioButton* makeRadio(const char* key) { return makeNamed<QRadioButton>(key); }

QGridLayout* makeGrid() {
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  return grid;
}

// The buttons in a row below the grid; the box takes the vertical layout.
QGroupBox* finishBox(QVBoxLayout* column, std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  for (QPushButton* button : buttons) row->addWidget(button);
  column->addLayout(row);
  auto* box = new QGroupBox;
  // Setting the layout hands the column and the widgets in it to the box. Widgets added to the
  // column or its grid later go to the box as well, which VxTWBPanel and VxRGBWBPanel rely on.
  box->setLayout(column);
  return box;
}

}  // namespace

// Only stores the title bar's parent. The derived constructors call initPanel, since their
// overrides cannot be reached while this constructor runs; by then titleBarParent_ is set.
VxWBPanel::VxWBPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
}

void VxWBPanel::initNavBar() { makeNavBar(":/images/wb.png", "ids_whitebalance"); }

void VxWBPanel::hideStatusChanged() { emit wbPanelHideStatusChanged(2); }
// The empty defaults let a caller address every panel in the same way: each panel overrides the
// calls it has controls for, and the others do nothing.
void VxWBPanel::enableTemp(bool) {}
void VxWBPanel::enableTint(bool) {}
void VxWBPanel::enableAWB(bool) {}
void VxWBPanel::enableBtns(bool) {}
void VxWBPanel::enableBtnPush(bool) {}
void VxWBPanel::enableBtnDft(bool) {}
void VxWBPanel::enableWBR(bool) {}
void VxWBPanel::enableWBG(bool) {}
void VxWBPanel::enableWBB(bool) {}
void VxWBPanel::enableWBMode(bool) {}
void VxWBPanel::setAutoWB(int) {}
void VxWBPanel::setTempValue(unsigned int, unsigned int, unsigned int) {}
void VxWBPanel::setTintValue(unsigned int, unsigned int, unsigned int) {}
void VxWBPanel::setWBRValue(unsigned int, unsigned int, unsigned int) {}
void VxWBPanel::setWBGValue(unsigned int, unsigned int, unsigned int) {}
void VxWBPanel::setWBBValue(unsigned int, unsigned int, unsigned int) {}
// A panel that does not override these reads as manual and not automatic.
bool VxWBPanel::isAutoWB() { return false; }
bool VxWBPanel::isManual() { return true; }
// Only VxROIWBPanel answers this from its radio; the other panels here keep true.
bool VxWBPanel::isROi() { return true; }
void VxWBPanel::setWBMode(int) {}
// For the gains 0 is also a valid position, so this result does not tell a missing slider from one
// standing at 0.
int VxWBPanel::getTempSliderPos() { return 0; }
int VxWBPanel::getTintSliderPos() { return 0; }
int VxWBPanel::getWBRSliderPos() { return 0; }
int VxWBPanel::getWBGSliderPos() { return 0; }
int VxWBPanel::getWBBSliderPos() { return 0; }
void VxWBPanel::setTempLabel(int) {}
void VxWBPanel::SetTintLabel(int) {}
void VxWBPanel::setWBRLabel(int) {}
void VxWBPanel::setWBGLabel(int) {}
void VxWBPanel::setWBBLabel(int) {}

// --- Temperature and tint ----------------------------------------------------------------

VxTWBPanel::VxTWBPanel(QWidget* titleBarParent) : VxWBPanel(titleBarParent) { initPanel(); }

void VxTWBPanel::initGroupBox() {
  defaultsButton_ = makeButton("ids_defaults");
  whiteBalanceButton_ = makeButton("ids_whitebalance");
  temp_.build("IDD_CAMERAWB.tem", kTempMin, kTempMax, kTempDefault);
  tint_.build("IDD_CAMERAWB.tint", kTintMin, kTintMax, kTintDefault);
  comment_ = new QLabel(MapLoader::text("IDD_CAMERAWB.com"));
  comment_->setWordWrap(true);

  // Connected after build, so whatever build sets on the sliders does not reach the slots as a
  // change by the user.
  temp_.onChange(this, &VxTWBPanel::onValueChangedWBTemp);
  tint_.onChange(this, &VxTWBPanel::onValueChangedWBTint);
  temp_.forwardPresses(this);
  tint_.forwardPresses(this);
  connect(whiteBalanceButton_, &QPushButton::clicked, this, &VxWBPanel::clickedWB);
  connect(defaultsButton_, &QPushButton::clicked, this, &VxWBPanel::clickedWBDft);

  QGridLayout* grid = makeGrid();
  temp_.addTo(grid, 1);
  tint_.addTo(grid, 3);
  auto* column = new QVBoxLayout;
  column->addLayout(grid);
  groupBox_ = finishBox(column, {whiteBalanceButton_, defaultsButton_});
  // Added after finishBox has put in the button row, so the text stands below the buttons.
  column->addWidget(comment_);
}

void VxTWBPanel::enableTemp(bool enabled) { temp_.slider->setEnabled(enabled); }
void VxTWBPanel::enableTint(bool enabled) { tint_.slider->setEnabled(enabled); }

// Both buttons follow the one flag, as this panel has no mode that could forbid either.
void VxTWBPanel::enableBtns(bool enabled) {
  defaultsButton_->setEnabled(enabled);
  whiteBalanceButton_->setEnabled(enabled);
}

void VxTWBPanel::setTempValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  temp_.setValue(value, minimum, maximum);
}

void VxTWBPanel::setTintValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  tint_.setValue(value, minimum, maximum);
}

int VxTWBPanel::getTempSliderPos() { return temp_.slider->value(); }
int VxTWBPanel::getTintSliderPos() { return tint_.slider->value(); }
void VxTWBPanel::setTempLabel(int value) { temp_.setLabel(value); }
void VxTWBPanel::SetTintLabel(int value) { tint_.setLabel(value); }

void VxTWBPanel::onValueChangedWBTemp(int value) {
  emit valueWBTempChanged(value);
  // Written after the signal, so the label ends up with this value even if a receiver wrote
  // another one into it meanwhile.
  setTempLabel(value);
}

void VxTWBPanel::onValueChangedWBTint(int value) {
  emit valueWBTintChanged(value);
  SetTintLabel(value);
}

// --- Automatic white balance and temperature -------------------------------------------

VxAWBPanel::VxAWBPanel(QWidget* titleBarParent) : VxWBPanel(titleBarParent) { initPanel(); }

void VxAWBPanel::initGroupBox() {
  autoBox_ = makeNamed<QCheckBox>("ids_auto");
  // Stays off until enableAWB(true) is called.
  autoBox_->setEnabled(false);
  defaultsButton_ = makeButton("ids_defaults");
  temp_.build("IDD_CAMERAWB.tem", kTempMin, kTempMax, kTempDefault);

  connect(autoBox_, &QCheckBox::stateChanged, this, &VxAWBPanel::onStateChangedAWB);
  temp_.onChange(this, &VxAWBPanel::onValueChangedWBTemp);
  temp_.forwardPresses(this);
  connect(defaultsButton_, &QPushButton::clicked, this, &VxWBPanel::clickedWBDft);

  QGridLayout* grid = makeGrid();
  grid->addWidget(autoBox_, 0, 0, 1, 8, Qt::AlignLeft);
  temp_.addTo(grid, 1);
  auto* column = new QVBoxLayout;
  column->addLayout(grid);
  groupBox_ = finishBox(column, {defaultsButton_});
}

void VxAWBPanel::enableTemp(bool enabled) { temp_.slider->setEnabled(enabled); }
void VxAWBPanel::enableAWB(bool enabled) { autoBox_->setEnabled(enabled); }
void VxAWBPanel::enableBtns(bool enabled) { defaultsButton_->setEnabled(enabled); }

// Any mode but 0 counts as automatic, so 2 checks the box just as 1 does. If the call changes the
// box, stateChanged fires and stateAutoWBChanged goes out, for a call from code as for a click.
void VxAWBPanel::setAutoWB(int mode) {
  autoBox_->setChecked(mode != 0);
  enableTemp(mode == 0);
  // This panel has no tint slider; the call ends in the empty default of VxWBPanel.
  enableTint(mode == 0);
}

void VxAWBPanel::setTempValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  temp_.setValue(value, minimum, maximum);
}

bool VxAWBPanel::isAutoWB() { return autoBox_->isChecked(); }
int VxAWBPanel::getTempSliderPos() { return temp_.slider->value(); }
void VxAWBPanel::setTempLabel(int value) { temp_.setLabel(value); }

// Qt reports a checked box as state 2, which goes out as 1. A click only emits: the temperature
// slider is switched when setAutoWB or enableTemp is called.
void VxAWBPanel::onStateChangedAWB(int state) { emit stateAutoWBChanged(state != 0 ? 1 : 0); }

void VxAWBPanel::onValueChangedWBTemp(int value) {
  emit valueWBTempChanged(value);
  setTempLabel(value);
}

// --- Gains with mode buttons ----------------------------------------------------------------

VxRGBWBPanel::VxRGBWBPanel(QWidget* titleBarParent, bool modeButtons)
    : VxWBPanel(titleBarParent), modeButtons_(modeButtons) {
  // initPanel must run after modeButtons_ is initialised, because initGroupBox chooses the layout
  // by it.
  initPanel();
}

void VxRGBWBPanel::initGroupBox() {
  defaultsButton_ = makeButton("ids_defaults");
  whiteBalanceButton_ = makeButton("ids_whitebalance");
  modeGroup_ = new QButtonGroup(this);
  globalButton_ = makeRadio("IDD_CAMERAWB.gl");
  manualButton_ = makeRadio("IDD_CAMERAWB.m");
  regionButton_ = makeRadio("IDD_CAMERAWB.roi");
  // These ids are not the mode numbers: the group has global 0 and manual 1, while wbMode and
  // setWBMode use manual 0 and global 1. Region is 2 in both. The group keeps the three exclusive
  // whatever their parents are.
  modeGroup_->addButton(globalButton_, 0);
  modeGroup_->addButton(manualButton_, 1);
  modeGroup_->addButton(regionButton_, 2);
  // One button is checked from the start, so checkedId gives a real id before any mode is set.
  globalButton_->setChecked(true);
  red_.build("ids_red", kGainMin, kGainMax, kRedStart);
  green_.build("ids_green", kGainMin, kGainMax, kGreenStart);
  blue_.build("ids_blue", kGainMin, kGainMax, kBlueStart);

  red_.onChange(this, &VxRGBWBPanel::onValueChangedWBR);
  green_.onChange(this, &VxRGBWBPanel::onValueChangedWBG);
  blue_.onChange(this, &VxRGBWBPanel::onValueChangedWBB);
  for (const VxSliderRow* row : {&red_, &green_, &blue_}) row->forwardPresses(this);
  for (QRadioButton* button : {globalButton_, manualButton_, regionButton_})
    connect(button, &QRadioButton::clicked, this, &VxRGBWBPanel::onRadioClickedWB);
  connect(whiteBalanceButton_, &QPushButton::clicked, this, &VxWBPanel::clickedWB);
  connect(defaultsButton_, &QPushButton::clicked, this, &VxWBPanel::clickedWBDft);

  QGridLayout* grid = makeGrid();
  auto* column = new QVBoxLayout;
  column->addLayout(grid);
  groupBox_ = finishBox(column, {whiteBalanceButton_, defaultsButton_});
  // With mode buttons the panel offers global, manual, red and blue; without them it shows the
  // three gains alone. All widgets are created in both forms, so the other methods need no null
  // checks.
  if (modeButtons_) {
    // Left in the grid, across its columns: the first column alone is
    // narrower than a mode's text.
    grid->addWidget(globalButton_, 1, 0, 1, 8, Qt::AlignLeft);
    grid->addWidget(manualButton_, 2, 0, 1, 8, Qt::AlignLeft);
    red_.addTo(grid, 3);
    blue_.addTo(grid, 5);
    // Green gets no place in the grid here, yet its row is built, so enableWBG, setWBGValue and
    // getWBGSliderPos still have a slider to work on.
    green_.park(groupBox_);
  } else {
    red_.addTo(grid, 1);
    green_.addTo(grid, 3);
    blue_.addTo(grid, 5);
    // The box becomes the parent so that it deletes the button, which no layout holds. Hiding it
    // explicitly keeps it hidden when the box is shown.
    globalButton_->setParent(groupBox_);
    globalButton_->setHidden(true);
    manualButton_->setParent(groupBox_);
    manualButton_->setHidden(true);
  }
  // Hidden in both forms, so the user cannot pick the region mode; setWBMode(2) can still check
  // the button, and pushAllowed looks at it.
  regionButton_->setParent(groupBox_);
  regionButton_->setHidden(true);
}

void VxRGBWBPanel::enableGain(const VxSliderRow& row, bool enabled) {
  // With mode buttons a gain can be moved in manual mode only. The radio is read at the time of
  // the call, so after a mode change the enable calls have to be made again, following setWBMode.
  row.slider->setEnabled(enabled && (!modeButtons_ || manualButton_->isChecked()));
}

void VxRGBWBPanel::enableWBR(bool enabled) { enableGain(red_, enabled); }
void VxRGBWBPanel::enableWBG(bool enabled) { enableGain(green_, enabled); }
void VxRGBWBPanel::enableWBB(bool enabled) { enableGain(blue_, enabled); }

// With mode buttons the white-balance button is usable in region mode only, which starts with
// setWBMode(2); without them there is no condition.
bool VxRGBWBPanel::pushAllowed() const { return !modeButtons_ || regionButton_->isChecked(); }

void VxRGBWBPanel::enableBtns(bool enabled) {
  defaultsButton_->setEnabled(enabled);
  // Goes through enableBtnPush so that the condition of pushAllowed holds here too.
  enableBtnPush(enabled);
}

void VxRGBWBPanel::enableBtnPush(bool enabled) {
  whiteBalanceButton_->setEnabled(enabled && pushAllowed());
}

void VxRGBWBPanel::enableBtnDft(bool enabled) { defaultsButton_->setEnabled(enabled); }

void VxRGBWBPanel::enableWBMode(bool enabled) {
  // Covers the hidden buttons as well, since it walks the group and not the layout.
  for (QAbstractButton* button : modeGroup_->buttons()) button->setEnabled(enabled);
}

// The parameters are unsigned although gains go down to -127. With 32-bit integers -127 becomes
// 4294967169 on the way in and -127 again once converted to int. The same holds for green and
// blue.
void VxRGBWBPanel::setWBRValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  red_.setValue(value, minimum, maximum);
}

void VxRGBWBPanel::setWBGValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  green_.setValue(value, minimum, maximum);
}

void VxRGBWBPanel::setWBBValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  blue_.setValue(value, minimum, maximum);
}

bool VxRGBWBPanel::isManual() { return manualButton_->isChecked(); }

void VxRGBWBPanel::setWBMode(int mode) {
  // Indexed by mode number, not by group id: mode 1 checks the global button, whose id is 0. Other
  // numbers leave the choice as it is. setChecked fires no clicked, so wbMode is not sent back to
  // the caller.
  QRadioButton* const byMode[] = {manualButton_, globalButton_, regionButton_};
  if (mode >= 0 && mode < 3) byMode[mode]->setChecked(true);
}

int VxRGBWBPanel::getWBRSliderPos() { return red_.slider->value(); }
int VxRGBWBPanel::getWBGSliderPos() { return green_.slider->value(); }
int VxRGBWBPanel::getWBBSliderPos() { return blue_.slider->value(); }
void VxRGBWBPanel::setWBRLabel(int value) { red_.setLabel(value); }
void VxRGBWBPanel::setWBGLabel(int value) { green_.setLabel(value); }
void VxRGBWBPanel::setWBBLabel(int value) { blue_.setLabel(value); }

// The three gain slots work alike: the request goes out first, then the label takes the value that
// was sent.
void VxRGBWBPanel::onValueChangedWBR(int value) {
  emit valueWBRChanged(value);
  setWBRLabel(value);
}

void VxRGBWBPanel::onValueChangedWBG(int value) {
  emit valueWBGChanged(value);
  setWBGLabel(value);
}

void VxRGBWBPanel::onValueChangedWBB(int value) {
  emit valueWBBChanged(value);
  setWBBLabel(value);
}

void VxRGBWBPanel::onRadioClickedWB() {
  const int id = modeGroup_->checkedId();
  // The inverse of byMode in setWBMode: id 0 (global) goes out as 1, id 1 (manual) as 0 and id 2
  // (region) as 2. A change to one mapping needs the same change in the other.
  emit wbMode(id == 1 ? 0 : id == 2 ? 2 : 1);
}

// --- Gains with the three modes ---------------------------------------------------------------

VxROIWBPanel::VxROIWBPanel(QWidget* titleBarParent) : VxWBPanel(titleBarParent) {
  initPanel();
}

// Unlike VxRGBWBPanel, no mode is checked here at first, so isManual and isROi are both false
// until setAutoWB or a click chooses one.
void VxROIWBPanel::initGroupBox() {
  globalButton_ = makeRadio("ids_glauto");
  manualButton_ = makeRadio("ids_mau");
  regionButton_ = makeRadio("ids_roi");
  red_.build("ids_red", kGainMin, kGainMax, kRedStart);
  green_.build("ids_green", kGainMin, kGainMax, kGreenStart);
  blue_.build("ids_blue", kGainMin, kGainMax, kBlueStart);
  defaultsButton_ = makeButton("ids_defaults");

  for (QRadioButton* button : {globalButton_, manualButton_, regionButton_})
    connect(button, &QRadioButton::clicked, this, &VxROIWBPanel::onWBRadioClicked);
  red_.onChange(this, &VxROIWBPanel::onWBRValueChanged);
  green_.onChange(this, &VxROIWBPanel::onWBGValueChanged);
  blue_.onChange(this, &VxROIWBPanel::onWBBValueChanged);
  for (const VxSliderRow* row : {&red_, &green_, &blue_}) row->forwardPresses(this);
  connect(defaultsButton_, &QPushButton::clicked, this, &VxWBPanel::clickedWBDft);

  // The radios share the box as parent: Qt keeps exactly one checked once
  // one is.
  auto* column = new QVBoxLayout;
  for (QRadioButton* button : {globalButton_, manualButton_, regionButton_})
    column->addWidget(button, 1, Qt::AlignLeft);
  QGridLayout* grid = makeGrid();
  // Starts at row 0, as the radios stand in the column above and take no row of this grid.
  red_.addTo(grid, 0);
  green_.addTo(grid, 2);
  blue_.addTo(grid, 4);
  column->addLayout(grid);
  column->addWidget(defaultsButton_);
  groupBox_ = new QGroupBox;
  groupBox_->setLayout(column);
}

// This panel does not override enableBtns, which therefore does nothing here; its one button is
// switched through this method.
void VxROIWBPanel::enableBtnDft(bool enabled) { defaultsButton_->setEnabled(enabled); }
void VxROIWBPanel::enableWBR(bool enabled) { red_.slider->setEnabled(enabled); }
void VxROIWBPanel::enableWBG(bool enabled) { green_.slider->setEnabled(enabled); }
void VxROIWBPanel::enableWBB(bool enabled) { blue_.slider->setEnabled(enabled); }

void VxROIWBPanel::enableWBMode(bool enabled) {
  for (QRadioButton* button : {globalButton_, manualButton_, regionButton_})
    button->setEnabled(enabled);
}

// 0 is manual, 2 is region, and every other number is global, so 7 selects global, whereas
// VxRGBWBPanel::setWBMode ignores it. The gain sliders are usable in manual mode only. No mode
// signal is sent, as setChecked fires no clicked.
void VxROIWBPanel::setAutoWB(int mode) {
  (mode == 0 ? manualButton_ : mode == 2 ? regionButton_ : globalButton_)->setChecked(true);
  enableWBR(mode == 0);
  enableWBG(mode == 0);
  enableWBB(mode == 0);
}

void VxROIWBPanel::setWBRValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  red_.setValue(value, minimum, maximum);
}

void VxROIWBPanel::setWBGValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  green_.setValue(value, minimum, maximum);
}

void VxROIWBPanel::setWBBValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  blue_.setValue(value, minimum, maximum);
}

// Both this and isROi false after a mode has been set means global. isAutoWB is not overridden and
// stays false in that mode too.
bool VxROIWBPanel::isManual() { return manualButton_->isChecked(); }
bool VxROIWBPanel::isROi() { return regionButton_->isChecked(); }
int VxROIWBPanel::getWBRSliderPos() { return red_.slider->value(); }
int VxROIWBPanel::getWBGSliderPos() { return green_.slider->value(); }
int VxROIWBPanel::getWBBSliderPos() { return blue_.slider->value(); }
void VxROIWBPanel::setWBRLabel(int value) { red_.setLabel(value); }
void VxROIWBPanel::setWBGLabel(int value) { green_.setLabel(value); }
void VxROIWBPanel::setWBBLabel(int value) { blue_.setLabel(value); }

void VxROIWBPanel::onWBRadioClicked() {
  // sender() is valid only while a signal is being delivered. Called directly, the slot would get
  // null, match neither button and choose manual.
  const QObject* button = sender();
  const int mode = button == globalButton_ ? 1 : button == regionButton_ ? 2 : 0;
  // The sliders are switched before the signal goes out, so a receiver finds the panel already in
  // the new mode.
  setAutoWB(mode);
  emit stateAutoWBChanged(mode);
}

void VxROIWBPanel::onWBRValueChanged(int value) {
  emit valueWBRChanged(value);
  setWBRLabel(value);
}

void VxROIWBPanel::onWBGValueChanged(int value) {
  emit valueWBGChanged(value);
  setWBGLabel(value);
}

// Runs for any change of the slider's value, not just a drag, so a value set from code is reported
// as well.
void VxROIWBPanel::onWBBValueChanged(int value) {
  emit valueWBBChanged(value);
  setWBBLabel(value);
}
