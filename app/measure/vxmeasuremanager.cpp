// The measurement manager: the shape list and its direct edits, the undo
// commands it pushes, selection, names, the calibration line, flips,
// painting and the line profile.  The mouse half is vxmeasuremouse.cpp.
#include "measure/vxmeasuremanager.h"

#include <QHash>
#include <QPainter>
#include <QSet>
#include <QUndoStack>
#include <algorithm>

#include "measure/vxannotationshapes.h"
#include "measure/vxcommands.h"
#include "measure/vxhitindex.h"
#include "measure/vxkeptlayer.h"
#include "measure/vxlayerscene.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "shell/vxappcontext.h"
#include "shell/vxutils.h"
#include "views/vxview.h"

int g_iMulti = 0;

VxMeasureManager::Dialogs& VxMeasureManager::dialogs() {
  static Dialogs hooks;
  return hooks;
}

void VxMeasureManager::setDialogs(const Dialogs& hooks) { dialogs() = hooks; }

VxMeasureManager::VxMeasureManager()
    : stack_(new QUndoStack(this)), kept_(std::make_unique<VxKeptLayer>(shapes_, calibration_)),
      hitIndex_(std::make_unique<VxHitIndex>(shapes_)) {}

VxMeasureManager::~VxMeasureManager() {
  kept_.reset();
  // The commands first: they free the shapes they hold out of the list and
  // ask the list which those are.
  delete stack_;
  delete calibration_;
  deleteShapesAway(shapes_);
}

VxShape* VxMeasureManager::newShape(eShapeType kind) { return VxShapeFactory::createShape(kind); }

void VxMeasureManager::post(eMMsg msg, int value1, int value2) {
  emit postMeasureMsg(msg, value1, value2);
}

QList<VxShape*> VxMeasureManager::movableShapes() const {
  QList<VxShape*> movable;
  for (VxShape* shape : shapes_) {
    if (shape->isMovable()) movable << shape;
  }
  return movable;
}

void VxMeasureManager::keepDragStarts() {
  for (VxShape* shape : movableShapes()) shape->keepDragStart();
}

// Queries

VxShape* VxMeasureManager::shapeAt(const QPointF& p) const {
  if (calibration_ && calibration_->isMoved(p)) return calibration_;
  return hitIndex_->shapeAt(p);
}

int VxMeasureManager::indexOf(VxShape* shape) const { return shapes_.indexOf(shape); }

bool VxMeasureManager::isMoved(const QPointF& p) const {
  if (calibration_ && calibration_->isMoved(p)) return true;
  for (VxShape* shape : shapes_) {
    if (shape->isMoved(p)) return true;
  }
  return false;
}

bool VxMeasureManager::isLabelMoved(const QPointF& p) const {
  for (VxShape* shape : shapes_) {
    if (shape->isLabelMoved(p)) return true;
  }
  return false;
}

bool VxMeasureManager::isResized(const QPointF& p) const {
  return current_ && current_->isResized(p);
}

void VxMeasureManager::getShapeList(QList<VxShape*>& out) const {
  out.clear();
  for (const VxShape* shape : shapes_) out << shape->clone();
}

ShapeCopies VxMeasureManager::shapeCopies() { return kept_->copies(); }

void VxMeasureManager::getShapeItemList(QList<tagShapeItem>& items) const {
  items.clear();
  for (int i = 0; i < shapes_.size(); ++i) {
    tagShapeItem item;
    shapes_.at(i)->getInfo(i, &item);
    items << item;
  }
}

namespace {

// A shape's given name: its kind's short name and its number among the
// shapes of that short name, from 1.
QString numberedName(const QString& prefix, int number) {
  return QStringLiteral("%1%2").arg(prefix).arg(number);
}

}  // namespace

QString VxMeasureManager::assignDftName(eShapeType kind) const {
  const QString prefix = typeToShortString(kind);
  int n = 1;
  for (const VxShape* shape : shapes_) {
    if (typeToShortString(shape->kind()) == prefix) ++n;
  }
  return numberedName(prefix, n);
}

void VxMeasureManager::nameInListOrder(const QList<VxShape*>& shapes) {
  // A layer named where it was read has nothing left to count.
  if (std::none_of(shapes.begin(), shapes.end(),
                   [](const VxShape* shape) { return shape->name().isNull(); }))
    return;
  // One pass with a count per short name: a layer of many shapes is named
  // in linear time.
  QHash<QString, int> seen;
  for (VxShape* shape : shapes) {
    const QString prefix = typeToShortString(shape->kind());
    const int number = ++seen[prefix];
    if (shape->name().isNull()) shape->setName(numberedName(prefix, number));
  }
}

