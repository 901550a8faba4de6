// The measurement list below the views: one row per shape of the current
// view, with one column per shape value.
//
// For now it keeps the rows and the column states and offers the interface
// the main window calls; the table itself and its editing come with the
// measurement list.  GUI thread.
#ifndef NELVA_MEASURE_VXMEASUREINFO_H
#define NELVA_MEASURE_VXMEASUREINFO_H

#include <QList>
#include <QWidget>

#include "measure/vxshapetypes.h"

class QKeyEvent;

class VxMeasureInfo : public QWidget {
  Q_OBJECT

 public:
  explicit VxMeasureInfo(QWidget* parent = nullptr);

  // Which columns show, one state per column.
  void setShapeItemStates(const QList<bool>& states);
  QList<bool> shapeItemStates() const { return states_; }
  void addShapeItem(const tagShapeItem& item);
  // Removes row `row`; -1 removes every row.
  void rmShapeItem(int row);
  int shapeItemCount() const { return rows_.size(); }
  QList<tagShapeItem> getShapeItems() const { return rows_; }
  // Row `row`; an empty row outside the list.
  tagShapeItem getShapeItem(int row) const { return rows_.value(row); }
  // Replaces the row numbered `item.index`; other numbers change nothing.
  void updateShapeItem(const tagShapeItem& item);

  // Selection: `keep` adds the row to the selection instead of replacing
  // it.  `choseAllShapes` selects every row or none; `cancelChose` clears
  // the selection, telling the views (`post`) or not.
  void choseShapeItem(int row, bool keep);
  void choseAllShapes(bool all);
  void cancelChose(bool post);
  QList<int> chosenRows() const { return chosen_; }

  // Keys the main window passes on; true when the list took the key.
  bool handleKeyPressEvent(QKeyEvent* event, bool fromList);
  void handleKeyReleaseEvent(QKeyEvent* event);

 signals:
  void postTableMsg(eMMsg msg, int value);

 private:
  QList<bool> states_;
  QList<tagShapeItem> rows_;
  QList<int> chosen_;
};

#endif  // NELVA_MEASURE_VXMEASUREINFO_H
