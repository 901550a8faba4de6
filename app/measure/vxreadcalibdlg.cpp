// The calibration choice dialog.
#include "measure/vxreadcalibdlg.h"

#include <QComboBox>
#include <QVBoxLayout>

VxReadCalibDlg::VxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget* parent)
    : QDialog(parent), magnification_(new QComboBox(this)) {
  setObjectName(QStringLiteral("readCalibDlg"));
  magnification_->addItem(QString());
  resolutions_ << resolution;
  for (const Calibration& c : qAsConst(calibrations)) {
    magnification_->addItem(c.magnification);
    resolutions_ << c.resolution;
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(magnification_);
}
