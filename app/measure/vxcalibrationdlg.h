// The calibration dialog: turns the calibration line drawn on a view into
// pixels per metre for a named magnification.
//
// For now it keeps the line's length in pixels and reports what its caller
// hands it; the fields for the actual length, unit and magnification come
// with the dialog itself.  Modeless, created by the main window for one
// calibration.  GUI thread.
#ifndef NELVA_MEASURE_VXCALIBRATIONDLG_H
#define NELVA_MEASURE_VXCALIBRATIONDLG_H

#include <QDialog>
#include <QList>

#include "measure/vxshapetypes.h"

class VxCalibrationDlg : public QDialog {
  Q_OBJECT

 public:
  // `apply`: the view shows a still image, whose manager may take the
  // resolution before the calibration is complete.
  VxCalibrationDlg(const QList<Calibration>& calibrations, bool apply, QWidget* parent);

  bool canApply() const { return apply_; }
  // The calibration line's last length in pixels.
  double lineLength() const { return length_; }

 signals:
  void calibrationComplete(Calibration calibration);
  void calibrationApply(double const& resolution);

 public slots:
  void onLengthChanged(double length);

 private:
  QList<Calibration> calibrations_;
  bool apply_;
  double length_ = 0.0;
};

#endif  // NELVA_MEASURE_VXCALIBRATIONDLG_H