// Edits with undo

template <typename Command, typename T>
void VxMeasureManager::pushValue(VxShape* shape, const T& value) {
  if (readOnly_) return;
  finishDrawing();
  stack_->push(new Command(this, shape, value));
}

void VxMeasureManager::addShape(VxShape* shape) {
  if (!shape) return;
  if (readOnly_) {
    delete shape;
    return;
  }
  finishDrawing();
  stack_->push(new AddShapeCommand(this, shape));
}

void VxMeasureManager::setVisible(VxShape* shape, const bool& visible) {
  if (shape && shape->isVisible() != visible) pushValue<SetVisibleCommand>(shape, visible);
}

void VxMeasureManager::setLock(VxShape* shape, const bool& locked) {
  if (shape && shape->isLocked() != locked) pushValue<SetLockCommand>(shape, locked);
}

void VxMeasureManager::setName(VxShape* shape, const QString& name) {
  if (shape && shape->name() != name) pushValue<SetNameCommand>(shape, name);
}

void VxMeasureManager::setColor(VxShape* shape, const QColor& color) {
  if (shape && shape->color() != color) pushValue<SetColorCommand>(shape, color);
}

void VxMeasureManager::setWidth(VxShape* shape, const int& width) {
  if (shape && shape->penWidth() != width) pushValue<SetWidthCommand>(shape, width);
}

void VxMeasureManager::setStyle(VxShape* shape, const ePenStyle& style) {
  if (shape && shape->penStyle() != style) pushValue<SetStyleCommand>(shape, style);
}

void VxMeasureManager::setText(VxShape* shape, const QString& text) {
  if (shape && shape->getText() != text) pushValue<SetTextCommand>(shape, text);
}

void VxMeasureManager::setLabelDiff(VxShape* shape, const QPointF& offset) {
  if (!shape || readOnly_) return;
  // The command's old value is the label start offset, as after a drag.
  labelStart_ = shape->labelOffset();
  pushValue<SetLabelDiffCommand>(shape, offset);
  labelStart_ = QPointF(0, 0);
}

void VxMeasureManager::setPts(VxShape* shape, const QList<QPointF>& points) {
  if (!shape || readOnly_) return;
  shape->keepDragStart();
  pushValue<SetPtsCommand>(shape, points);
}

void VxMeasureManager::rmShape() {
  if (readOnly_) return;
  finishDrawing();
  QList<VxShape*> removed;
  QList<int> indices;
  for (int i = 0; i < shapes_.size(); ++i) {
    if (shapes_.at(i)->isFocused()) {
      removed << shapes_.at(i);
      indices << i;
    }
  }
  if (!removed.isEmpty()) stack_->push(new RemoveShapeCommand(this, removed, indices));
}

void VxMeasureManager::rmAllShapes() {
  if (readOnly_) return;
  finishDrawing();
  if (!shapes_.isEmpty()) stack_->push(new RemoveAllShapesCommand(this, shapes_));
}

void VxMeasureManager::move(eDirection direction, int step) {
  if (readOnly_) return;
  finishDrawing();
  QPointF d;
  switch (direction) {
    case eDirLeft: d = QPointF(-step, 0); break;
    case eDirRight: d = QPointF(step, 0); break;
    case eDirUp: d = QPointF(0, -step); break;
    case eDirDown: d = QPointF(0, step); break;
    default: return;
  }
  const QList<VxShape*> movable = movableShapes();
  if (movable.isEmpty()) return;
  stack_->beginMacro(QStringLiteral("update pts"));
  for (VxShape* shape : movable) {
    shape->keepDragStart();
    _movePts(shape, d);
    stack_->push(new SetPtsCommand(this, shape, shape->points()));
  }
  stack_->endMacro();
}

