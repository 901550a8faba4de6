// The choice of a calibration for the current view: entry 0 is the view's
// own resolution, entry i the stored calibration i - 1.
//
// For now it holds the list of magnifications and their resolutions; the
// editable resolution field comes with the dialog itself.  Modal.  GUI
// thread.
#ifndef NELVA_MEASURE_VXREADCALIBDLG_H
#define NELVA_MEASURE_VXREADCALIBDLG_H

#include <QDialog>
#include <QList>

#include "measure/vxshapetypes.h"

class QComboBox;

class VxReadCalibDlg : public QDialog {
  Q_OBJECT

 public:
  VxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget* parent);

  // The list of magnifications; its current index is the choice.
  QComboBox* magnificationBox() const { return magnification_; }
  // The resolution of entry `index`; 0 outside the list.
  double resolutionAt(int index) const { return resolutions_.value(index); }

 private:
  QComboBox* magnification_;
  QList<double> resolutions_;
};

#endif  // NELVA_MEASURE_VXREADCALIBDLG_H
