// The table that hosts property editors: the measurement list (one column
// per property, one row per shape) and the property dialog's table (one
// row per property).
//
// Cells are edited only through their editors.  A press is reported as a
// click 200 ms later unless a double click came first: a first click on a
// row makes it current, a further click on a cell of the current row
// starts that cell's edit, and a double click goes to the owner.  The
// table's own press handling is not used, so a press alone neither selects
// nor moves the current cell.  GUI thread only.
#ifndef NELVA_MEASURE_INFOTABLE_H
#define NELVA_MEASURE_INFOTABLE_H

#include <QModelIndex>
#include <QPoint>
#include <QTableWidget>
#include <QTimer>

class InfoTable : public QTableWidget {
  Q_OBJECT

 public:
  // horizontal: the titles head the columns, else the rows.
  InfoTable(const QStringList& titles, const bool& horizontal, QWidget* parent);

  QTimer* singleClickTimer() { return &timer_; }
  QModelIndex pressedIndex() const { return pressed_; }

 signals:
  void tableCellSingleClicked(QModelIndex index);
  void tableCellDoubleClicked(QModelIndex index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private slots:
  void onSingleClicked();

 private:
  QPersistentModelIndex pressed_;
  QPoint pressPos_;
  QTimer timer_;
};

#endif  // NELVA_MEASURE_INFOTABLE_H
