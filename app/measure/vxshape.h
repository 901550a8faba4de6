// The base of every measurement and annotation shape.
//
// A shape lives in image pixel coordinates (doubles, origin at the image's
// top-left pixel).  The base holds what every kind shares: the defining
// points, the pen (colour, width, style), the label font, the name, the
// visible, locked and focused flags, the label sets and the label offset,
// and the cached hit region.  It turns the kind's measured values (pixels)
// into the current unit, builds and places the label texts, answers the hit
// tests of the mouse protocol, keeps moves inside the image, flips the
// shape, paints the pen, handles and label frame around the kind's own
// drawing, and writes the snapshot record tagShapeItem.
//
// The kinds override the virtual operations (their points, geometry, hit
// bands, labels and drawing); the measurement manager owns the shapes of
// its list and edits them (vxmeasuremanager.h).
//
// The hit region is cached: every change of the points (a move, a flip, a
// point edit, a restore by undo) marks it stale, and the next isMoved
// recomputes it.  A shape in a measurement manager's list tells the
// manager's kept picture of every change of what it shows or stores
// (Watcher).
//
// A shape belongs to one thread at a time: the GUI thread's shapes are the
// managers'; a copy of them (clone) may be handed to another thread, which
// paints it (the kept picture's copies, a save's) under the window's values
// taken for it (VxPaintValues); a file's layer is decoded on the thread
// that reads the file, its shapes made under a PenTable's Use.
#ifndef NELVA_MEASURE_VXSHAPE_H
#define NELVA_MEASURE_VXSHAPE_H

#include <QColor>
#include <QFont>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <future>
#include <memory>
#include <utility>

#include "measure/vxshapetypes.h"

class QPainter;

// One label a shape draws: the value and the index its text carries (1 and
// 2 name the two diameters of the two-circle kinds).
struct LabelRow {
  eLabel label;
  int index = 0;
};

class VxShape {
  // Equal as stored: points to the bit (Qt compares them fuzzily), a null
  // text apart from an empty one.
  template <typename T>
  static bool same(const T& a, const T& b) {
    return a == b;
  }
  static bool same(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }
  static bool same(const QString& a, const QString& b) {
    return a.isNull() == b.isNull() && a == b;
  }

 public:
  // Told when a shape it watches changes what it shows or stores: once,
  // until the change is taken (takeChange).
  class Watcher {
   public:
    virtual void shapeChanged(VxShape* shape) = 0;

   protected:
    ~Watcher() = default;
  };

  // The default pens of the kinds as the main window has them, taken on
  // the GUI thread.  While a Use of one lives, shapes made on its thread
  // take their pens from the table instead of asking the main window, which
  // only the GUI thread may read.
  class PenTable {
   public:
    PenTable();
    class Use {
     public:
      explicit Use(const PenTable& table);
      ~Use();
      Use(const Use&) = delete;
      Use& operator=(const Use&) = delete;

     private:
      const PenTable* previous_;
    };
    tagShapeProperty pen(eShapeType kind) const;

   private:
    QList<tagShapeProperty> pens_;
  };

  // A new shape of the kind: focused, visible, unlocked, unnamed, with the
  // kind's default pen from the main window (width 0 to 8, styles outside
  // 0 to 4 solid).  The kind's constructor sets its label sets.
  explicit VxShape(eShapeType kind);
  // A copy for the manager's getShapeList: everything but the drag-start
  // points, the font (a default one) and the watcher (none).
  explicit VxShape(const VxShape* other);
  virtual ~VxShape();
  VxShape(const VxShape&) = delete;
  VxShape& operator=(const VxShape&) = delete;

  // A new shape of the same class made by the copy constructor.
  virtual VxShape* clone() const = 0;
  // A copy that paints as this shape does: clone() with the label font.
  VxShape* paintCopy() const;