void VxMeasureManager::updateShapeWithInfo(const tagShapeItem& item) {
  if (readOnly_) return;
  finishDrawing();
  if (item.index < 0 || item.index >= shapes_.size()) return;
  VxShape* shape = shapes_.at(item.index);
  setCurShape(shape);
  const double r = shape->pixel2UnitRatio();
  const QPointF centreBefore = shape->getCenterPt() * r;
  stack_->beginMacro(QStringLiteral("update info"));
  setVisible(shape, item.visible);
  setLock(shape, item.locked);
  setName(shape, item.name);
  setWidth(shape, item.penWidth);
  setColor(shape, item.color);
  setStyle(shape, ePenStyle(item.penStyle));
  setText(shape, item.text);
  shape->setShownLabels(item.labelShown);
  shape->keepDragStart();
  if (!item.start.isNull() && !item.end.isNull()) {
    _setPt(shape, 0, item.start / r);
    _setPt(shape, 1, item.end / r);
  }
  // The centre moves the shape only when it was edited: after an edit of
  // the start or the end the record still holds the old centre.
  if (!item.center.isNull() && item.center != centreBefore)
    _movePts(shape, item.center / r - shape->getCenterPt());
  stack_->push(new SetPtsCommand(this, shape, shape->points()));
  stack_->endMacro();
}

void VxMeasureManager::undo() {
  if (readOnly_) return;
  // Taking back a shape being drawn is the whole undo.
  if (finishDrawing()) return;
  stack_->undo();
}

void VxMeasureManager::redo() {
  if (readOnly_) return;
  finishDrawing();
  stack_->redo();
}

// Direct edits

void VxMeasureManager::_addShape(VxShape* shape, int index) {
  if (!shape) return;
  if (shape->name().isNull()) shape->setName(assignDftName(shape->kind()));
  if (index < 0 || index >= shapes_.size()) index = shapes_.size();
  shapes_.insert(index, shape);
  hitIndex_->listChanged();
  kept_->inserted(index);
  // The row first, then the selection: the list selects a row it has.
  post(eMsgAdded, indexOf(shape));
  setCurShape(shape);
}

void VxMeasureManager::_rmShape(VxShape* shape) {
  const int index = indexOf(shape);
  if (index < 0) return;  // only removals are reported
  kept_->removing(index);
  shapes_.removeAt(index);
  hitIndex_->listChanged();
  post(eMsgRemoved, index);
  setCurShape(shapes_.isEmpty() ? nullptr : shapes_.last());
  post(eMsgUpdate);
}

void VxMeasureManager::_rmShape(const QList<int>& indices) {
  for (int i = indices.size() - 1; i >= 0; --i) {
    const int index = indices.at(i);
    if (index < 0 || index >= shapes_.size()) continue;
    kept_->removing(index);
    shapes_.removeAt(index);
    hitIndex_->listChanged();
    post(eMsgRemoved, index);
  }
  setCurShape(shapes_.isEmpty() ? nullptr : shapes_.last());
  post(eMsgUpdate);
}

void VxMeasureManager::_rmAllShapes() {
  kept_->resetting();
  shapes_.clear();
  hitIndex_->listChanged();
  kept_->reset();
  setCurShape(nullptr);
  post(eMsgRemoved, -1);
  post(eMsgUpdate);
}

void VxMeasureManager::_addAllShapes(const QList<VxShape*>& shapes) {
  if (shapes.isEmpty()) return;
  kept_->resetting();
  shapes_ = shapes;
  hitIndex_->listChanged();
  kept_->reset();
  // One message for all: the list takes a large layer's rows a batch at a
  // time.
  post(eMsgRefill);
  setCurShape(shapes_.last());
}

void VxMeasureManager::_setVisible(VxShape* shape, const bool& visible) {
  if (!shape) return;
  shape->setVisible(visible);
  post(eMsgUpdate);
}

void VxMeasureManager::_setLock(VxShape* shape, const bool& locked) {
  if (!shape) return;
  shape->setLocked(locked);
  post(eMsgUpdate);
}

void VxMeasureManager::_setName(VxShape* shape, const QString& name) {
  if (!shape) return;
  shape->setName(name);
  post(eMsgUpdate);
}

void VxMeasureManager::_setColor(VxShape* shape, const QColor& color) {
  if (!shape) return;
  shape->setColor(color);
  post(eMsgUpdate);
}

void VxMeasureManager::_setWidth(VxShape* shape, const int& width) {
  if (!shape) return;
  shape->setPenWidth(width);
  post(eMsgUpdate);
}

void VxMeasureManager::_setStyle(VxShape* shape, const ePenStyle& style) {
  if (!shape || shape->penStyle() == style) return;
  shape->setPenStyle(style);
  post(eMsgUpdate);
}

