// The stored calibrations as a page of the preferences dialog: a table of
// their names and resolutions, with Delete and Clear.
//
// The page works on its own copy of the list: the main window hands it the
// calibrations before the dialog shows (`setCalibrations`) and takes the
// page's list back only when the dialog is accepted.  Deleting and
// clearing ask first.  Editing one calibration comes with the calibration
// dialogs.  GUI thread.
#ifndef NELVA_MEASURE_VXCALIBMANAGERPANEL_H
#define NELVA_MEASURE_VXCALIBMANAGERPANEL_H

#include <QList>
#include <QWidget>

#include "measure/vxshapetypes.h"

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class VxCalibManagerPanel : public QWidget {
  Q_OBJECT

 public:
  explicit VxCalibManagerPanel(QWidget* parent);

  // Replaces the list by a copy and refills the table.
  void setCalibrations(const QList<Calibration>& calibrations);
  // The page's list, in the table's row order.
  QList<Calibration> calibrations() const { return calibrations_; }

  QTableWidget* table() const { return table_; }
  QPushButton* deleteButton() const { return deleteButton_; }
  QPushButton* clearButton() const { return clearButton_; }

 private slots:
  void onItemClicked(QTableWidgetItem* item);
  void onDeleteBtnClicked();
  void onClearBtnClicked();

 private:
  QTableWidget* table_;
  QPushButton* deleteButton_;
  QPushButton* clearButton_;
  QList<Calibration> calibrations_;
};

#endif  // NELVA_MEASURE_VXCALIBMANAGERPANEL_H