  // Whether p lies on the shape (refreshes the cached hit region).
  virtual bool isMoved(const QPointF& p);
  // Whether p lies in a handle of the last painted focus frame.
  virtual bool isResized(const QPointF& p) const;
  // Moves the shape by d, kept inside the image.
  virtual void moveDiff(const QPointF& d);
  // Replaces point i; i equal to the count appends; other i change nothing.
  virtual void setPt(int i, const QPointF& p);
  // The points' bounding rectangle.
  virtual QRectF getDrawRect() const;
  // Rebuilds the handle rectangles (one per point) and returns them.
  virtual QList<QRectF> getResizeRects();
  // The rectangle enclosing the shown labels; empty without labels.
  virtual QRectF getLabelUpdateRect() const;
  // The anchor of the labels.
  virtual QPointF getLabelRoot() const;
  virtual QPointF getDistPt(int i) const;
  // The hit band of the shape, widened by the tolerance.
  virtual QRegion getUpdateRegion(int tolerance) const = 0;
  // Measured values in image pixels (degrees for the angle); -1 or (0, 0)
  // for a value the kind does not have.
  virtual double getLength() const;
  virtual double getWidth() const;
  virtual QPointF getStartPt() const;
  virtual QPointF getEndPt() const;
  virtual QPointF getCenterPt() const;
  virtual QString getText() const;
  virtual void setText(const QString& text);
  // Recompute the derived points after the points changed.
  virtual void updateExternShape();
  virtual void updateDistPts();
  virtual double getAngle() const;
  virtual double getLongAxis() const;
  virtual double getShortAxis() const;
  virtual double getDiameter() const;
  virtual double getDiameter2() const;
  virtual double getPerimeter() const;
  virtual double getArea() const;
  virtual double getLength2() const;
  virtual double getDistance() const;
  // The kind's drawing, with the shape pen, no brush, antialiasing on.
  virtual void paintShapePrivate(QPainter& painter) const = 0;
  // What the kind's drawing passes through, in image pixels before
  // m_offset, not counting the pen's width, the labels and the handles: by
  // default the points' and derived points' bounds and getDrawRect.  A
  // kind that draws beyond them (a circle around its centre) widens it.
  virtual QRectF outlineBounds() const;
  // The rectangle enclosing the labels the kind draws; by default those of
  // labelRows.
  virtual QRectF labelBounds() const;
  // The labels the kind draws now, row 0 (just above the anchor) first:
  // its shown labels in the kind's order, none while it cannot show them.
  virtual QList<LabelRow> labelRows() const;
  virtual QPointF getPosition() const;

  // Points: the defining ones, and those a kind derives from them.
  int pointCount() const { return pts_.size(); }
  const QList<QPointF>& points() const { return pts_; }
  QPointF getPt(int i) const;
  QPointF getExternPt(int i) const;
  // Makes point i exactly points[i] for every i of the list (appending past
  // the end, keeping points beyond it) without the kind's constraints, then
  // recomputes the derived points: the restore of undo and redo.
  void assignPoints(const QList<QPointF>& points);
  // Removes the last point, if any.
  void popBackPt();

  // Handle and label hit tests.
  QRectF handleRect(const QPointF& p) const;
  // The handle of the last painted focus frame that holds p, or -1.
  virtual int getResizeHandleIndex(const QPointF& p) const;
  bool isLabelMoved(const QPointF& p) const;

  QRectF getInsets(const QList<QPointF>& points) const;
  // Mirror one point, or the whole shape, within the image.
  void vFlip(QPointF& p) const;
  void hFlip(QPointF& p) const;
  void vFlip();
  void hFlip();
  // The part of d that keeps r inside the image.
  QPointF adjustDiff(const QPointF& d, const QRectF& r) const;
  // Pushes labels that stick out back into the image.
  void adjustLabel();

  // The main window's resolution and unit (pixel without a resolution), and
  // the size of one pixel in that unit.
  double getResolution() const;
  eUnit getUnit() const;
  double pixel2UnitRatio() const;

  // Labels: "<name>[index]:<value><unit> ".
  QString getLabelName(eLabel label) const;
  QString getLabelValue(eLabel label, int index) const;
  QString getLabelText(eLabel label, int index) const;
  // Row 0 sits just above the anchor, row 1 above it.
  QRectF getLabelRect(const QString& text, int row) const;

  // The snapshot the list, the dialogs and the export read.
  void getInfo(const int& index, tagShapeItem* item);

  QPen getPen() const;
  // Paints the shape (the pen, the kind's drawing, its labels, and the
  // handles and label frame while it is movable): preparePaint, then
  // paintPrepared.
  void paintShape(QPainter& painter);
  // What painting changes in the shape: the handles, sized for the current
  // zoom; a kind may prepare what its drawing reads.
  virtual void preparePaint();
  // Paints the prepared shape, setting the pen, brush, font and
  // antialiasing it draws with, whatever the painter held before; it
  // changes nothing, so threads may paint one shape at once.
  void paintPrepared(QPainter& painter) const;
  // Where painting the prepared shape may leave ink, in the painter's
  // coordinates (image pixels after m_offset): the outline widened by the
  // pen, the labels and, while movable, the handles and label frame.
  QRectF paintBounds() const;

