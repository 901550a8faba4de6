// The mouse half of the measurement manager: what a press, a move, a
// release and a double click do in each measure mode, how shapes are drawn
// point by point, how the current shape is resized, moved and its label
// dragged, which cursor the paint widget shows, and which undo commands a
// finished gesture records.
//
// Drawing: the first press of a drawing mode creates the mode's kind and
// adds it (state 1); every further press fixes the point that followed the
// pointer, until the kind's number of points is reached (state 0 again).
// The two-point kinds are also drawn by dragging: a release further from
// the first press than a click's jitter fixes the second point, as the
// second press would.  The polygon collects points until a right click;
// the curve collects the pointer's path from its press to its release; the
// point is one press.
#include <QApplication>
#include <QMouseEvent>
#include <QUndoStack>
#include <algorithm>
#include <iterator>

#include "measure/texteditdialog.h"
#include "measure/vxcommands.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "shell/maploader.h"
#include "shell/vxappcontext.h"
#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"

namespace {

// The kind each mode draws and the presses that complete it (0: the mode
// ends the shape some other way or draws nothing).
struct DrawingMode {
  int kind;  // eShapeType, -1: none
  int points;
};
const DrawingMode kModes[] = {
    {-1, 0},                // eModeNone
    {-1, 0},                // eModeSelect
    {eRect, 2},             // eModeRect
    {eEllipse, 2},          // eModeEllipse
    {ePolygon, 0},          // eModePolygon
    {eCurve, 0},            // eModeCurve
    {eHLine, 2},            // eModeHLine
    {eVLine, 2},            // eModeVLine
    {eArbLine, 2},          // eModeLine
    {eArrow, 2},            // eModeArrow
    {ePoint, 1},            // eModePoint
    {eAngle, 3},            // eModeAngle
    {e4PtAngle, 4},         // eMode4PtAngle
    {eParallel, 4},         // eModeParallel
    {eTwoParallels, 8},     // eModeTwoParallels
    {eCircle, 2},           // eModeCircle
    {e2PtCircle, 2},        // eMode2PtCircle
    {e3PtCircle, 3},        // eMode3PtCircle
    {eAnnulus, 3},          // eModeAnnulus
    {eTwoCircles, 4},       // eModeTwoCircles
    {e3PtTwoCircles, 6},    // eMode3PtTwoCircles
    {eArc, 3},              // eModeArc
    {eText, 2},             // eModeText
    {-1, 0},                // eModeNoDraw23
    {-1, 0},                // eModeNoDraw24
    {eVertical, 3},         // eModeVertical
    {e4PtVertical, 4},      // eMode4PtVertical
};

const DrawingMode& drawingMode(eMMode mode) {
  static const DrawingMode none{-1, 0};
  const int index = mode;
  return index >= 0 && index < int(std::size(kModes)) ? kModes[index] : none;
}

// Modes whose shapes complete after a fixed number of presses.
bool isCountedMode(eMMode mode) { return drawingMode(mode).points >= 2; }

// The answers of the question about a shape drawn when the mode changes.
constexpr unsigned kKeepShape = 0x02;
constexpr unsigned kDiscardShape = 0x01;

// The manager's own cursors (message 2 with value1 1).
constexpr int kArrowCursor = 3;
constexpr int kMoveCursor = 4;
constexpr int kLabelCursor = 5;

// How a dragged handle changes a shape of the kind.
enum class HandleDrag { None, Point, Box };
HandleDrag handleDrag(eShapeType kind) {
  switch (kind) {
    case eRect:
    case eEllipse:
    case eText:
      return HandleDrag::Box;
    case ePoint:
    case eCurve:
    case eCrossHLine:
    case eCrossVLine:
      return HandleDrag::None;
    default:
      return HandleDrag::Point;
  }
}

}  // namespace

