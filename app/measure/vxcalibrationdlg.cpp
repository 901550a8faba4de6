// The calibration dialog: its grid, the resolution and when it may be used.
#include "measure/vxcalibrationdlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxmessagebox.h"
#include "shell/vxutils.h"

namespace {

// Turns the pixel length of a drawn line and the actual length typed for it into a resolution in
// pixels per metre, and hands that out by signal. onLengthChanged() brings in the pixel length; a
// typed length or another unit leads through updateRes(), which computes resolution_, and then to
// the state of OK and Apply. Apply sends the resolution and leaves the dialog open, OK also closes
// it, and onFinished() reports how it ended. The functions ahead of the constructor also serve the
// calibration editor.
constexpr unsigned kOk = 0x80;

// Pixels per unit to pixels per metre, by entry of the unit list.
double perMetre(double perUnit, int unitIndex) {
  // 2 pixels per micrometre (entry 1) make 2,000,000 per metre, and 254 pixels per inch (entry 5)
  // make 254 / 0.0254 = 10,000. Entry 4 is the metre itself and falls to the default.
  switch (unitIndex) {
    case 0: return perUnit * 1e9;
    case 1: return perUnit * 1e6;
    case 2: return perUnit * 1000;
    case 3: return perUnit * 100;
    case 5: return perUnit / 0.0254;
    default: return perUnit;
  }
}

}  // namespace

void showCalibrationExists(QWidget* parent, const QString& name) {
  // The text comes from a language file: filled only through the checked
  // formatter.
  const QString text =
      g_ml ? g_ml->format("ids_calibratedlgmagnificationexists", {name}) : name;
  VxMessageBox(parent, text, kOk, kOk).display();
}

// Returns 0 for text that is no number, so a caller that passes no ok can still reject it by
// asking for a value above 0. The decimal sign is the point, whatever the system's locale.
double parseTypedNumber(const QString& text, bool* ok) {
  return singleByteCharSet(text).toDouble(ok);
}

QComboBox* makeMagnificationBox(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  box->addItems({QStringLiteral("4X"), QStringLiteral("10X"), QStringLiteral("20X"),
                 QStringLiteral("40X"), QStringLiteral("100X")});
  // Adding entries selects the first one; this undoes it, so that no magnification is filled in
  // that the user did not choose.
  box->setCurrentIndex(-1);
  return box;
}

// The buttons belong to parent, but the returned row has no owner until the caller adds it to a
// layout. Cancel gives up autoDefault so that it does not become the button that Enter presses.
QHBoxLayout* makeCancelOkRow(QWidget* parent, QPushButton** cancel, QPushButton** ok) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  *cancel = new QPushButton(MapLoader::text("ids_cancel"), parent);
  (*cancel)->setAutoDefault(false);
  row->addWidget(*cancel);
  *ok = new QPushButton(MapLoader::text("ids_ok"), parent);
  row->addWidget(*ok);
  return row;
}

VxCalibrationDlg::VxCalibrationDlg(const QList<Calibration>& calibrations, bool apply,
                                   QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("calibrationDlg"));
  for (const Calibration& c : calibrations) existingNames_ << c.magnification;

  magnificationBox_ = makeMagnificationBox(this);
  unitBox_ = new QComboBox(this);
  unitBox_->setEditable(true);
  unitBox_->lineEdit()->setReadOnly(true);
  unitBox_->addItems(lengthUnitNames(QStringLiteral(" ")));
  unitBox_->setCurrentIndex(0);
  actualEdit_ = new QLineEdit(this);
  pixelEdit_ = new QLineEdit(this);
  // This field and the resolution are results: disabled for the user, yet read back by updateRes()
  // and hasResolution().
  pixelEdit_->setEnabled(false);
  resolutionEdit_ = new QLineEdit(this);
  resolutionEdit_->setEnabled(false);

  auto* grid = new QGridLayout;
  grid->setContentsMargins(1, 1, 1, 1);
  grid->addWidget(new QLabel(MapLoader::text("ids_beilv"), this), 0, 0);
  grid->addWidget(magnificationBox_, 0, 1);
  grid->addWidget(new QLabel(MapLoader::text("IDD_CALIBRATE.ac"), this), 1, 0);
  grid->addWidget(actualEdit_, 1, 1);
  grid->addWidget(unitBox_, 1, 2);
  grid->addWidget(new QLabel(MapLoader::text("IDD_CALIBRATE.pi"), this), 2, 0);
  grid->addWidget(pixelEdit_, 2, 1);
  grid->addWidget(new QLabel(MapLoader::text("ids_res"), this), 3, 0);
  grid->addWidget(resolutionEdit_, 3, 1);
  grid->addWidget(new QLabel(MapLoader::text("IDD_CALIBRATE.pm"), this), 3, 2);

  auto* buttons = makeCancelOkRow(this, &cancel_, &ok_);
  ok_->setAutoDefault(true);
  ok_->setDefault(true);
  // The Apply button exists only when asked for, so other code must test apply_ before using it.
  if (apply) {
    apply_ = new QPushButton(MapLoader::text("ids_apply"), this);
    apply_->setAutoDefault(false);
    apply_->setEnabled(false);
    buttons->addWidget(apply_);
    connect(apply_, &QPushButton::clicked, this, &VxCalibrationDlg::onApply);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  // Connected after the unit box was filled and set to its first entry, so that setup does not run
  // the slots.
  connect(ok_, &QPushButton::clicked, this, &VxCalibrationDlg::onOk);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(actualEdit_, &QLineEdit::textChanged, this,
          &VxCalibrationDlg::onActualLengthEditTextChanged);
  connect(unitBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxCalibrationDlg::onCurUnitIndexChanged);
  connect(magnificationBox_, &QComboBox::editTextChanged, this,
          &VxCalibrationDlg::onMagnificationEditChanged);

  setWindowTitle(MapLoader::text("ids_calibrate"));
  setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowMaximizeButtonHint &
                 ~Qt::WindowContextHelpButtonHint);
  // The dialog deletes itself when closed, so it must be created with new and not be used after it
  // has ended.
  setAttribute(Qt::WA_DeleteOnClose);
  magnificationBox_->clearEditText();
  magnificationBox_->setFocus();
  setFixedSize(sizeHint());
  // finished comes for accept and reject alike, which gives onFinished() both outcomes to report.
  connect(this, &QDialog::finished, this, &VxCalibrationDlg::onFinished);
}

