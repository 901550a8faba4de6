// The undo commands of the measurement manager.
//
// Every change of the shapes that the user can take back is one command on
// the manager's QUndoStack.  A command remembers the old and the new value
// of one property (or the shapes of an add or a remove); its undo and redo
// call the manager's direct operations (the names beginning with "_"),
// which change the shape, keep the list in step and post the messages.
// Pushing a command runs its redo.  No command merges with another.
//
// Ownership: a command that holds shapes out of the manager's list owns
// them and deletes them when the stack drops it: an add that was undone,
// and a remove (or remove-all) that is done.  In any other state the
// shapes are in the list and belong to the manager.  At every moment at
// most one command holds a given shape out of the list, so no shape is
// freed twice.
#ifndef NELVA_MEASURE_VXCOMMANDS_H
#define NELVA_MEASURE_VXCOMMANDS_H

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUndoCommand>

#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"

class VxCommand : public QUndoCommand {
 public:
  VxCommand(VxMeasureManager* manager, VxShape* shape, QUndoCommand* parent = nullptr)
      : QUndoCommand(parent), manager_(manager), shape_(shape) {}
  VxCommand(VxMeasureManager* manager, const QList<VxShape*>& shapes,
            QUndoCommand* parent = nullptr)
      : QUndoCommand(parent), manager_(manager), shapes_(shapes) {}

  VxShape* shape() const { return shape_; }
  const QList<VxShape*>& shapes() const { return shapes_; }

 protected:
  VxMeasureManager* manager_;
  VxShape* shape_ = nullptr;
  QList<VxShape*> shapes_;
};

// Adds a shape at the end of the list (and names it the first time).
class AddShapeCommand : public VxCommand {
 public:
  AddShapeCommand(VxMeasureManager* manager, VxShape* shape) : VxCommand(manager, shape) {}
  ~AddShapeCommand() override;

  void undo() override;
  void redo() override;

  // The next undo also drops the command from the stack, so no redo can
  // bring the shape back: the end of a shape whose drawing was cancelled.
  void discardOnUndo() { discard_ = true; }

 private:
  bool undone_ = false;
  bool discard_ = false;
};

// Removes shapes given with their indices in ascending order; undo puts
// them back where they were.
class RemoveShapeCommand : public VxCommand {
 public:
  RemoveShapeCommand(VxMeasureManager* manager, const QList<VxShape*>& shapes,
                     const QList<int>& indices)
      : VxCommand(manager, shapes), indices_(indices) {}
  ~RemoveShapeCommand() override;

  void undo() override;
  void redo() override;

 private:
  QList<int> indices_;
  bool done_ = false;
};

// Empties the list; undo makes the remembered list the list again.
class RemoveAllShapesCommand : public VxCommand {
 public:
  RemoveAllShapesCommand(VxMeasureManager* manager, const QList<VxShape*>& shapes)
      : VxCommand(manager, shapes) {}
  ~RemoveAllShapesCommand() override;

  void undo() override;
  void redo() override;

 private:
  bool done_ = false;
};

// One value of one shape: remembers the old value at construction (as
// Value::read gives it) and assigns old or new through Value::write.
template <typename T, typename Value>
class ShapeValueCommand : public VxCommand {
 public:
  ShapeValueCommand(VxMeasureManager* manager, VxShape* shape, const T& value)
      : VxCommand(manager, shape), old_(Value::read(*manager, *shape)), new_(value) {}

  void undo() override { Value::write(*manager_, shape_, old_); }
  void redo() override { Value::write(*manager_, shape_, new_); }

 private:
  T old_;
  T new_;
};

namespace vxcommand {

struct Visible {
  static bool read(const VxMeasureManager&, const VxShape& s) { return s.isVisible(); }
  static void write(VxMeasureManager& m, VxShape* s, const bool& v) { m._setVisible(s, v); }
};
struct Lock {
  static bool read(const VxMeasureManager&, const VxShape& s) { return s.isLocked(); }
  static void write(VxMeasureManager& m, VxShape* s, const bool& v) { m._setLock(s, v); }
};
struct Name {
  static QString read(const VxMeasureManager&, const VxShape& s) { return s.name(); }
  static void write(VxMeasureManager& m, VxShape* s, const QString& v) { m._setName(s, v); }
};
struct Color {
  static QColor read(const VxMeasureManager&, const VxShape& s) { return s.color(); }
  static void write(VxMeasureManager& m, VxShape* s, const QColor& v) { m._setColor(s, v); }
};
struct Width {
  static int read(const VxMeasureManager&, const VxShape& s) { return s.penWidth(); }
  static void write(VxMeasureManager& m, VxShape* s, const int& v) { m._setWidth(s, v); }
};
struct Style {
  static ePenStyle read(const VxMeasureManager&, const VxShape& s) {
    return ePenStyle(s.penStyle());
  }
  static void write(VxMeasureManager& m, VxShape* s, const ePenStyle& v) { m._setStyle(s, v); }
};
struct Text {
  static QString read(const VxMeasureManager&, const VxShape& s) { return s.getText(); }
  static void write(VxMeasureManager& m, VxShape* s, const QString& v) { m._setText(s, v); }
};
// The old points are those the manager kept when the drag or edit began.
struct Points {
  static QList<QPointF> read(const VxMeasureManager&, const VxShape& s) {
    return s.dragStartPoints();
  }
  static void write(VxMeasureManager& m, VxShape* s, const QList<QPointF>& v) { m._setPts(s, v); }
};
// The old offset is the one the manager kept at the press.
struct LabelOffset {
  static QPointF read(const VxMeasureManager& m, const VxShape&) { return m.labelStartOffset(); }
  static void write(VxMeasureManager& m, VxShape* s, const QPointF& v) { m._setLabelDiff(s, v); }
};

}  // namespace vxcommand

using SetVisibleCommand = ShapeValueCommand<bool, vxcommand::Visible>;
using SetLockCommand = ShapeValueCommand<bool, vxcommand::Lock>;
using SetNameCommand = ShapeValueCommand<QString, vxcommand::Name>;
using SetColorCommand = ShapeValueCommand<QColor, vxcommand::Color>;
using SetWidthCommand = ShapeValueCommand<int, vxcommand::Width>;
using SetStyleCommand = ShapeValueCommand<ePenStyle, vxcommand::Style>;
using SetTextCommand = ShapeValueCommand<QString, vxcommand::Text>;
using SetPtsCommand = ShapeValueCommand<QList<QPointF>, vxcommand::Points>;
using SetLabelDiffCommand = ShapeValueCommand<QPointF, vxcommand::LabelOffset>;

#endif  // NELVA_MEASURE_VXCOMMANDS_H