void VxMeasureManager::mousePress(QMouseEvent* event, const QPointF& p) {
  drawPressHeld_ = false;
  if (readOnly_) return;
  if (event->button() == Qt::RightButton) {
    rightPress();
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  switch (mode_) {
    case eModeSelect:
      selectPress(p);
      break;
    case eModePoint:
      if (VxShape* shape = newShape(ePoint)) {
        _setPt(shape, 0, p);
        addShape(shape);
      }
      break;
    case eModeCurve:
      if (VxShape* shape = newShape(eCurve)) {
        finishDrawing();
        _setPt(shape, 0, p);
        count_ = 1;
        state_ = 1;
        pushDrawnShape(shape);
      }
      break;
    case eModeNone:
    case eModeNoDraw23:
    case eModeNoDraw24:
      return;
    default: {
      if (drawingMode(mode_).kind < 0) return;  // beyond the modes
      const bool starts = state_ == 0;
      drawPress(p);
      drawPressHeld_ = starts && state_ == 1;
      drawPressAt_ = event->localPos();
      break;
    }
  }
  event->accept();
}

bool VxMeasureManager::endsByDrag(const QPointF& at) const {
  return drawPressHeld_ && state_ == 1 && count_ == 1 && drawingMode(mode_).points == 2 &&
         (at - drawPressAt_).manhattanLength() > QApplication::startDragDistance();
}

void VxMeasureManager::drawPress(const QPointF& p) {
  if (state_ == 0) {
    VxShape* shape = newShape(eShapeType(drawingMode(mode_).kind));
    if (!shape) return;
    _setPt(shape, 0, p);
    count_ = 1;
    state_ = 1;
    pushDrawnShape(shape);
  } else if (state_ == 1) {
    if (!current_) return;
    _setPt(current_, count_, p);
    ++count_;
    if (mode_ != eModePolygon && count_ == drawingMode(mode_).points) {
      if (mode_ == eModeText) askTextFor(current_);
      count_ = 0;
      state_ = 0;
      drawnAdd_ = nullptr;
    }
  } else if (mode_ == eModePolygon) {
    count_ = 0;
  }
}

void VxMeasureManager::selectPress(const QPointF& p) {
  if (current_ && current_->isResized(p)) {
    resizing_ = true;
    handle_ = current_->getResizeHandleIndex(p);
    current_->keepDragStart();
    // The release records every movable shape: none may keep the points of
    // an older drag as its old value.
    keepDragStarts();
  } else {
    VxShape* shape = shapeAt(p);
    if (!appendShape(shape)) setCurShape(shape);
    if (shape) {
      // The outline drags the shape also where its own label lies over it
      // (a label kept inside the image covers a shape at the image's edge);
      // the rest of the label drags the label.
      if (shape->isMoved(p)) {
        moving_ = true;
        keepDragStarts();
      } else if (shape->isLabelMoved(p)) {
        labelMoving_ = true;
        labelStart_ = shape->labelOffset();
      }
    }
  }
  lastMove_ = p;
  lastLabel_ = p;
}

void VxMeasureManager::rightPress() {
  const bool drawing = state_ == 1 && current_;
  if (mode_ == eModePolygon) {
    if (state_ != 0) finishPolygon();
    count_ = 0;
  } else if (drawing && (isCountedMode(mode_) || mode_ == eModeCurve)) {
    discardDrawnShape();
    count_ = 0;
    state_ = 0;
  } else if (mode_ == eModeSelect) {
    setCurShape(nullptr);
  } else {
    setMeasureMode(eModeSelect);
  }
}

void VxMeasureManager::mouseMove(const QPointF& p) {
  setMeasureCursor(p);
  if (!current_ || !current_->isMovable()) return;
  moved_ = moving_ || resizing_;
  labelMoved_ = labelMoving_;
  if (state_ == 1 && (isCountedMode(mode_) || mode_ == eModePolygon)) {
    // The next point follows the pointer (the first move appends it).
    _setPt(current_, count_, p);
  } else if (state_ == 1 && mode_ == eModeCurve) {
    _setPt(current_, count_, p);
    ++count_;
  } else if (mode_ == eModeSelect) {
    if (resizing_) {
      switch (handleDrag(current_->kind())) {
        case HandleDrag::Point: _setPt(current_, handle_, p); break;
        case HandleDrag::Box: _resize(current_, handle_, p); break;
        case HandleDrag::None: break;
      }
    } else if (labelMoving_) {
      const QPointF d = p - lastLabel_;
      lastLabel_ = p;
      _moveLabelPts(current_, d);
    } else if (moving_) {
      const QPointF d = p - lastMove_;
      lastMove_ = p;
      if (calibration_) _movePts(calibration_, d);
      for (VxShape* shape : movableShapes()) _movePts(shape, d);
    }
  }
}

void VxMeasureManager::mouseRelease(QMouseEvent* event, const QPointF& p) {
  if (mode_ == eModeSelect) {
    event->accept();
    endDrag();
  } else if (mode_ == eModeCurve) {
    count_ = 0;
    state_ = 0;
    drawnAdd_ = nullptr;
  } else {
    event->accept();
    if (endsByDrag(event->localPos())) drawPress(p);
  }
  drawPressHeld_ = false;
  setMeasureCursor(p);
  updateProfile();
}

void VxMeasureManager::endDrag() {
  // Looked for once: a large layer takes a while to walk.
  const QList<VxShape*> movable = moving_ || moved_ ? movableShapes() : QList<VxShape*>();
  if (moving_) {
    for (VxShape* shape : movable) shape->markRegionDirty();
    if (calibration_ && calibration_->isMovable()) calibration_->markRegionDirty();
  }
  if (current_) {
    if (moved_) {
      if (calibration_) _setPts(calibration_, calibration_->points());
      // One undo puts back every shape the drag moved; a drag that moved
      // nothing (held at the image's edge) records nothing.
      const bool changed = std::any_of(movable.begin(), movable.end(), [](VxShape* shape) {
        return shape->points() != shape->dragStartPoints();
      });
      if (changed) {
        stack_->beginMacro(QStringLiteral("update pts"));
        for (VxShape* shape : movable)
          stack_->push(new SetPtsCommand(this, shape, shape->points()));
        stack_->endMacro();
      }
    }
    if (labelMoved_ && current_->labelOffset() != labelStart_)
      stack_->push(new SetLabelDiffCommand(this, current_, current_->labelOffset()));
  }
  labelStart_ = QPointF(0, 0);
  moving_ = resizing_ = labelMoving_ = moved_ = labelMoved_ = false;
  handle_ = -1;
}

bool VxMeasureManager::mouseDoubleClick(QMouseEvent* event, const QPointF& p) {
  if (readOnly_) return false;
  if (mode_ != eModeSelect) {
    // Qt reports the second of two quick presses as a double click.
    mousePress(event, p);
    return false;
  }
  event->accept();
  VxShape* shape = shapeAt(p);
  if (!shape || shape == calibration_ || !dialogs().editProperties) return false;
  tagShapeItem item;
  shape->getInfo(indexOf(shape), &item);
  if (dialogs().editProperties(VxAppContext::current().dialogParent(), &item))
    updateShapeWithInfo(item);
  return true;
}

void VxMeasureManager::setMeasureCursor(const QPointF& p) {
  if (mode_ != eModeSelect) {
    post(eMsgCursor, 2, Qt::CrossCursor);
  } else if (labelMoving_) {
    post(eMsgCursor, 1, kLabelCursor);
  } else if (moving_) {
    post(eMsgCursor, 1, kMoveCursor);
  } else if (resizing_ || isResized(p)) {
    post(eMsgCursor, 2, getCursor(current_, p));
  } else if (VxShape* shape = shapeAt(p)) {
    // What a press here would drag (selectPress).
    post(eMsgCursor, 1, shape->isMoved(p) ? kMoveCursor : kLabelCursor);
  } else {
    post(eMsgCursor, 1, kArrowCursor);
  }
}

int VxMeasureManager::getCursor(VxShape* shape, const QPointF& p) const {
  if (!shape || handleDrag(shape->kind()) != HandleDrag::Box) return Qt::SizeAllCursor;
  const QPointF p0 = shape->getPt(0);
  const QPointF p1 = shape->getPt(1);
  // Whether the corners 0 and 7 lie on a falling diagonal (top-left to
  // bottom-right) on screen.
  const bool falling = (p0.x() - p1.x()) * (p0.y() - p1.y()) >= 0;
  switch (shape->getResizeHandleIndex(p)) {
    case 1:
    case 6: return Qt::SizeHorCursor;
    case 3:
    case 4: return Qt::SizeVerCursor;
    case 0:
    case 7: return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    case 2:
    case 5: return falling ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
    default: return Qt::SizeAllCursor;
  }
}

void VxMeasureManager::_resize(VxShape* shape, int handle, const QPointF& p) {
  if (!shape || shape->pointCount() < 2) return;
  const QPointF p0 = shape->getPt(0);
  const QPointF p1 = shape->getPt(1);
  switch (handle) {
    case 0: shape->setPt(0, p); break;
    case 1: shape->setPt(0, QPointF(p.x(), p0.y())); break;
    case 2:
      shape->setPt(0, QPointF(p.x(), p0.y()));
      shape->setPt(1, QPointF(p1.x(), p.y()));
      break;
    case 3: shape->setPt(0, QPointF(p0.x(), p.y())); break;
    case 4: shape->setPt(1, QPointF(p1.x(), p.y())); break;
    case 5:
      shape->setPt(0, QPointF(p0.x(), p.y()));
      shape->setPt(1, QPointF(p.x(), p1.y()));
      break;
    case 6: shape->setPt(1, QPointF(p.x(), p1.y())); break;
    case 7: shape->setPt(1, p); break;
    default: return;
  }
  shape->adjustLabel();
  post(eMsgUpdate);
}

void VxMeasureManager::setMeasureMode(eMMode mode) {
  keepOrDiscardDrawnShape();
  finishDrawing();
  drawPressHeld_ = false;
  mode_ = mode;
  count_ = 0;
  state_ = mode == eModeNoDraw23 || mode == eModeNoDraw24 ? 2 : 0;
  if (mode == eModeSelect) post(eMsgSelectMode);
}

void VxMeasureManager::setReadOnly(bool readOnly) {
  if (readOnly == readOnly_) return;
  if (readOnly) {
    keepOrDiscardDrawnShape();
    finishDrawing();
    if (mode_ == eModeSelect) endDrag();
    drawPressHeld_ = false;
  }
  readOnly_ = readOnly;
}

void VxMeasureManager::keepOrDiscardDrawnShape() {
  // A shape short of points is no shape yet: finishDrawing takes it back.
  if (state_ != 1 || !current_ || !isCountedMode(mode_) ||
      current_->pointCount() < drawingMode(mode_).points)
    return;
  VxMessageBox box(VxAppContext::current().dialogParent(), MapLoader::text("ids_drawnunfinished"),
                   0, kKeepShape);
  box.addHandleBtns(kKeepShape, MapLoader::text("ids_keepshape"));
  box.addHandleBtns(kDiscardShape, MapLoader::text("ids_discardshape"));
  // Closing the box loses nothing: the shape stays and undo takes it back.
  if (box.display() == kDiscardShape) return;
  if (mode_ == eModeText) askTextFor(current_);
  count_ = 0;
  state_ = 0;
  drawnAdd_ = nullptr;
}

void VxMeasureManager::pushDrawnShape(VxShape* shape) {
  auto* add = new AddShapeCommand(this, shape);
  stack_->push(add);
  drawnAdd_ = add;
}

void VxMeasureManager::discardDrawnShape() {
  // The add of the shape being drawn is the last command: nothing else is
  // pushed while a shape is drawn.
  const int top = stack_->index() - 1;
  if (!drawnAdd_ || top < 0 || stack_->command(top) != drawnAdd_) return;
  drawnAdd_->discardOnUndo();
  drawnAdd_ = nullptr;
  stack_->undo();
}

bool VxMeasureManager::finishDrawing() {
  if (state_ != 1) return false;
  bool discarded = false;
  if (mode_ == eModePolygon) {
    finishPolygon();
  } else if (mode_ != eModeCurve && current_) {
    discardDrawnShape();
    discarded = true;
  }
  count_ = 0;
  state_ = 0;
  drawnAdd_ = nullptr;
  return discarded;
}

void VxMeasureManager::finishPolygon() {
  // Only a point that follows the pointer goes, never a fixed vertex.
  if (current_ && current_->pointCount() > count_) current_->popBackPt();
  updateShape(current_, true);
  state_ = 0;
  drawnAdd_ = nullptr;
}

void VxMeasureManager::askTextFor(VxShape* shape) {
  TextEditDialog dialog(QString(), VxAppContext::current().dialogParent());
  // The dialog rejects an empty text.
  if (VxModal::exec(dialog) == QDialog::Accepted) {
    _setText(shape, dialog.getTextString());
  } else {
    discardDrawnShape();
  }
}
