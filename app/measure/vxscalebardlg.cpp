// The scale-bar dialog: its rows, the length's reading and its check.
#include "measure/vxscalebardlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "shell/maploader.h"
#include "shell/vxmessagebox.h"
#include "shell/vxutils.h"

namespace {

// The smallest positive normal single-precision value.
constexpr float kSmallestLength = 1.1754944e-38f;

// The unit entries by eUnit: pixels, then the length units.
QStringList unitEntries() {
  // The pixel entry has to come first. A row's index is used directly as the eUnit value, and
  // getUnit returns that index unconverted.
  return QStringList{MapLoader::text("IDD_CALIBRATE.pi")} + lengthUnitNames(QString());
}

}  // namespace

VxScaleBarDlg::VxScaleBarDlg(bool withUnit, int unit, QWidget* parent)
    : QDialog(parent), withUnit_(withUnit) {
  setWindowTitle(MapLoader::text("ids_scalebar"));
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint);

  auto* lengthRow = new QHBoxLayout;
  length_ = new QLineEdit(this);
  lengthRow->addWidget(length_);
  if (withUnit_) {
    unitBox_ = new QComboBox(this);
    // A box must be editable before lineEdit() returns anything but null, so this line comes
    // first. The read-only edit then allows picking an entry but not typing one.
    unitBox_->setEditable(true);
    unitBox_->lineEdit()->setReadOnly(true);
    unitBox_->addItems(unitEntries());
    unitBox_->setCurrentIndex(unit);
    lengthRow->addWidget(unitBox_);
  } else {
    pixelLabel_ = new QLabel(MapLoader::text("IDD_CALIBRATE.pi"), this);
    lengthRow->addWidget(pixelLabel_);
  }

  auto* buttonRow = new QHBoxLayout;
  cancel_ = new QPushButton(MapLoader::text("ids_cancel"), this);
  cancel_->setAutoDefault(false);
  ok_ = new QPushButton(MapLoader::text("ids_ok"), this);
  ok_->setAutoDefault(true);
  // The check runs as the button goes down, not on its release; a click made by the keyboard emits
  // pressed as well.
  connect(ok_, &QPushButton::pressed, this, &VxScaleBarDlg::onAccept);
  connect(cancel_, &QPushButton::pressed, this, &QDialog::reject);
  buttonRow->addWidget(cancel_);
  buttonRow->addWidget(ok_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lengthRow);
  layout->addLayout(buttonRow);
  length_->setFocus();
  // The size is frozen at the layout's hint, so every row must have been added by now.
  setFixedSize(sizeHint());
}

float VxScaleBarDlg::getLength() const {
  bool ok = false;
  // Empty text and text with stray letters leave ok false and so read as 0, which onAccept
  // refuses.
  const float length = singleByteCharSet(length_->text()).toFloat(&ok);
  // "inf" reads as a number, but no bar is infinitely long.
  return ok && std::isfinite(length) ? length : 0.0f;
}

int VxScaleBarDlg::getUnit() const { return withUnit_ ? unitBox_->currentIndex() : 0; }

void VxScaleBarDlg::onAccept() {
  // Unreadable text, a typed 0 and negative numbers fail this one comparison together: 0.5 is
  // accepted, -3 brings the message.
  if (getLength() > kSmallestLength) {
    accept();
    return;
  }
  VxMessageBox box(this, MapLoader::text("ids_inputv"), 0x80, 0x80);
  box.display();
}
