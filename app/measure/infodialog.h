// The property dialog of one shape: its name, visibility, lock, shown
// label, text, points and pen in one go, and its measured values.
//
// The dialog changes no shape: a caller gives it a row (`setShapeItem`),
// runs it through VxModal and, when it returns Accepted, reads the edited
// row from `m_shapeItem`.  OK without a change ends it as Rejected.  Rows
// of values the shape does not have are hidden; the others all show, whole,
// without scrolling: the dialog takes the size they need.  GUI thread only.
#ifndef NELVA_MEASURE_INFODIALOG_H
#define NELVA_MEASURE_INFODIALOG_H

#include <QDialog>

#include "measure/vxshapetypes.h"

class InfoTable;
class PenColorItem;
class PenStyleItem;
class PenWidthItem;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class VxMeasureItem;

class InfoDialog : public QDialog {
  Q_OBJECT

 public:
  explicit InfoDialog(QWidget* parent);

  // Runs a dialog of its own for the row (through VxModal) and frees it:
  // true with *item edited when accepted.  The measurement manager's
  // double click on a shape uses it.
  static bool editItem(QWidget* parent, tagShapeItem* item);

  void setShapeItem(const tagShapeItem& item);
  // Writes the measure rows from firstRow on.
  void fillTableItems(int firstRow, int column, const tagShapeItem& item);
  // The shown row with the widgets' current state.
  tagShapeItem curShapeItem() const;

  tagShapeItem m_shapeItem;

  // The widgets, for tests and screenshots.
  QLabel* typeLabel() const { return type_; }
  QLineEdit* nameEdit() const { return name_; }
  QCheckBox* visibleBox() const { return visible_; }
  QCheckBox* lockBox() const { return lock_; }
  InfoTable* table() const { return table_; }
  VxMeasureItem* rowEditor(int row) const;
  PenWidthItem* penWidthEditor() const { return width_; }
  PenColorItem* penColorEditor() const { return color_; }
  PenStyleItem* penStyleEditor() const { return style_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private slots:
  void onLockBoxToggled(bool locked);
  void onAccepted();

 private:
  // Sizes the table to the rows shown and their editors, and the dialog to
  // the table.
  void fitTable();

  QLabel* type_;
  QLineEdit* name_;
  QCheckBox* visible_;
  QCheckBox* lock_;
  InfoTable* table_;
  PenWidthItem* width_;
  PenColorItem* color_;
  PenStyleItem* style_;
  QPushButton* cancel_;
  QPushButton* ok_;
};

#endif  // NELVA_MEASURE_INFODIALOG_H
