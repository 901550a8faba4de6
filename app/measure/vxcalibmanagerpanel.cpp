// The calibration page of the preferences dialog and the calibration editor.
#include "measure/vxcalibmanagerpanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "measure/vxcalibrationdlg.h"
#include "shell/appsettings.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"
#include "shell/vxutils.h"

namespace {

// Shows the stored calibrations in a table and lets the user edit, delete or clear them on a copy
// of the list. Row i of the table belongs to entry i of calibrations_, and the set-aside rows come
// after the last entry; each change therefore updates table and list together, and a row is
// checked against the size of the list before it is used as an index. Editing runs a modal dialog
// that checks its fields on OK and is read back once it was accepted.
constexpr unsigned kCancel = 0x40;
constexpr unsigned kOk = 0x80;

QString resolutionText(double resolution) { return QString::number(resolution, 'f', 2); }

QTableWidgetItem* centredCell(const QString& text) {
  auto* cell = new QTableWidgetItem(text);
  cell->setTextAlignment(Qt::AlignCenter);
  return cell;
}

// Any answer but OK counts as a no, so the callers leave the list untouched.
bool confirmed(QWidget* parent, const char* question) {
  return VxMessageBox(parent, MapLoader::text(question), kCancel | kOk, kOk).display() == kOk;
}

}  // namespace

// --- The editor -------------------------------------------------------------------------------

VxCalibEditDlg::VxCalibEditDlg(Calibration calibration, const QList<Calibration>& calibrations,
                               QWidget* parent)
    : QDialog(parent), calibration_(calibration) {
  // The names include the edited calibration's own, which is why onAccept() compares only after
  // the name has changed.
  for (const Calibration& c : calibrations) existingNames_ << c.magnification;

  magnificationBox_ = makeMagnificationBox(this);
  // Set as text and not by index, because a stored name need not be one of the box's preset
  // entries.
  magnificationBox_->setEditText(calibration_.magnification);
  resolutionEdit_ = new QLineEdit(resolutionText(calibration_.resolution), this);
  unitBox_ = new QComboBox(this);
  unitBox_->setEditable(true);
  // The read-only line edit keeps the user from typing a unit; one can only be picked from the
  // list.
  unitBox_->lineEdit()->setReadOnly(true);
  unitBox_->addItems(lengthUnitNames(QString()));
  // Unit 0 (pixels) has no entry: nothing is selected then.
  // The list holds the length units from nanometres; a calibration in
  // pixels, or with a unit out of range, shows none chosen.
  const int unit = calibration_.unit;
  unitBox_->setCurrentIndex(unit >= eUnitNanometre && unit <= eUnitInch ? unit - 1 : -1);

  auto* group = new QGroupBox(this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(MapLoader::text("ids_beilv"), group), 0, 0);
  grid->addWidget(magnificationBox_, 0, 1);
  grid->addWidget(new QLabel(MapLoader::text("ids_res"), group), 1, 0);
  grid->addWidget(resolutionEdit_, 1, 1);
  grid->addWidget(new QLabel(MapLoader::text("IDD_CALIBRATE.pm"), group), 1, 2);
  grid->addWidget(new QLabel(MapLoader::text("ids_unit"), group), 2, 0);
  grid->addWidget(unitBox_, 2, 1);

  auto* buttons = makeCancelOkRow(this, &cancel_, &ok_);
  connect(ok_, &QPushButton::released, this, &VxCalibEditDlg::onAccept);
  connect(cancel_, &QPushButton::released, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  setWindowTitle(MapLoader::text("ids_edit"));
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint);
  setFixedSize(sizeHint());
}

// Writes the fields into calibration_, including the name that onAccept() takes for the
// calibration's own. Call it after the dialog was accepted: earlier, a name typed but not yet
// checked would pass as the original one and skip the search for duplicates.
Calibration VxCalibEditDlg::getCalibration() {
  calibration_.magnification = magnificationBox_->currentText();
  calibration_.resolution = parseTypedNumber(resolutionEdit_->text());
  // Reverses the mapping in the constructor: unit 3 sits at index 2 and comes back as 3. With
  // nothing chosen the index is -1, which gives 0, so a calibration in pixels stays in pixels.
  calibration_.unit = unitBox_->currentIndex() + 1;
  return calibration_;
}

// A refused input returns without accept(), so the dialog stays open with the fields as typed.
void VxCalibEditDlg::onAccept() {
  const QString name = magnificationBox_->currentText();
  const QString typed = resolutionEdit_->text();
  // Text that is no number reads as 0 and is turned down by the test for a value above 0.
  const double resolution = parseTypedNumber(typed);
  // "inf" and "nan" read as numbers, but neither is a resolution.
  if (name.isEmpty() || typed.isEmpty() || !std::isfinite(resolution) || !(resolution > 0)) {
    VxMessageBox(this, MapLoader::text("ids_inputv"), kOk, kOk).display();
    return;
  }
  // An unchanged name would find itself in the list, so it is let through without the search.
  if (name != calibration_.magnification) {
    for (const QString& existing : qAsConst(existingNames_)) {
      if (existing == name) {
        showCalibrationExists(this, existing);
        return;
      }
    }
  }
  accept();
}

// --- The page ---------------------------------------------------------------------------------

