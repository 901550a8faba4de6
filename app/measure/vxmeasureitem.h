// One property editor of a shape: a small widget that holds one value,
// shows it, lets the user change it and announces every change with
// `contentChanged()`; its owner reads the value back.
//
// The kind chooses the editor (vxmeasureeditors.h).  An operation meant for
// other kinds does nothing, and a getter then leaves its output as it was.
// A lock disables the buttons and lists (the lock button excepted) and makes
// the texts, numbers and points refuse to start an edit.  GUI thread.
#ifndef NELVA_MEASURE_VXMEASUREITEM_H
#define NELVA_MEASURE_VXMEASUREITEM_H

#include <QColor>
#include <QPointF>
#include <QStringList>
#include <QWidget>

#include "measure/vxshapetypes.h"

class CButtonItem;
class InfoBaseItem;
class InfoPointItem;
class LabelItem;
class PenColorItem;
class PenStyleItem;
class PenWidthItem;

// The editor kind of a property.
enum eItemType : int {
  eItemVisible = 0,
  eItemLock = 1,
  eItemLabel = 2,
  eItemPenWidth = 3,
  eItemPenColor = 4,
  eItemPenStyle = 5,
  eItemString = 6,
  eItemText = 7,
  eItemNumber = 8,
  eItemPoint = 9,
};

class VxMeasureItem : public QWidget {
  Q_OBJECT

 public:
  VxMeasureItem(eItemType kind, QWidget* parent);

  eItemType kind() const { return kind_; }
  bool isLocked() const { return locked_; }
  bool isEditable() const { return editable_; }
  // The editor itself.
  QWidget* editor() const { return editor_; }

  // Visibility and lock.
  void setContent(const bool& selected);
  void getContent(bool* selected) const;
  // Pen width: 0 to 8.
  void setContent(const int& width);
  void getContent(int* width) const;
  void setContent(const ePenStyle& style);
  void getContent(ePenStyle* style) const;
  // Colour: the first named colour with the same red, green and blue
  // (alpha aside), else the first, "red"; read back as the named colour.
  void setContent(const QColor& color);
  void getContent(QColor* color) const;
  // Strings and texts.
  void setContent(const QString& text);
  void getContent(QString* text) const;
  // Numbers: below 0 is no value.
  void setContent(const double& number);
  void getContent(double* number) const;
  // Points: (0, 0) is no point.
  void setContent(const QPointF& point);
  void getContent(QPointF* point) const;
  // Labels: the supported bits, then the shown ones.
  void setLabelContent(const tagShapeLabel& labels);
  void setContent(const tagShapeLabel& shown);
  void getContent(tagShapeLabel* shown) const;

  void setEditable(const bool& editable);
  void setLock(const bool& locked);
  // Starts an edit of a string, text, number or point; pos is relative to
  // the item and chooses the coordinate of a point.
  void beginEdit(QPoint pos);

  // The colour editor's names, in its order.
  static const QStringList& colorNames();

  // The editor's, for the value it shows now: the list and the property
  // dialog size their columns by it as soon as they have set a value.
  QSize sizeHint() const override;

 signals:
  void contentChanged();

 private:
  eItemType kind_;
  bool locked_ = false;
  bool editable_ = false;
  QWidget* editor_ = nullptr;
  CButtonItem* button_ = nullptr;
  LabelItem* label_ = nullptr;
  PenWidthItem* width_ = nullptr;
  PenColorItem* color_ = nullptr;
  PenStyleItem* style_ = nullptr;
  InfoBaseItem* base_ = nullptr;
  InfoPointItem* point_ = nullptr;
};

// The 12 measures of a row in their column order: 0 label, 1 text,
// 2 centre, 3 start, 4 end, then the values diameter, perimeter, area,
// length, angle, distance and width.  The list shows them in columns 4 to
// 15, the property dialog in rows 0 to 11.
constexpr int kMeasureCount = 12;
// Whether the row has the measure: a text that is not null, a point other
// than (0, 0), a value of 0 or more; the label always.
bool hasMeasure(int measure, const tagShapeItem& item);
// Writes the measure into its editor, editable where the user may change it
// (the label, a text and the points the shape has).
void showMeasure(VxMeasureItem& editor, int measure, const tagShapeItem& item);
// Reads an edited measure back into the row: the shown label, a text that
// is not null, a point other than (0, 0) kept on the image.  Values are
// never edited.
void takeMeasure(const VxMeasureItem& editor, int measure, tagShapeItem* item);
// A typed point kept on the image, whose size is expressed in the unit of
// the row's values (the current calibration's ratio, 1 without one).
QPointF clampToImage(const QPointF& point);

// Two rows show the same shape: everything but the row number is equal,
// points fuzzily and measured values within 1e-6.
bool operator==(const tagShapeItem& a, const tagShapeItem& b);
inline bool operator!=(const tagShapeItem& a, const tagShapeItem& b) { return !(a == b); }

#endif  // NELVA_MEASURE_VXMEASUREITEM_H
