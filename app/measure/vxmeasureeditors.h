// The small editors behind a shape property: a text or number that starts
// an edit when asked, a point made of two numbers, the visibility and lock
// buttons, the label choice and the three pen editors.
//
// Each holds one value, shows it and tells its owner (a VxMeasureItem)
// through its own change signal when the user changed it; setting a value
// from code is silent unless noted.  GUI thread only.
#ifndef NELVA_MEASURE_VXMEASUREEDITORS_H
#define NELVA_MEASURE_VXMEASUREEDITORS_H

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QPointF>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

#include "measure/vxshapetypes.h"

class QLineEdit;

// A string, a text or a number shown in a label.  An edit shows a line edit
// over the label (strings and numbers) or asks the text dialog (texts);
// items that are locked or not editable refuse to start one.
class InfoBaseItem : public QLabel {
  Q_OBJECT

 public:
  // kind: 6 string, 7 text, 8 number (eItemType).
  InfoBaseItem(int kind, QWidget* parent);
  ~InfoBaseItem() override;

  // Null shows "--" while the item is not editable.
  void setString(const QString& text);
  QString string() const { return string_; }
  // Below 0 shows "--", else two decimals.
  void setNumber(const double& number);
  double number() const { return number_; }
  // true begins an edit, false ends the one running.
  void setEditState(bool begin);

  void setEditable(bool editable) { editable_ = editable; }
  bool isEditable() const { return editable_; }
  void setLocked(bool locked) { locked_ = locked; }
  bool isLocked() const { return locked_; }
  bool isEditing() const;
  // The line edit of an edit; null before the first one.
  QLineEdit* lineEdit() const { return edit_; }

 signals:
  void contentDidChange();

 private slots:
  void onEditingFinish();

 private:
  int kind_;
  bool editable_ = false;
  bool locked_ = false;
  QString string_;
  double number_ = -1;
  QLineEdit* edit_ = nullptr;
};

// A point as "(x , y)"; (0, 0) is no point and shows only "--".
class InfoPointItem : public QWidget {
  Q_OBJECT

 public:
  explicit InfoPointItem(QWidget* parent);

  void setPoint(const QPointF& point);
  QPointF point() const { return point_; }
  // Begins an edit of x (true) or y (false).
  void beginEdit(bool x);
  InfoBaseItem* xEditor() const { return x_; }
  InfoBaseItem* yEditor() const { return y_; }

 signals:
  void pointChannged();

 private slots:
  void onBaseContentChanged();

 private:
  QPointF point_;
  QLabel* open_;
  QLabel* comma_;
  QLabel* close_;
  InfoBaseItem* x_;
  InfoBaseItem* y_;
};

// A flat two-state button: a click flips the state and reports it.  Its
// transparent background is the style rule its table carries (kStyleRule).
class CButtonItem : public QPushButton {
  Q_OBJECT

 public:
  static const char* const kStyleRule;

  CButtonItem(bool selected, QWidget* parent);

  virtual void setSelected(const bool& selected) { selected_ = selected; }
  bool isSelected() const { return selected_; }

 signals:
  void buttonStateDidChange();

 private slots:
  void onClicked();

 private:
  bool selected_ = false;
};

class VisibleItem : public CButtonItem {
  Q_OBJECT

 public:
  VisibleItem(bool visible, QWidget* parent);
  void setSelected(const bool& visible) override;
};

class LockItem : public CButtonItem {
  Q_OBJECT

 public:
  LockItem(bool locked, QWidget* parent);
  void setSelected(const bool& locked) override;
};

// Which label a shape shows: none, all it supports, then one entry per
// label bit the shape supports, from 0x100 down to 0x01.
class LabelItem : public QComboBox {
  Q_OBJECT

 public:
  explicit LabelItem(QWidget* parent);

  // The supported bits; a new set replaces the entries after the first.
  void setShapeLabel(const tagShapeLabel& labels);
  tagShapeLabel shapeLabel() const { return labels_; }
  // Selects the entry of the shown bits.
  void setShowLabel(const tagShapeLabel& shown);
  tagShapeLabel showLabel() const { return shown_; }

 signals:
  void labelStatesDidChange();

 private slots:
  void onCurrentIndexChanged(int index);

 private:
  tagShapeLabel labels_ = eLabelBitNone;
  tagShapeLabel shown_ = eLabelBitNone;
};

// Pen width, 0 to 8: 0 a hairline (one screen pixel at every zoom, shown
// by name), 1 to 8 image pixels.
class PenWidthItem : public QSpinBox {
  Q_OBJECT

 public:
  PenWidthItem(int width, QWidget* parent);

 signals:
  void penWidthDidChange();
};

// One of the 21 named colours, each entry a swatch.
class PenColorItem : public QComboBox {
  Q_OBJECT

 public:
  PenColorItem(QColor color, QWidget* parent);

  static const QStringList& colorNames();
  // Selects the entry of the same red, green and blue (alpha aside), else
  // the first; the entry is no longer the user's pick.
  void setPenColor(const QColor& color);
  // The named colour of the current entry.
  QColor penColor() const;
  // Whether the user chose an entry since the last setPenColor: a colour
  // outside the names shows as the first entry without being it.
  bool isPicked() const { return picked_; }
  // The entry of a colour; 0 when no name has its red, green and blue.
  int getColorFromQColor(QColor color) const;
  static bool compareColors(QColor a, QColor b);

 signals:
  void penColorDidChange();

 private:
  bool picked_ = false;
};

// One of the five line styles; the entry is the ePenStyle.
class PenStyleItem : public QComboBox {
  Q_OBJECT

 public:
  PenStyleItem(ePenStyle style, QWidget* parent);

 signals:
  void penStyleDidChange();
};

#endif  // NELVA_MEASURE_VXMEASUREEDITORS_H
