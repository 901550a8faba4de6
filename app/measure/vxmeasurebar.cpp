// The measurement tool bar: its calibration and unit lists.
#include "measure/vxmeasurebar.h"

#include <QComboBox>

#include "shell/vxutils.h"

VxMeasureBar::VxMeasureBar(QWidget* parent) : QToolBar(parent) {
  setObjectName(QStringLiteral("measureBar"));
  magnify_ = new QComboBox(this);
  magnify_->setObjectName(QStringLiteral("magnify"));
  magnify_->addItem(QStringLiteral("NA"));
  addWidget(magnify_);
  unit_ = new QComboBox(this);
  unit_->setObjectName(QStringLiteral("unit"));
  for (int unit = eUnitPixel; unit <= eUnitInch; ++unit) unit_->addItem(getUnitStr(eUnit(unit)));
  addWidget(unit_);
  connect(magnify_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxMeasureBar::curMagnifyChanged);
  connect(unit_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxMeasureBar::curUnitChanged);
  // A tool stays checked until another is chosen.
  connect(this, &VxMeasureBar::clicked, this, [this](eActType act) {
    if (act >= eActSelect && act < 24) checkedTool_ = act;
  });
}

void VxMeasureBar::addCalibrations(const QList<Calibration>& calibrations) {
  const QSignalBlocker quiet(magnify_);
  magnify_->clear();
  magnify_->addItem(QStringLiteral("NA"));
  for (const Calibration& c : calibrations) magnify_->addItem(c.magnification);
}

void VxMeasureBar::addCalibration(const QString& magnification) {
  magnify_->addItem(magnification);
}

void VxMeasureBar::setWithLayer(bool withLayer) { withLayer_ = withLayer; }

void VxMeasureBar::setMagnifyIndex(int index) {
  if (index >= 0 && index < magnify_->count()) magnify_->setCurrentIndex(index);
}

int VxMeasureBar::getMagnifyIndex() const { return magnify_->currentIndex(); }

void VxMeasureBar::setUnitIndex(int index) {
  if (index >= 0 && index < unit_->count()) unit_->setCurrentIndex(index);
}

int VxMeasureBar::getUnitIndex() const { return unit_->currentIndex(); }

void VxMeasureBar::setEnable(bool enabled) { listEnabled_ = enabled; }

void VxMeasureBar::enableBtn(bool enabled) {
  toolsEnabled_ = enabled;
  magnify_->setEnabled(enabled);
  unit_->setEnabled(enabled);
}

void VxMeasureBar::setSelectMode() { checkedTool_ = eActSelect; }
