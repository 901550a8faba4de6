// The stored calibrations as a page of the preferences dialog: a table of
// their names and resolutions, with Edit, Delete and Clear; and the dialog
// that edits one calibration.
//
// The page works on its own copy of the list: the main window hands it the
// calibrations before the dialog shows (`setCalibrations`) and takes the
// page's list back only when the dialog is accepted.  Edit and Delete act
// on the highlighted row, and are usable whenever a row is highlighted (the
// last one when the page is filled).  Deleting and clearing ask first;
// Clear leaves the set-aside rows.
// New calibrations are made in the calibration dialog, not here.  GUI
// thread.
#ifndef NELVA_MEASURE_VXCALIBMANAGERPANEL_H
#define NELVA_MEASURE_VXCALIBMANAGERPANEL_H

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include "measure/vxshapetypes.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// Edits one calibration: its name, its resolution in pixels per metre and
// its unit; its other stored keys stay as they are.  OK takes only a name
// and a finite resolution above 0, and no name that another calibration
// of the list has (keeping its own is fine).  Run it through VxModal.
class VxCalibEditDlg : public QDialog {
  Q_OBJECT

 public:
  // `calibrations`: the whole list, the edited one included.
  VxCalibEditDlg(Calibration calibration, const QList<Calibration>& calibrations,
                 QWidget* parent);

  // What the fields hold now; also kept as the dialog's calibration.
  Calibration getCalibration();

  QComboBox* magnificationBox() const { return magnificationBox_; }
  QLineEdit* resolutionEdit() const { return resolutionEdit_; }
  QComboBox* unitBox() const { return unitBox_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private slots:
  void onAccept();

 private:
  Calibration calibration_;
  QStringList existingNames_;
  QComboBox* magnificationBox_;
  QLineEdit* resolutionEdit_;
  QComboBox* unitBox_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

class VxCalibManagerPanel : public QWidget {
  Q_OBJECT

 public:
  explicit VxCalibManagerPanel(QWidget* parent);

  // Replaces the list by a copy and refills the table.  The stored entries
  // set aside as unusable follow as rows of their own, greyed and in
  // italics, their tool tip saying why; they take no highlight, no edit
  // and no part in the list.
  void setCalibrations(const QList<Calibration>& calibrations,
                       const QList<QVariantMap>& setAside = {});
  // The page's list, in the table's row order.
  QList<Calibration> calibrations() const { return calibrations_; }
  // Edits the highlighted row's calibration; nothing without one.
  void editCalibration();

  QTableWidget* table() const { return table_; }
  QPushButton* editButton() const { return editButton_; }
  QPushButton* deleteButton() const { return deleteButton_; }
  QPushButton* clearButton() const { return clearButton_; }

 private slots:
  // Edit and Delete follow the highlight.
  void updateButtons();
  void onItemDoubleClicked(QTableWidgetItem* item);
  void onEditBtnClicked();
  void onDeleteBtnClicked();
  void onClearBtnClicked();

 private:
  // The highlighted row, -1 when none is.
  int highlightedRow() const;
  // Highlights the row (and makes it current), or none for -1.
  void highlightRow(int row);

  QTableWidget* table_;
  QPushButton* editButton_;
  QPushButton* deleteButton_;
  QPushButton* clearButton_;
  QList<Calibration> calibrations_;
};

#endif  // NELVA_MEASURE_VXCALIBMANAGERPANEL_H
