// The colour and chroma panels.
#include "panels/vxcolorpanel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "shell/maploader.h"

// Builds two dock panels out of Qt widgets and turns what the user does in them into signals. In
// the colour panel a slider change arrives in the matching private slot, which emits the new value
// and then updates the label, while the public setters pass values and ranges down to the slider
// rows. The chroma panel keeps its choice in a button group and reports a click as the id of the
// checked button plus a colour flag. Both constructors store the title bar parent before they run
// initPanel.
VxColorPanel::VxColorPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxColorPanel::initNavBar() { makeNavBar(":/images/color.png", "ids_coloradjust"); }

void VxColorPanel::initGroupBox() {
  defaultsButton_ = new QPushButton(MapLoader::text("ids_defaults"));
  defaultsButton_->setObjectName(QStringLiteral("ids_defaults"));
  hue_.build("ids_hue", -180, 180, 0);
  saturation_.build("ids_sat", 0, 255, 128);
  brightness_.build("ids_bri", -64, 64, 0);
  contrast_.build("ids_con", -100, 100, 0);
  gamma_.build("ids_gamma", 20, 180, 100);

  hue_.onChange(this, &VxColorPanel::onValueChangedHue);
  saturation_.onChange(this, &VxColorPanel::onValueChangedSat);
  brightness_.onChange(this, &VxColorPanel::onValueChangedBri);
  contrast_.onChange(this, &VxColorPanel::onValueChangedContrast);
  gamma_.onChange(this, &VxColorPanel::onValueChangedGamma);
  auto* grid = new QGridLayout;
  // The controls start at rows 1, 3, 5, 7 and 9, so the step of 2 leaves each one a second grid
  // row.
  int row = 1;
  for (const VxSliderRow* control : {&hue_, &saturation_, &brightness_, &contrast_, &gamma_}) {
    control->forwardPresses(this);
    control->addTo(grid, row);
    row += 2;
  }
  // The click is passed straight on as the panel's own signal. No slider is reset here, so default
  // values have to come back through the setters.
  connect(defaultsButton_, &QPushButton::clicked, this, &VxColorPanel::clickedColorDft);

  auto* column = new QVBoxLayout;
  column->addLayout(grid);
  column->addWidget(defaultsButton_);
  groupBox_ = new QGroupBox;
  groupBox_->setLayout(column);
}

void VxColorPanel::enableHue(bool enabled) { hue_.slider->setEnabled(enabled); }
void VxColorPanel::enableSat(bool enabled) { saturation_.slider->setEnabled(enabled); }
void VxColorPanel::enableBri(bool enabled) { brightness_.slider->setEnabled(enabled); }
void VxColorPanel::enableCont(bool enabled) { contrast_.slider->setEnabled(enabled); }
void VxColorPanel::enableGamma(bool enabled) { gamma_.slider->setEnabled(enabled); }

// Signed values survive the unsigned parameters by wrapping: -30 arrives as 4294967266 and reads
// as -30 again once used as signed.
void VxColorPanel::setHueValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  hue_.setValue(value, minimum, maximum);
}

void VxColorPanel::setSatValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  saturation_.setValue(value, minimum, maximum);
}

void VxColorPanel::setBriValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  brightness_.setValue(value, minimum, maximum);
}

void VxColorPanel::setContValue(unsigned int value, unsigned int minimum, unsigned int maximum) {
  contrast_.setValue(value, minimum, maximum);
}

void VxColorPanel::setGammaValue(unsigned int value, unsigned int minimum,
                                 unsigned int maximum) {
  gamma_.setValue(value, minimum, maximum);
}

void VxColorPanel::SetHueLabel(int value) { hue_.setLabel(value); }
void VxColorPanel::SetSatLabel(int value) { saturation_.setLabel(value); }
void VxColorPanel::SetBriLabel(int value) { brightness_.setLabel(value); }
void VxColorPanel::SetContLabel(int value) { contrast_.setLabel(value); }
void VxColorPanel::SetGammaLabel(int value) { gamma_.setLabel(value); }

void VxColorPanel::onValueChangedHue(int value) {
  // Directly connected receivers run inside this emit, before the label shows the new value.
  emit valueHueChanged(value);
  SetHueLabel(value);
}

void VxColorPanel::onValueChangedSat(int value) {
  emit valueSatChanged(value);
  SetSatLabel(value);
}

void VxColorPanel::onValueChangedBri(int value) {
  emit valueBriChanged(value);
  SetBriLabel(value);
}

void VxColorPanel::onValueChangedContrast(int value) {
  emit valueConChanged(value);
  SetContLabel(value);
}

void VxColorPanel::onValueChangedGamma(int value) {
  emit valueGamChanged(value);
  SetGammaLabel(value);
}

// `negative_` has no default and must be set before initPanel, because initGroupBox reads it to
// lay out the buttons.
VxChromaPanel::VxChromaPanel(QWidget* titleBarParent, bool negative)
    : VxPanel(nullptr), negative_(negative) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxChromaPanel::initNavBar() { makeNavBar(":/images/mode.png", "ids_colorgray"); }

void VxChromaPanel::initGroupBox() {
  colorButton_ = new QRadioButton(MapLoader::text("IDD_CAMERAMODE.color"));
  grayButton_ = new QRadioButton(MapLoader::text("IDD_CAMERAMODE.gray"));
  negativeButton_ = new QRadioButton(MapLoader::text("IDD_CAMERAMODE.neg"));
  // The group is exclusive by default, and the ids given below are what clickedColorMode reports
  // as the mode.
  modeGroup_ = new QButtonGroup(this);
  modeGroup_->addButton(colorButton_, 0);
  modeGroup_->addButton(grayButton_, 1);
  modeGroup_->addButton(negativeButton_, 2);
  colorButton_->setChecked(true);
  for (QAbstractButton* button : modeGroup_->buttons()) {
    button->setObjectName(QStringLiteral("mode%1").arg(modeGroup_->id(button)));
    connect(button, &QAbstractButton::clicked, this, &VxChromaPanel::onClickedColorMode);
  }

  auto* column = new QVBoxLayout;
  column->addWidget(colorButton_);
  column->addWidget(grayButton_);
  groupBox_ = new QGroupBox;
  if (negative_) {
    column->addWidget(negativeButton_);
  } else {
    // Outside the layout the button would have no parent, so the group box is made its owner. It
    // stays in the group as id 2, hidden.
    negativeButton_->setParent(groupBox_);
    negativeButton_->setHidden(true);
  }
  groupBox_->setLayout(column);
}

// False for negative as well as for grey.
bool VxChromaPanel::IsPolyMode() { return colorButton_->isChecked(); }

void VxChromaPanel::setColorModeChecked(bool color) {
  // In the exclusive group only the "true" of the two takes effect.
  colorButton_->setChecked(color);
  // With `color` false the call above is ignored if colour is checked, and checking grey here then
  // unchecks colour or negative.
  grayButton_->setChecked(!color);
}

void VxChromaPanel::onClickedColorMode() {
  // A click on negative sends (2, false). Clicking the button that is already checked emits again.
  emit clickedColorMode(modeGroup_->checkedId(), IsPolyMode());
}