  // The watcher told of this shape's changes (null: none); a new watcher
  // has seen no change yet.
  void setWatcher(Watcher* watcher) {
    watcher_ = watcher;
    changed_ = false;
  }
  // Whether the shape changed since the last call.
  bool takeChange() { return std::exchange(changed_, false); }

  // Where isMoved and isLabelMoved may say yes, from the values they keep
  // (and fill): the outline's bounds grown by what its hit band reaches,
  // and the label band, empty without labels.
  QRectF bodyReach();
  QRectF labelReach() const;
  // Counts the changes of this thread's shapes that may change a hit
  // answer (all but focus): what was derived from their reaches holds
  // while it stands still and the view's scale, the unit, the calibration
  // and the language stay.
  static quint64 hitGeneration() { return t_hitGeneration; }

  // The hit band of a segment.
  QRegion lineRegion(const QPointF& a, const QPointF& b, int tolerance) const;

  // Fields.  Every setter that changes what the shape shows or stores tells
  // the watcher.
  eShapeType kind() const { return kind_; }
  // The label font, at the size labels have at the current zoom.
  const QFont& font() const;
  const QString& name() const { return name_; }
  void setName(const QString& name) { assign(name_, name); }
  const QColor& color() const { return color_; }
  void setColor(const QColor& color) { assign(color_, color); }
  int penWidth() const { return penWidth_; }
  void setPenWidth(int width) { assign(penWidth_, width); }
  int penStyle() const { return penStyle_; }
  void setPenStyle(int style) { assign(penStyle_, style); }
  bool isVisible() const { return visible_; }
  void setVisible(bool visible) { assign(visible_, visible); }
  bool isLocked() const { return locked_; }
  void setLocked(bool locked) { assign(locked_, locked); }
  bool isFocused() const { return focused_; }
  // Focus changes no hit answer: it leaves hitGeneration as it is.
  void setFocused(bool focused) {
    if (focused_ == focused) return;
    notify();
    focused_ = focused;
  }
  // Focused, unlocked and visible: shows handles and moves with the group.
  bool isMovable() const { return focused_ && !locked_ && visible_; }
  int supportedLabels() const { return supportedLabels_; }
  int shownLabels() const { return shownLabels_; }
  void setShownLabels(int labels) { assign(shownLabels_, labels); }
  const QPointF& labelOffset() const { return labelOffset_; }
  void setLabelOffset(const QPointF& offset) { assign(labelOffset_, offset); }
  // The points when a drag or an edit began: the old value of its undo.
  const QList<QPointF>& dragStartPoints() const { return dragStartPts_; }
  void keepDragStart() { dragStartPts_ = pts_; }
  const QList<QRectF>& resizeRects() const { return resizeRects_; }
  void markRegionDirty() { regionDirty_ = true; }
  bool isRegionDirty() const { return regionDirty_; }

  // Shared by every shape: the size of the image the shapes lie on, and the
  // offset added to every painted coordinate (each thread's own: a thread
  // painting copies sets its own).
  static double m_fW;
  static double m_fH;
  static thread_local QPointF m_offset;
  // The part of the painter's coordinates being painted (its clip within
  // its device): shapes and labels entirely outside it are skipped.  The
  // measurement manager sets it while it paints; an invalid rectangle (as
  // for every other painter) paints everything.
  static void setPaintArea(const QRectF& area);

