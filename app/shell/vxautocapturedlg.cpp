// The time-lapse dialog.
#include "shell/vxautocapturedlg.h"

#include <QDialogButtonBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include "shell/vxsavepanel.h"

VxAutoCaptureDlg::VxAutoCaptureDlg(QWidget* parent) : QDialog(parent) {
  interval_ = new QSpinBox(this);
  interval_->setRange(1, 86400);
  count_ = new QSpinBox(this);
  count_->setRange(1, 99999);
  savePanel_ = new VxSavePanel(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(interval_);
  layout->addWidget(count_);
  layout->addWidget(savePanel_);
  layout->addWidget(buttons);
}
