// The measurement engine of one image.
//
// Every paint widget owns one manager, hands it the mouse events of its
// image (positions already in image pixels) and lets it paint the shapes.
// The manager owns the list of shapes and the calibration line, keeps the
// current shape and the selection, turns presses, moves, releases and
// double clicks into drawing, selecting, moving, resizing and label
// dragging according to the measure mode (vxmeasuremouse.cpp), records
// every change the user can take back on its undo stack (vxcommands.h) and
// reports each change as postMeasureMsg.
//
// Public edits push one undo command (or one macro); the direct edits whose
// names begin with "_" change the shapes without undo and are what the
// commands' undo and redo call.  Any public edit, undo, redo, selection or
// mode change first ends a shape being drawn, as a right click does: a
// polygon or curve is finished as it stands, any other shape is taken back
// and cannot be redone.  A mode change (a tool picked, another tab) first
// asks whether to keep a shape that has all its points, its last one still
// following the pointer: nothing the user sees drawn goes without a word.
//
// While read-only (an image being saved), the shapes cannot change: presses
// start nothing and the edits, undo and redo do nothing; selecting and the
// list of values stay.
//
// Ownership: the shapes of the list and the calibration line belong to the
// manager; a shape taken out of the list by a command belongs to that
// command (vxcommands.h).  GUI thread only.
#ifndef NELVA_MEASURE_VXMEASUREMANAGER_H
#define NELVA_MEASURE_VXMEASUREMANAGER_H

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>

#include "measure/vxshape.h"
#include "measure/vxshapetypes.h"

class AddShapeCommand;
class QMouseEvent;
class QPainter;
class QRect;
class QUndoStack;
class QWidget;
class VxHitIndex;
class VxKeptLayer;

// Bit 0 while Ctrl is held, bit 1 while Shift is held; the measurement list
// writes it, the manager reads the Ctrl bit for Ctrl-clicks on the image.
extern int g_iMulti;

class VxMeasureManager : public QObject {
  Q_OBJECT

 public:
  // The property dialog the manager opens, filled in by the dialog's own
  // code; while it is missing a double click shows none.  The text of a
  // new text box is asked by the text dialog, run through VxModal.
  struct Dialogs {
    // Edits a shape's record: true with *item edited when accepted.
    std::function<bool(QWidget* parent, tagShapeItem* item)> editProperties;
  };
  static void setDialogs(const Dialogs& dialogs);

  VxMeasureManager();
  ~VxMeasureManager() override;

  // The mouse protocol, positions in image pixels.
  void mousePress(QMouseEvent* event, const QPointF& p);
  void mouseMove(const QPointF& p);
  void mouseRelease(QMouseEvent* event, const QPointF& p);
  // True when the property dialog was shown.  In a mode other than select
  // it is the press Qt reported as the second of two quick ones.
  bool mouseDoubleClick(QMouseEvent* event, const QPointF& p);
  // Posts the cursor for p (message 2).
  void setMeasureCursor(const QPointF& p);
  // The calibration line, then every shape in list order, each whole.
  void paint(QPainter& painter);
  // The same as the view `view` shows it within `clip` (painter
  // coordinates): from the picture kept between paints, brought up to date
  // with what changed, on a thread of its own for a large layer
  // (vxkeptlayer.h); the view repaints when a newer picture is ready.
  void paintInView(QPainter& painter, const QRect& clip, QWidget* view);
  // The last paintInView showed the shapes as they stand.
  bool showsCurrentLayer() const;

  void setMeasureMode(eMMode mode);
  // Read-only, or editable again.  Becoming read-only ends a drawing or a
  // drag in progress first, as a mode change and a release would.
  void setReadOnly(bool readOnly);
  bool isReadOnly() const { return readOnly_; }
  eMMode measureMode() const { return mode_; }
  // 0 idle, 1 a shape is being drawn, 2 a mode without mouse drawing.
  int interactionState() const { return state_; }
  // Points fixed so far for the shape being drawn.
  int drawnPointCount() const { return count_; }

