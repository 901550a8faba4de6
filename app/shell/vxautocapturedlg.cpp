// The time-lapse dialog.
#include "shell/vxautocapturedlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "shell/maploader.h"
#include "shell/vxsavepanel.h"

// Builds the time-lapse dialog and keeps its controls in step with each other. The constructor
// sets the window up and leaves the rest to initPanel, which creates the widgets, gives them their
// starting values and wires the two toggle slots. Those slots only enable or disable the spin
// boxes. Accepting or rejecting changes no value, so the widgets themselves hold the settings.
VxAutoCaptureDlg::VxAutoCaptureDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(MapLoader::text("IDD_AUTO.tl"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                 Qt::WindowCloseButtonHint);
  initPanel();
}

void VxAutoCaptureDlg::initPanel() {
  savePanel_ = new VxSavePanel(false);
  auto* saveRow = new QHBoxLayout;
  saveRow->addWidget(savePanel_);
  auto* saveGroup = new QGroupBox;
  saveGroup->setLayout(saveRow);

  everyFrame_ = new QRadioButton(MapLoader::text("IDD_AUTO.ef"));
  intervalChoice_ = new QRadioButton(MapLoader::text("IDD_AUTO.time"));
  interval_ = new QSpinBox;
  interval_->setRange(1, 3600);
  interval_->setValue(5);
  countCheck_ = new QCheckBox(MapLoader::text("IDD_AUTO.tt"));
  count_ = new QSpinBox;
  count_->setRange(1, 9999);
  count_->setValue(10);
  auto* grid = new QGridLayout;
  grid->addWidget(everyFrame_, 0, 0);
  grid->addWidget(intervalChoice_, 1, 0);
  grid->addWidget(interval_, 1, 1);
  grid->addWidget(countCheck_, 2, 0);
  grid->addWidget(count_, 2, 1);
  auto* captureGroup = new QGroupBox(MapLoader::text("IDD_AUTO.cm"));
  // Setting the layout makes the group box the parent of both radio buttons; they exclude each
  // other only as children of one parent.
  captureGroup->setLayout(grid);

  // Checked before the connections: both boxes start enabled.
  intervalChoice_->setChecked(true);
  // One switch toggles both buttons, so the slot runs twice; it reads the state of intervalChoice_
  // instead of the signal's argument, which would mean opposite things for the two senders.
  connect(everyFrame_, &QRadioButton::toggled, this, &VxAutoCaptureDlg::capRadioToggled);
  connect(intervalChoice_, &QRadioButton::toggled, this, &VxAutoCaptureDlg::capRadioToggled);
  countCheck_->setChecked(true);
  connect(countCheck_, &QCheckBox::toggled, this, &VxAutoCaptureDlg::capNumCkbToggled);

  auto* cancel = new QPushButton(MapLoader::text("ids_cancel"));
  auto* ok = new QPushButton(MapLoader::text("ids_ok"));
  connect(ok, &QPushButton::released, this, &QDialog::accept);
  connect(cancel, &QPushButton::released, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(ok);

  auto* column = new QVBoxLayout(this);
  column->addWidget(saveGroup);
  column->addWidget(captureGroup);
  column->addLayout(buttons);
  // Last, because the size hint is complete only with all rows in the column.
  setFixedSize(sizeHint());
}

void VxAutoCaptureDlg::capRadioToggled() { interval_->setEnabled(intervalChoice_->isChecked()); }

void VxAutoCaptureDlg::capNumCkbToggled(bool on) { count_->setEnabled(on); }