void VxCalibrationDlg::updateRes(double actualLength) {
  // The pixel length as shown, two decimals: what the user sees is what
  // the resolution is made of.
  const double pixels = parseTypedNumber(pixelEdit_->text());
  // 250 pixels over 50 micrometres are 5 per micrometre, stored as 5,000,000 per metre. An actual
  // length of 0 gives inf or nan here, which hasResolution() filters out.
  resolution_ = perMetre(pixels / actualLength, unitBox_->currentIndex());
  resolutionEdit_->setText(QString::number(resolution_, 'f', 2));
}

bool VxCalibrationDlg::hasResolution() const {
  // A zero-length line or actual length gives 0, inf or nan; a negative
  // length a negative resolution: none of them calibrates anything.
  return !resolutionEdit_->text().isEmpty() && std::isfinite(resolution_) && resolution_ > 0;
}

// Takes the name as an argument because onMagnificationEditChanged() asks before it has updated
// magnification_.
bool VxCalibrationDlg::okAllowed(const QString& magnification) const {
  return !actualLength_.isEmpty() && !magnification.isEmpty() && hasResolution();
}

void VxCalibrationDlg::updateApply() {
  if (apply_) apply_->setEnabled(hasResolution());
}

void VxCalibrationDlg::onLengthChanged(double length) {
  // The manager reports the length at every repaint; only a real change
  // of the line invalidates the result.
  if (!(std::fabs(pixelLength_ - length) > 1e-6)) return;
  // Written as a negated comparison, the test above also turns away a nan length, which would
  // compare false either way.
  pixelLength_ = length;
  pixelEdit_->setText(QString::number(length, 'f', 2));
  // The typed length belonged to the old line. Passing an empty text forgets it, clears the
  // resolution and disables OK and Apply until an actual length is entered again.
  onActualLengthEditTextChanged(QString());
}

void VxCalibrationDlg::onActualLengthEditTextChanged(const QString& text) {
  actualLength_ = text;
  if (!text.isEmpty())
    updateRes(parseTypedNumber(text));
  else
    resolutionEdit_->clear();
  ok_->setEnabled(okAllowed(magnificationBox_->lineEdit()->text()));
  updateApply();
}

void VxCalibrationDlg::onCurUnitIndexChanged(int) {
  // Without an actual length there is nothing to convert; the unit is read when a length is typed.
  if (actualLength_.isEmpty()) return;
  updateRes(parseTypedNumber(actualLength_));
  // The same length in another unit can leave the range of a double.
  ok_->setEnabled(okAllowed(magnificationBox_->lineEdit()->text()));
  updateApply();
}

void VxCalibrationDlg::onMagnificationEditChanged(const QString& text) {
  ok_->setEnabled(okAllowed(text));
  magnification_ = magnificationBox_->currentText();
}

void VxCalibrationDlg::onOk(bool) {
  // A name without a usable resolution is refused without a message. With no name the dialog goes
  // on to close, and the completed calibration carries an empty name.
  if (!magnification_.isEmpty() && !hasResolution()) return;
  for (const QString& name : qAsConst(existingNames_)) {
    // The comparison is exact, so 10x and 10X count as two names.
    if (name == magnification_) {
      showCalibrationExists(this, name);
      return;
    }
  }
  // OK is Apply, then the end: the view takes the resolution it was
  // calibrated with.
  if (apply_ && !magnification_.isEmpty() && hasResolution()) emit calibrationApply(resolution_);
  accept();
}

// Gets one call per closing. Accepting at index 2 reports unit 3; any other end reports an empty
// name with resolution 1 and unit 0, by which a receiver can tell that nothing was calibrated.
void VxCalibrationDlg::onFinished(int result) {
  if (result == QDialog::Accepted)
    emit calibrationComplete(Calibration{magnification_, resolution_, unitBox_->currentIndex() + 1});
  else
    emit calibrationComplete(Calibration{QString(), 1.0, 0});
}

void VxCalibrationDlg::onApply() {
  // Needs no name, since only the resolution is sent.
  if (hasResolution()) emit calibrationApply(resolution_);
}