  // Queries.
  // The calibration line when hit, else the oldest shape hit on its body
  // or its label, else null.
  VxShape* shapeAt(const QPointF& p) const;
  int indexOf(VxShape* shape) const;
  bool isMoved(const QPointF& p) const;
  bool isLabelMoved(const QPointF& p) const;
  bool isResized(const QPointF& p) const;
  // The Qt cursor shape for a handle of the shape.
  int getCursor(VxShape* shape, const QPointF& p) const;
  // The list itself: the manager's shapes, still owned by it.
  QList<VxShape*> getShapeListRef() const { return shapes_; }
  // Copies of every shape, owned by the caller; out is emptied first.
  void getShapeList(QList<VxShape*>& out) const;
  // Copies of every shape as they stand now, made off the GUI thread for a
  // large layer shown in a view (vxkeptlayer.h): what a save stores or
  // draws.
  ShapeCopies shapeCopies();
  // One record per shape in list order; items is emptied first.
  void getShapeItemList(QList<tagShapeItem>& items) const;
  // "<prefix><n>": n is one more than the shapes whose kind shares the
  // prefix.
  QString assignDftName(eShapeType kind) const;

  // Edits with undo (a null shape is ignored; an unchanged value pushes
  // nothing).
  void addShape(VxShape* shape);
  void setVisible(VxShape* shape, const bool& visible);
  void setLock(VxShape* shape, const bool& locked);
  void setName(VxShape* shape, const QString& name);
  void setColor(VxShape* shape, const QColor& color);
  void setWidth(VxShape* shape, const int& width);
  void setStyle(VxShape* shape, const ePenStyle& style);
  void setText(VxShape* shape, const QString& text);
  void setLabelDiff(VxShape* shape, const QPointF& offset);
  void setPts(VxShape* shape, const QList<QPointF>& points);
  // Removes every selected shape (locked and hidden ones too).
  void rmShape();
  void rmAllShapes();
  // Moves the movable shapes by step pixels, one undo step for all.
  void move(eDirection direction, int step);
  // Applies an edited record to the shape at its index, one undo step.
  void updateShapeWithInfo(const tagShapeItem& item);
  void undo();
  void redo();

  // Direct edits, without undo.
  void _addShape(VxShape* shape, int index);
  void _rmShape(VxShape* shape);
  void _rmShape(const QList<int>& indices);
  void _rmAllShapes();
  void _addAllShapes(const QList<VxShape*>& shapes);
  void _setVisible(VxShape* shape, const bool& visible);
  void _setLock(VxShape* shape, const bool& locked);
  void _setName(VxShape* shape, const QString& name);
  void _setColor(VxShape* shape, const QColor& color);
  void _setWidth(VxShape* shape, const int& width);
  void _setStyle(VxShape* shape, const ePenStyle& style);
  void _setText(VxShape* shape, const QString& text);
  void _setPt(VxShape* shape, int i, const QPointF& p);
  void _setPts(VxShape* shape, const QList<QPointF>& points);
  void _setLabelDiff(VxShape* shape, const QPointF& offset);
  void _movePts(VxShape* shape, const QPointF& d);
  void _moveLabelPts(VxShape* shape, const QPointF& d);
  // The eight-handle resize of the box kinds.
  void _resize(VxShape* shape, int handle, const QPointF& p);

  // Selection.
  void setCurShape(VxShape* shape);
  void clearFocus();
  void choseShape(const int& index, const bool& keep);
  void choseShape(const int& from, const int& to);
  // A Ctrl-click's selection; false without Ctrl or for a shape outside
  // the list.
  bool appendShape(VxShape* shape);

