// The choice of a resolution for the current view alone: typed in pixels
// per metre (the custom entry) or taken from a stored calibration.
//
// Entry 0 of the list is the custom value, at first the view's own
// resolution; entry i is calibration i - 1.  Choosing a calibration shows
// its resolution in the field, disabled, and makes it the custom value, so
// going back to the custom entry offers it for editing.  OK takes a custom
// text only when it is a finite number of 0 or more; otherwise a message
// says the value is not valid and the dialog stays open.  After an
// accepted run the caller uses `resolutionAt` of the current index.  Run
// it through VxModal.  GUI thread.
#ifndef NELVA_MEASURE_VXREADCALIBDLG_H
#define NELVA_MEASURE_VXREADCALIBDLG_H

#include <QDialog>
#include <QList>

#include "measure/vxshapetypes.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class VxReadCalibDlg : public QDialog {
  Q_OBJECT

 public:
  VxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget* parent);

  // The list of magnifications; its current index is the choice.
  QComboBox* magnificationBox() const { return magnification_; }
  // The resolution of entry `index`; 0 outside the list.
  double resolutionAt(int index) const { return resolutions_.value(index); }

  QLineEdit* resolutionEdit() const { return resolutionEdit_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private slots:
  void onMagnificationIndexChanged(int index);
  void onAccept();

 private:
  QComboBox* magnification_;
  QLineEdit* resolutionEdit_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QList<double> resolutions_;
};

#endif  // NELVA_MEASURE_VXREADCALIBDLG_H
