// The calibration choice dialog: its list, the field and the check of a
// typed resolution.
#include "measure/vxreadcalibdlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "measure/vxcalibrationdlg.h"
#include "shell/maploader.h"
#include "shell/vxmessagebox.h"

namespace {

constexpr unsigned kOk = 0x80;

}  // namespace

VxReadCalibDlg::VxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("readCalibDlg"));
  magnification_ = new QComboBox(this);
  magnification_->addItem(MapLoader::text("ids_customize"));
  // Entry 0 of resolutions_ belongs to the custom item, and each calibration follows at the index
  // of its combo box item. Both lists must grow together, since the index is used for either.
  resolutions_ << resolution;
  for (const Calibration& c : qAsConst(calibrations)) {
    magnification_->addItem(c.magnification);
    resolutions_ << c.resolution;
  }
  resolutionEdit_ = new QLineEdit(this);

  auto* group = new QGroupBox(this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(MapLoader::text("ids_beilv"), group), 0, 0);
  grid->addWidget(magnification_, 0, 1);
  grid->addWidget(new QLabel(MapLoader::text("ids_res"), group), 1, 0);
  grid->addWidget(resolutionEdit_, 1, 1);
  grid->addWidget(new QLabel(MapLoader::text("IDD_CALIBRATE.pm"), group), 1, 2);

  auto* buttons = makeCancelOkRow(this, &cancel_, &ok_);
  connect(ok_, &QPushButton::released, this, &VxReadCalibDlg::onAccept);
  connect(cancel_, &QPushButton::released, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);

  // Connected only after the items are in: the first item added to an empty combo box changes the
  // current index, and the slot needs resolutionEdit_, which does not exist at that point.
  connect(magnification_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxReadCalibDlg::onMagnificationIndexChanged);
  magnification_->setCurrentIndex(0);
  // Set by hand because the index is already 0, so setCurrentIndex(0) emits no signal and the slot
  // does not run.
  resolutionEdit_->setText(QString::number(resolution, 'f', 2));
  resolutionEdit_->setEnabled(true);

  setWindowTitle(MapLoader::text("ids_res"));
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint);
  setFixedSize(sizeHint());
}

void VxReadCalibDlg::onMagnificationIndexChanged(int index) {
  if (index < 0 || index >= resolutions_.size()) return;
  resolutionEdit_->setText(QString::number(resolutions_.at(index), 'f', 2));
  resolutionEdit_->setEnabled(index == 0);
  // A chosen calibration also becomes the custom value. After picking one of 0.25, going back to
  // the custom item shows 0.25, now open to editing.
  if (index >= 1) resolutions_[0] = resolutions_.at(index);
}

void VxReadCalibDlg::onAccept() {
  // The field is enabled only for the custom item. For a calibration the stored value is used, not
  // the text rounded to two decimals.
  if (resolutionEdit_->isEnabled()) {
    bool ok = false;
    const double typed = parseTypedNumber(resolutionEdit_->text(), &ok);
    // "inf" and "nan" read as numbers, but neither is a resolution.
    resolutions_[0] = ok && std::isfinite(typed) ? typed : -1.0;
  }
  const double chosen = resolutions_.value(magnification_->currentIndex(), -1.0);
  // Written as a negated comparison so that NaN fails too. Zero passes; -1, from unreadable text
  // or a missing index, does not, and the dialog then stays open.
  if (!(chosen >= 0) || !std::isfinite(chosen)) {
    VxMessageBox(this, MapLoader::text("ids_inputv"), kOk, kOk).display();
    return;
  }
  accept();
}