  // Mirror every shape and the calibration line, without undo.
  void vFlip();
  void hFlip();
  // Adds a scale bar of the length in the unit (pixels without a
  // resolution) at the image's centre, with undo; nothing for a length
  // that is not finite or makes a bar longer than 1,000,000 pixels.
  void setScaleBar(float length, eUnit unit);
  // Creates (once) or deletes the calibration line.
  void enableCalibration(bool enable);
  // Takes over the shapes stored in an image file in one step (eMsgRefill,
  // then the last one current); an empty list changes nothing.  Shapes and
  // history held before are dropped.  Shapes without a name are named as if
  // drawn in list order.
  void addExifShapes(const QList<VxShape*>& shapes);
  // Gives each unnamed shape the name drawing the shapes in list order
  // would have given it.  Any thread: it touches only the shapes given.
  static void nameInListOrder(const QList<VxShape*>& shapes);
  // Deletes every shape, the calibration line and the history.
  void rmAllObjects();
  // Removes all shapes and clears the history (read-only or not: a saved
  // image that took its shapes into its pixels).
  void reSetMMager();
  void updateShape(VxShape* shape, bool all);
  void updateAll();
  void updateProfile();

  QUndoStack* undoStack() const { return stack_; }
  VxShape* curShape() const { return current_; }
  VxShape* calibrationShape() const { return calibration_; }
  // Pixels per metre of this image, 0 when none.
  double resolution() const { return resolution_; }
  void setResolution(double resolution) { resolution_ = resolution; }
  // The current shape's label offset when its label drag began.
  QPointF labelStartOffset() const { return labelStart_; }

 signals:
  void postMeasureMsg(eMMsg msg, int value1, int value2);
  void postProfileMsg(QPointF startPt, QPointF endPt);
  void calibrationLengthChanged(double length);

 protected:
  // The shape a drawing press creates: the factory's.
  virtual VxShape* newShape(eShapeType kind);

 private:
  static Dialogs& dialogs();
  void post(eMMsg msg, int value1 = -1, int value2 = -1);
  template <typename Command, typename T>
  void pushValue(VxShape* shape, const T& value);
  QList<VxShape*> movableShapes() const;
  void keepDragStarts();
  // Adds a shape being drawn; its command is the one a cancel takes back.
  void pushDrawnShape(VxShape* shape);
  // Takes the shape being drawn back for good.
  void discardDrawnShape();
  // Ends a drawing in progress; true when the drawn shape was taken back.
  bool finishDrawing();
  void finishPolygon();
  void drawPress(const QPointF& p);
  // Whether a release at `at` (widget pixels) ends the two-point shape its
  // press started: the pointer was dragged further than a click's jitter.
  bool endsByDrag(const QPointF& at) const;
  // A mode change with a shape drawn whose last point follows the pointer:
  // the user keeps it as shown or discards it.
  void keepOrDiscardDrawnShape();
  void selectPress(const QPointF& p);
  // The end of a drag in select mode: one undo step for what it moved.
  void endDrag();
  void rightPress();
  void askTextFor(VxShape* shape);

  QUndoStack* stack_;
  QList<VxShape*> shapes_;
  VxShape* current_ = nullptr;
  VxShape* calibration_ = nullptr;
  eMMode mode_ = eModeSelect;
  int state_ = 0;
  int count_ = 0;
  QPointF lastMove_;
  QPointF lastLabel_;
  QPointF labelStart_;
  bool moving_ = false;
  bool resizing_ = false;
  bool labelMoving_ = false;
  bool moved_ = false;
  bool labelMoved_ = false;
  int handle_ = -1;
  // The press that started the shape being drawn is still held, and where
  // it was, in widget pixels.
  bool drawPressHeld_ = false;
  QPointF drawPressAt_;
  double resolution_ = 0.0;
  AddShapeCommand* drawnAdd_ = nullptr;  // the add of the shape being drawn
  bool readOnly_ = false;
  // Told of every change of shapes_ and calibration_.
  std::unique_ptr<VxKeptLayer> kept_;
  // Which shape a press hits (vxhitindex.h).
  std::unique_ptr<VxHitIndex> hitIndex_;
};

#endif  // NELVA_MEASURE_VXMEASUREMANAGER_H
