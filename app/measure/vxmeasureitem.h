// One property editor of a shape: a small widget that holds one value,
// shows it, lets the user change it and announces every change with
// `contentChanged()`; its owner reads the value back.
//
// For now only the three pen editors exist, as the shape defaults need
// them: the width (a spin box, 0 to 8), the colour (a list of the named
// colours) and the style (a list of the five line styles).  The other kinds
// come with the measurement list; an operation of another kind does nothing
// and a getter leaves its output as it was.  GUI thread.
#ifndef NELVA_MEASURE_VXMEASUREITEM_H
#define NELVA_MEASURE_VXMEASUREITEM_H

#include <QColor>
#include <QStringList>
#include <QWidget>

#include "measure/vxshapetypes.h"

class QComboBox;
class QSpinBox;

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

  // Width: 0 to 8.
  void setContent(const int& width);
  void getContent(int* width) const;
  // Colour: the first named colour with the same red, green and blue
  // (alpha aside), else the first, "red"; read back as the named colour.
  void setContent(const QColor& color);
  void getContent(QColor* color) const;
  void setContent(const ePenStyle& style);
  void getContent(ePenStyle* style) const;

  // The colour names the colour editor offers, in its order.
  static const QStringList& colorNames();

 signals:
  void contentChanged();

 private:
  eItemType kind_;
  QSpinBox* width_ = nullptr;
  QComboBox* list_ = nullptr;  // colour or style
};

#endif  // NELVA_MEASURE_VXMEASUREITEM_H