void VxMeasureManager::_setText(VxShape* shape, const QString& text) {
  if (!shape || shape->getText() == text) return;
  shape->setText(text);
  post(eMsgUpdate);
}

void VxMeasureManager::_setPt(VxShape* shape, int i, const QPointF& p) {
  if (!shape) return;
  // A point the shape does not have yet never equals p, so a first press
  // at the origin counts.
  if (i >= 0 && i < shape->pointCount() && shape->getPt(i) == p) return;
  shape->setPt(i, p);
  shape->adjustLabel();
  post(eMsgUpdate);
}

void VxMeasureManager::_setPts(VxShape* shape, const QList<QPointF>& points) {
  if (!shape) return;
  shape->assignPoints(points);
  post(eMsgUpdate);
}

void VxMeasureManager::_setLabelDiff(VxShape* shape, const QPointF& offset) {
  if (!shape) return;
  shape->setLabelOffset(offset);
  post(eMsgUpdate);
}

void VxMeasureManager::_movePts(VxShape* shape, const QPointF& d) {
  if (!shape) return;
  shape->moveDiff(d);
  post(eMsgUpdate);
}

void VxMeasureManager::_moveLabelPts(VxShape* shape, const QPointF& d) {
  if (!shape) return;
  shape->setLabelOffset(shape->labelOffset() + d);
  shape->adjustLabel();
  post(eMsgUpdate);
}

// Selection

void VxMeasureManager::setCurShape(VxShape* shape) {
  if (shape && shape == current_) return;
  clearFocus();
  current_ = shape;
  if (shape) shape->setFocused(true);
  post(eMsgCurrent);
}

void VxMeasureManager::clearFocus() {
  for (VxShape* shape : shapes_) shape->setFocused(false);
  if (calibration_) calibration_->setFocused(false);
}

void VxMeasureManager::choseShape(const int& index, const bool& keep) {
  finishDrawing();
  if (!keep) clearFocus();
  if (index >= 0 && index < shapes_.size()) current_ = shapes_.at(index);
  if (current_) current_->setFocused(true);
  post(eMsgUpdate);
}

void VxMeasureManager::choseShape(const int& from, const int& to) {
  finishDrawing();
  clearFocus();
  if (from < 0 || to < 0) return;
  for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
    VxShape* shape = i < shapes_.size() ? shapes_.at(i) : current_;
    if (shape) shape->setFocused(true);
  }
  post(eMsgUpdate);
}

bool VxMeasureManager::appendShape(VxShape* shape) {
  if (!shape || !(g_iMulti & 1)) return false;
  // The calibration line is no list row to add to the selection.
  const int index = indexOf(shape);
  if (index < 0) return false;
  choseShape(index, true);
  post(eMsgAppended, index);
  return true;
}

// Others

void VxMeasureManager::vFlip() {
  for (VxShape* shape : shapes_) shape->vFlip();
  if (calibration_) calibration_->vFlip();
  post(eMsgUpdate);
}

void VxMeasureManager::hFlip() {
  for (VxShape* shape : shapes_) shape->hFlip();
  if (calibration_) calibration_->hFlip();
  post(eMsgUpdate);
}

void VxMeasureManager::setScaleBar(float length, eUnit unit) {
  // The shapes' ratio: a unit means something only with a resolution.
  const double resolution = VxAppContext::current().getResolution();
  const double ratio = resolution > 0 ? px2UnitRatio(resolution, unit) : 1.0;
  const double pixels = length / ratio;
  if (!VxScaleBar::isValidLength(pixels)) return;
  auto* bar = new VxScaleBar;
  // The length first: the ticks are placed around the centre with it.
  bar->setLength(pixels);
  bar->setPt(0, QPointF(VxShape::m_fW / 2, VxShape::m_fH / 2));
  addShape(bar);
}