VxCalibManagerPanel::VxCalibManagerPanel(QWidget* parent) : QWidget(parent) {
  table_ = new QTableWidget(0, 2, this);
  table_->setHorizontalHeaderLabels({MapLoader::text("ids_name"), MapLoader::text("ids_res")});
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setHighlightSections(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(20);
  // With one selected row at most, highlightedRow() can take the first row it finds.
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Typing into a cell would change the table without changing calibrations_; changes have to go
  // through the editor.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  editButton_ = new QPushButton(MapLoader::text("ids_edit"), this);
  editButton_->setEnabled(false);
  deleteButton_ = new QPushButton(MapLoader::text("ids_del"), this);
  deleteButton_->setEnabled(false);
  clearButton_ = new QPushButton(MapLoader::text("IDD_MAG.cla"), this);
  clearButton_->setEnabled(false);
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(10);
  buttons->addWidget(editButton_);
  buttons->addWidget(deleteButton_);
  buttons->addWidget(clearButton_);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(10);
  layout->addWidget(table_);
  layout->addLayout(buttons);

  connect(table_, &QTableWidget::itemSelectionChanged, this, &VxCalibManagerPanel::updateButtons);
  connect(table_, &QTableWidget::itemDoubleClicked, this,
          &VxCalibManagerPanel::onItemDoubleClicked);
  connect(editButton_, &QPushButton::clicked, this, &VxCalibManagerPanel::onEditBtnClicked);
  connect(deleteButton_, &QPushButton::clicked, this, &VxCalibManagerPanel::onDeleteBtnClicked);
  connect(clearButton_, &QPushButton::clicked, this, &VxCalibManagerPanel::onClearBtnClicked);
}

void VxCalibManagerPanel::setCalibrations(const QList<Calibration>& calibrations,
                                          const QList<QVariantMap>& setAside) {
  // Emptying the table can signal a selection change while calibrations_ still holds the old list.
  // The button states this leaves behind do not matter, because updateButtons() runs again at the
  // end.
  table_->setRowCount(0);
  // Set-aside entries do not count: a table made up of them alone leaves Clear disabled.
  clearButton_->setEnabled(!calibrations.isEmpty());
  calibrations_ = calibrations;
  for (const Calibration& c : qAsConst(calibrations_)) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    table_->setItem(row, 0, centredCell(c.magnification));
    table_->setItem(row, 1, centredCell(resolutionText(c.resolution)));
  }
  // As the file holds them: a value out of bounds shows as it was written.
  const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
  for (const QVariantMap& keys : setAside) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    // One tip serves both cells of the row; without a language loader it stays empty.
    const QString tip = g_ml ? g_ml->format("ids_calibsetaside", {calibrationFault(keys)}) : QString();
    const QString texts[] = {keys.value(QStringLiteral("Magnification")).toString(),
                             keys.value(QStringLiteral("Resolution")).toString()};
    for (int column = 0; column < 2; ++column) {
      QTableWidgetItem* cell = centredCell(texts[column]);
      // Without flags the cell can be neither selected nor edited, which keeps the highlight off
      // the set-aside rows.
      cell->setFlags(Qt::NoItemFlags);
      QFont font = cell->font();
      font.setItalic(true);
      cell->setFont(font);
      cell->setForeground(grey);
      cell->setToolTip(tip);
      table_->setItem(row, column, cell);
    }
  }
  // The last usable row is highlighted, ready for Edit and Delete.
  highlightRow(calibrations_.size() - 1);
  // Called directly because highlighting may change nothing, and then no signal would arrive, as
  // when the list is empty.
  updateButtons();
}

int VxCalibManagerPanel::highlightedRow() const {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void VxCalibManagerPanel::highlightRow(int row) {
  if (row < 0)
    table_->clearSelection();
  else
    table_->setCurrentCell(row, 0);
}

void VxCalibManagerPanel::updateButtons() {
  const int row = highlightedRow();
  // Rows from the size of the list on are set aside: with three calibrations, rows 0 to 2 enable
  // the buttons and row 3 does not.
  const bool highlighted = row >= 0 && row < calibrations_.size();
  editButton_->setEnabled(highlighted);
  deleteButton_->setEnabled(highlighted);
}

void VxCalibManagerPanel::onItemDoubleClicked(QTableWidgetItem*) { editCalibration(); }

void VxCalibManagerPanel::onEditBtnClicked() { editCalibration(); }

void VxCalibManagerPanel::editCalibration() {
  const int row = highlightedRow();
  // A double click also leads here, so the row is checked again and not left to the state of the
  // Edit button.
  if (row < 0 || row >= calibrations_.size()) return;
  VxCalibEditDlg dialog(calibrations_.at(row), calibrations_, this);
  if (VxModal::exec(dialog) != QDialog::Accepted) return;
  const Calibration edited = dialog.getCalibration();
  // The cells are rewritten in place, so the row keeps its position and its highlight.
  table_->item(row, 0)->setText(edited.magnification);
  table_->item(row, 1)->setText(resolutionText(edited.resolution));
  calibrations_[row] = edited;
}

void VxCalibManagerPanel::onDeleteBtnClicked() {
  const int row = highlightedRow();
  // The question comes last in the condition, so the user is not asked when there is nothing to
  // delete.
  if (row < 0 || row >= calibrations_.size() || !confirmed(this, "ids_deleteitem")) return;
  // The list shrinks first: removing the table row can signal a selection change, and
  // updateButtons() then already compares with the new size.
  calibrations_.removeAt(row);
  table_->removeRow(row);
  // The row that took its place is highlighted, or the one above it.
  highlightRow(qMin(row, table_->rowCount() - 1));
  clearButton_->setEnabled(!calibrations_.isEmpty());
  updateButtons();
}

void VxCalibManagerPanel::onClearBtnClicked() {
  if (!confirmed(this, "ids_deleteallitem")) return;
  // Removes just the rows that belong to calibrations, from the last one up, so the indexes still
  // to come stay valid: a size of 3 gives rows 2, 1 and 0, a size of 0 none. The list must keep
  // its size until this loop has ended.
  for (int row = calibrations_.size(); row-- > 0;) table_->removeRow(row);
  calibrations_.clear();
  clearButton_->setEnabled(false);
  updateButtons();
}
