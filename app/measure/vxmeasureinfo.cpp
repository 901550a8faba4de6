// The measurement list: its rows and column states.
#include "measure/vxmeasureinfo.h"

VxMeasureInfo::VxMeasureInfo(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("measureInfo"));
}

void VxMeasureInfo::setShapeItemStates(const QList<bool>& states) { states_ = states; }

void VxMeasureInfo::addShapeItem(const tagShapeItem& item) {
  // A shape put back into the middle of the list gets its row there.
  if (item.index >= 0 && item.index < rows_.size())
    rows_.insert(item.index, item);
  else
    rows_.append(item);
}

void VxMeasureInfo::rmShapeItem(int row) {
  if (row == -1) {
    rows_.clear();
    chosen_.clear();
  } else if (row >= 0 && row < rows_.size()) {
    rows_.removeAt(row);
    chosen_.removeAll(row);
  }
}

void VxMeasureInfo::updateShapeItem(const tagShapeItem& item) {
  if (item.index >= 0 && item.index < rows_.size()) rows_[item.index] = item;
}

void VxMeasureInfo::choseShapeItem(int row, bool keep) {
  if (!keep) chosen_.clear();
  if (row >= 0 && row < rows_.size() && !chosen_.contains(row)) chosen_ << row;
}

void VxMeasureInfo::choseAllShapes(bool all) {
  chosen_.clear();
  if (all)
    for (int row = 0; row < rows_.size(); ++row) chosen_ << row;
}

void VxMeasureInfo::cancelChose(bool post) {
  chosen_.clear();
  if (post) emit postTableMsg(eMsgCurrent, -1);
}

bool VxMeasureInfo::handleKeyPressEvent(QKeyEvent*, bool) { return false; }

void VxMeasureInfo::handleKeyReleaseEvent(QKeyEvent*) {}
