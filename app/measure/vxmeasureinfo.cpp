// The measurement list: its rows and column states.
#include "measure/vxmeasureinfo.h"

VxMeasureInfo::VxMeasureInfo(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("measureInfo"));
}

void VxMeasureInfo::setShapeItemStates(const QList<bool>& states) { states_ = states; }

void VxMeasureInfo::addShapeItem(const tagShapeItem& item) { rows_.append(item); }

void VxMeasureInfo::rmShapeItem(int row) {
  if (row == -1)
    rows_.clear();
  else if (row >= 0 && row < rows_.size())
    rows_.removeAt(row);
}

bool VxMeasureInfo::handleKeyPressEvent(QKeyEvent*, bool) { return false; }

void VxMeasureInfo::handleKeyReleaseEvent(QKeyEvent*) {}
