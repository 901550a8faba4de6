// The measurement list below the views: one row per shape of the current
// view, one column per shape property, each cell an editor.
//
// The main window keeps the rows in step with the current view's manager
// (add, rewrite, remove, refill).  The list never changes a shape: every
// edit in a cell or in the property dialog (a double click on a row), and
// every selection the user makes (click, Ctrl-click, Shift-click, Ctrl+A,
// Escape), leaves it as `postTableMsg`, which the main window applies to
// the manager:
//   1 a row was edited (value: the row),
//   6 this row alone is selected, 7 this row was toggled (Ctrl),
//   8 a range: first row in the low 16 bits, second row in the high ones;
//     -1 for nothing.
// A row's item always carries its row as index, also after rows were
// inserted or removed before it.  Every text shows whole: a column is as
// wide as its title and the widest editor its rows have shown.  GUI thread
// only.
#ifndef NELVA_MEASURE_VXMEASUREINFO_H
#define NELVA_MEASURE_VXMEASUREINFO_H

#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QWidget>

#include "measure/vxshapetypes.h"

class InfoDialog;
class InfoTable;
class QKeyEvent;
class VxMeasureItem;

class VxMeasureInfo : public QWidget {
  Q_OBJECT

 public:
  explicit VxMeasureInfo(QWidget* parent = nullptr);

  // A row for a new shape: at its index when that lies within the list,
  // else appended.
  void addShapeItem(const tagShapeItem& item);
  // Rows for the items after the last row, in one step.  The list scrolls
  // to its bottom unless `more` tells that further rows follow (it would
  // give new rows editors at each step); rows that came in several steps
  // get their editors as it does.
  void appendShapeItems(const QList<tagShapeItem>& items, bool more);
  // Rewrites the row given by the item's index, posting nothing.
  void updateShapeItem(const tagShapeItem& item);
  // Removes row `row`; a negative row removes every row.
  void rmShapeItem(const int& row);
  // Row `row`; an empty row (no name, invalid colour, zero values) outside
  // the list.
  tagShapeItem getShapeItem(int row) const;
  // Stores a row edited in the property dialog; posts 1 when it changed.
  void modifyShapeItem(tagShapeItem item);
  // Takes one edited cell into its row; posts 1 when the row changed.
  void modifyShapeItemByIndex(const int& row, const int& column);
  // Writes the item into the editors of a row from a column on.
  void fillTableItems(const int& row, const int& firstColumn, const tagShapeItem& item);
  // One flag per column (19) shows or hides it; another count is ignored.
  void setShapeItemStates(const QList<bool>& states);
  QList<bool> shapeItemStates() const;
  void setLockState(int row, bool locked);

  // Selection made on the image: the row alone, or toggled in.
  void choseShapeItem(const int& row, bool alone);
  void choseAllShapes(bool focus);
  void cancelChose(bool focus);
  // The chosen rows: the range between two rows (-1: none), or one row
  // toggled after emptying them when `clear` is set.
  void addItem2List(const int& a, const int& b);
  void addItem2List(const int& row, bool clear);
  // Highlights exactly the chosen rows.
  void updateChoosenList(bool focus);

  void handleKeyPressEvent(QKeyEvent* event, bool focus);
  void handleKeyReleaseEvent(QKeyEvent* event);

  int shapeItemCount() const { return m_shapeItems.size(); }
  QList<tagShapeItem> getShapeItems() const { return m_shapeItems; }
  QList<int> chosenRows() const { return chosen_; }
  int anchorRow() const { return anchor_; }
  InfoTable* table() const { return table_; }
  // The property dialog; null before the first double click.
  InfoDialog* infoDialog() const { return dialog_; }
  // The editor of a cell; null for a row out of view (a hidden list gives
  // no row new editors).
  VxMeasureItem* cellEditor(int row, int column) const;
  // The rows that have their editors: those in view and the current one.
  QList<int> rowsWithEditors() const;

  // One item per row, in row order.
  QList<tagShapeItem> m_shapeItems;

 signals:
  void postTableMsg(eMMsg msg, int value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private slots:
  void onCellSingleClicked(QModelIndex index);
  void onCellDoubleClicked(QModelIndex index);
  void onContentChanged();

 private:
  // Index of every item from `row` on = its row.
  void renumberFrom(int row);
  void connectRow(int row, bool connected);
  // Widens the columns whose editors in the row need more room.
  void fitColumns(int row);
  // Once the rows added now are all in: scrolls to the bottom and gives the
  // rows then in view their editors.
  void scrollToBottomSoon();
  // Gives the rows in view their cell editors and takes them from the
  // others.
  void syncEditors();
  bool eventFilter(QObject* watched, QEvent* event) override;

  InfoTable* table_;
  InfoDialog* dialog_ = nullptr;
  QStringList titles_;
  QList<int> chosen_;
  int anchor_ = -1;
  // Column 0 of each row that has its editors.
  QList<QPersistentModelIndex> editorRows_;
  bool scrollPending_ = false;
  bool syncing_ = false;
};

#endif  // NELVA_MEASURE_VXMEASUREINFO_H
