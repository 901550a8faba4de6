// The list commands: add, remove and remove all, and the shapes they own
// while those are out of the list.
#include "measure/vxcommands.h"

#include <QSet>

#include "measure/vxkeptlayer.h"

namespace {

// Deletes the shapes the manager's list does not hold.  The command's
// state says whether it owns its shapes at all; the list check keeps a
// shape that is back in the list safe whatever happened meanwhile.  A
// removal of many shapes is checked against the list in one pass.
void deleteShapesOutOfList(const VxMeasureManager* manager, const QList<VxShape*>& shapes) {
  const QList<VxShape*> list = manager->getShapeListRef();
  QList<VxShape*> out;
  if (shapes.size() == 1) {
    if (!list.contains(shapes.first())) out = shapes;
  } else {
    const QSet<VxShape*> held(list.begin(), list.end());
    for (VxShape* shape : shapes)
      if (!held.contains(shape)) out << shape;
  }
  deleteShapesAway(out);
}

}  // namespace

AddShapeCommand::~AddShapeCommand() {
  if (undone_) deleteShapesOutOfList(manager_, {shape_});
}

void AddShapeCommand::undo() {
  manager_->_rmShape(shape_);
  undone_ = true;
  if (discard_) setObsolete(true);
}

void AddShapeCommand::redo() {
  manager_->_addShape(shape_, -1);
  undone_ = false;
}

RemoveShapeCommand::~RemoveShapeCommand() {
  if (done_) deleteShapesOutOfList(manager_, shapes_);
}

void RemoveShapeCommand::undo() {
  // From the lowest index up, so each goes back to its old place.
  for (int i = 0; i < shapes_.size() && i < indices_.size(); ++i)
    manager_->_addShape(shapes_.at(i), indices_.at(i));
  done_ = false;
}

void RemoveShapeCommand::redo() {
  manager_->_rmShape(indices_);
  done_ = true;
}

RemoveAllShapesCommand::~RemoveAllShapesCommand() {
  if (done_) deleteShapesOutOfList(manager_, shapes_);
}

void RemoveAllShapesCommand::undo() {
  manager_->_addAllShapes(shapes_);
  done_ = false;
}

void RemoveAllShapesCommand::redo() {
  manager_->_rmAllShapes();
  done_ = true;
}
