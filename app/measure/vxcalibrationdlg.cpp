// The calibration dialog.
#include "measure/vxcalibrationdlg.h"

VxCalibrationDlg::VxCalibrationDlg(const QList<Calibration>& calibrations, bool apply,
                                   QWidget* parent)
    : QDialog(parent), calibrations_(calibrations), apply_(apply) {
  setObjectName(QStringLiteral("calibrationDlg"));
  resize(240, 160);
}

void VxCalibrationDlg::onLengthChanged(double length) { length_ = length; }