void VxMeasureManager::enableCalibration(bool enable) {
  finishDrawing();
  if (!enable) {
    setCurShape(nullptr);
    kept_->calibrationChanging();
    delete calibration_;
    calibration_ = nullptr;
    kept_->calibrationChanged();
    return;
  }
  // One calibration line at a time.
  if (!calibration_) {
    kept_->calibrationChanging();
    calibration_ = VxShapeFactory::createShape(eCalibrationLine);
    kept_->calibrationChanged();
    // A horizontal line through the centre of the visible image, 0.6 of
    // its width long.
    double width = VxShape::m_fW;
    QPointF centre(VxShape::m_fW / 2, VxShape::m_fH / 2);
    if (const VxView* view = VxAppContext::current().currentView()) {
      width = view->getWidth2Image();
      centre = view->getCenter2Image();
    }
    const int half = int(0.3 * width);
    calibration_->setPt(0, QPointF(centre.x() - half, centre.y()));
    calibration_->setPt(1, QPointF(centre.x() + half, centre.y()));
  }
  setCurShape(calibration_);
}

void VxMeasureManager::addExifShapes(const QList<VxShape*>& shapes) {
  if (shapes.isEmpty()) return;
  finishDrawing();
  kept_->resetting();
  if (!shapes_.isEmpty() || stack_->count() > 0) {
    // The file's layer replaces what the view held; commands must not
    // outlive the shapes they refer to.
    current_ = nullptr;
    stack_->clear();
    const QSet<VxShape*> kept(shapes.begin(), shapes.end());
    QList<VxShape*> replaced;
    for (VxShape* shape : shapes_) {
      if (!kept.contains(shape)) replaced << shape;
    }
    deleteShapesAway(replaced);
  }
  shapes_ = shapes;
  hitIndex_->listChanged();
  // A stored layer keeps no names: each shape gets the one it was given
  // when drawn, by its kind and its place in the list.
  nameInListOrder(shapes_);
  kept_->reset();
  // One message for all: the list takes a large layer's rows a batch at a
  // time.
  post(eMsgRefill);
  setCurShape(shapes_.last());
}

void VxMeasureManager::rmAllObjects() {
  current_ = nullptr;
  drawnAdd_ = nullptr;
  state_ = state_ == 1 ? 0 : state_;
  count_ = 0;
  moving_ = resizing_ = labelMoving_ = moved_ = labelMoved_ = false;
  handle_ = -1;
  // The history goes with the shapes: its commands free what they hold out
  // of the list while the list still tells which those are.
  stack_->clear();
  kept_->calibrationChanging();
  delete calibration_;
  calibration_ = nullptr;
  kept_->calibrationChanged();
  kept_->resetting();
  deleteShapesAway(shapes_);
  shapes_.clear();
  hitIndex_->listChanged();
  kept_->reset();
  post(eMsgUpdate);
}

void VxMeasureManager::reSetMMager() {
  finishDrawing();
  if (!shapes_.isEmpty()) stack_->push(new RemoveAllShapesCommand(this, shapes_));
  stack_->clear();
}

void VxMeasureManager::updateShape(VxShape* shape, bool) {
  if (shape) post(eMsgUpdate);
}

void VxMeasureManager::updateAll() { post(eMsgUpdate, 0); }

void VxMeasureManager::updateProfile() {
  if (current_ && current_->kind() >= eHLine && current_->kind() <= eArrow) {
    emit postProfileMsg(current_->getStartPt(), current_->getEndPt());
  } else {
    emit postProfileMsg(QPointF(0, 0), QPointF(0, 0));
  }
}

void VxMeasureManager::paint(QPainter& painter) {
  // What the painter can reach: its device, within its clip.  A large layer
  // zoomed in lays out and draws only what shows.
  QRectF area;
  if (const QPaintDevice* device = painter.device()) {
    bool invertible = false;
    const QTransform toImage = painter.worldTransform().inverted(&invertible);
    if (invertible) {
      area = toImage.mapRect(QRectF(0, 0, device->width(), device->height()));
      if (painter.hasClipping()) area &= painter.clipBoundingRect();
    }
  }
  VxShape::setPaintArea(area);
  VxLayerScene::paintWhole(painter, calibration_, shapes_);
  VxShape::setPaintArea(QRectF());
  if (calibration_) emit calibrationLengthChanged(calibration_->getLength());
}

void VxMeasureManager::paintInView(QPainter& painter, const QRect& clip, QWidget* view) {
  if (calibration_) calibration_->preparePaint();
  // The current shape's handles answer the mouse as they are shown.
  if (current_) current_->preparePaint();
  kept_->paint(painter, clip, view);
  // Ready before the press that follows what is shown.
  hitIndex_->prepare();
  if (calibration_) emit calibrationLengthChanged(calibration_->getLength());
}

bool VxMeasureManager::showsCurrentLayer() const { return kept_->showsCurrent(); }