 protected:
  void setLabelSets(int supported, int shown) {
    supportedLabels_ = supported;
    shownLabels_ = shown;
  }
  // Sets a field the shape shows or stores, telling the watcher when it
  // changes.
  template <typename T>
  void assign(T& field, const T& value) {
    if (same(field, value)) return;
    changed();
    field = value;
  }
  // Tells the watcher (once until it takes the change) that the shape
  // changes what it shows or stores.
  void changed();
  // Tells the watcher only.
  void notify();
  // `font` at `points`, one a size shared by the thread's shapes.
  static QFont resized(const QFont& font, double points);
  // The point lists for a kind's own edits; each marks the hit region stale.
  QList<QPointF>& editPoints();
  QList<QPointF>& editExternPoints();
  QList<QPointF>& editDistPoints();
  const QList<QPointF>& externPoints() const { return externPts_; }
  const QList<QPointF>& distPoints() const { return distPts_; }
  // Stores the handle rectangles the focus frame draws and isResized tests.
  void setResizeRects(const QList<QRectF>& rects) { resizeRects_ = rects; }
  // Whether the label bit is shown.
  bool showsLabel(int bit) const { return (shownLabels_ & bit) != 0; }
  // `rect` widened by the shape's pen: what stroking it paints.
  QRectF penBounds(const QRectF& rect) const;
  // The handles and the label frame of a movable shape.
  void paintFocusRect(QPainter& painter) const;
  // Makes the handles of a paint at the current zoom: getResizeRects.
  virtual void prepareHandles();
  // Draws those handles that meet `reach` (paintReach).
  virtual void paintHandles(QPainter& painter, const QRectF& reach) const;
  // Whether `rect` (image coordinates) lies outside the paint area.
  static bool outsidePaintArea(const QRectF& rect);
  // The paint area in the painter's coordinates, widened by what a stroke
  // of `penWidth` and its antialiasing reach past the stroked points; an
  // invalid rectangle when everything is painted.
  static QRectF paintReach(const QPainter& painter, double penWidth);
  // Whether `bounds` (image coordinates; a segment's may have no width or
  // height) meets a paint reach; always for an invalid one.
  static bool meetsReach(const QRectF& bounds, const QRectF& reach);
  // Counts every change of the point lists (editPoints and its kin): what
  // a kind derives from its points is current while this is unchanged.
  quint64 pointEdits() const { return pointEdits_; }
  // Draws one label text in Qt's red, left-aligned and vertically centred
  // in rect shifted by m_offset.
  void paintLabel(QPainter& painter, const QRectF& rect, const QString& text) const;
  // Where the texts of label rectangles may leave ink: a little around
  // them (empty for an empty rectangle).
  QRectF labelInk(const QRectF& labels) const;
  // The rows of labelRows: their texts (kept until the shape, the
  // calibration, the unit or the language changes), their rectangles'
  // bounds (each widened to whole pixels; empty without rows), and their
  // drawing.
  const QStringList& labelRowTexts() const;
  QRectF labelRowsRect() const;
  void paintLabelRows(QPainter& painter) const;
  // Whether the point (in whole pixels) lies on the shape, asked by isMoved
  // for a visible, unlocked shape near its outline; by default the cached
  // hit region.  A kind made of many pieces may test its pieces instead,
  // with the same answer.
  virtual bool hits(const QPoint& p);
  // Where getLabelUpdateRect lies, known before it is made (its texts take
  // time to write): by default the band the rows of labelRows take above
  // the anchor, which holds labelRowsRect, across the whole plane; empty
  // without rows.  A kind whose label rectangle is another widens it.
  virtual QRectF labelBand() const;

 private:
  eShapeType kind_;
  // Sized for the zoom it was last asked at (font()).
  mutable QFont font_;
  QList<QPointF> dragStartPts_;
  QPointF labelOffset_;
  QRegion hitRegion_;
  QString name_;
  int penStyle_ = ePenSolid;
  bool regionDirty_ = true;
  bool visible_ = true;
  bool locked_ = false;
  bool focused_ = true;
  int penWidth_ = 0;
  QList<QPointF> pts_;
  QList<QPointF> distPts_;
  QList<QPointF> externPts_;
  QList<QRectF> resizeRects_;
  int supportedLabels_ = 0;
  int shownLabels_ = 0;
  quint64 pointEdits_ = 0;
  // Per thread, as m_offset.
  static thread_local QRectF s_paintArea;
  static thread_local quint64 t_hitGeneration;
  QColor color_;
  Watcher* watcher_ = nullptr;
  bool changed_ = false;
  // What hit tests ask of every shape, kept until the shape changes: its
  // outline's bounds, its label band with the label font's size, and its
  // label rectangle with the size, resolution, unit and texts it was made
  // at.
  struct HitCache {
    QRectF outline;
    bool outlineKnown = false;
    QRectF band;
    double bandFontSize = 0;
    bool bandKnown = false;
    QRectF label;
    double fontSize = 0;
    double resolution = 0;
    int unit = -1;
    quint64 texts = 0;
    bool labelKnown = false;
  };
  mutable HitCache hitCache_;
  struct RowTexts {
    QStringList texts;
    double resolution = 0;
    int unit = -1;
    quint64 generation = 0;
    bool known = false;
  };
  mutable RowTexts rowTexts_;
};

// Copies of shapes in list order, the holders' (the last deletes them);
// and such copies made on another thread, waited for where they are used
// (VxMeasureManager::shapeCopies).
using ShapeList = std::shared_ptr<const QList<VxShape*>>;
using ShapeCopies = std::shared_future<ShapeList>;

#endif  // NELVA_MEASURE_VXSHAPE_H
