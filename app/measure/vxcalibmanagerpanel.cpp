// The calibration page of the preferences dialog.
#include "measure/vxcalibmanagerpanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shell/maploader.h"
#include "shell/vxmessagebox.h"

namespace {

constexpr unsigned kCancel = 0x40;
constexpr unsigned kOk = 0x80;

QTableWidgetItem* centredCell(const QString& text) {
  auto* cell = new QTableWidgetItem(text);
  cell->setTextAlignment(Qt::AlignCenter);
  return cell;
}

bool confirmed(QWidget* parent, const char* question) {
  return VxMessageBox(parent, MapLoader::text(question), kCancel | kOk, kOk).display() == kOk;
}

}  // namespace

VxCalibManagerPanel::VxCalibManagerPanel(QWidget* parent) : QWidget(parent) {
  table_ = new QTableWidget(0, 2, this);
  table_->setHorizontalHeaderLabels({MapLoader::text("ids_name"), MapLoader::text("ids_res")});
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setHighlightSections(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(20);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  deleteButton_ = new QPushButton(MapLoader::text("ids_del"), this);
  deleteButton_->setEnabled(false);
  clearButton_ = new QPushButton(MapLoader::text("IDD_MAG.cla"), this);
  clearButton_->setEnabled(false);
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(10);
  buttons->addWidget(deleteButton_);
  buttons->addWidget(clearButton_);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(10);
  layout->addWidget(table_);
  layout->addLayout(buttons);

  connect(table_, &QTableWidget::itemClicked, this, &VxCalibManagerPanel::onItemClicked);
  connect(deleteButton_, &QPushButton::clicked, this, &VxCalibManagerPanel::onDeleteBtnClicked);
  connect(clearButton_, &QPushButton::clicked, this, &VxCalibManagerPanel::onClearBtnClicked);
}

void VxCalibManagerPanel::setCalibrations(const QList<Calibration>& calibrations) {
  table_->setRowCount(0);
  clearButton_->setEnabled(!calibrations.isEmpty());
  calibrations_ = calibrations;
  for (const Calibration& c : calibrations_) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    table_->setItem(row, 0, centredCell(c.magnification));
    table_->setItem(row, 1, centredCell(QString::number(c.resolution, 'f', 2)));
  }
  if (!calibrations_.isEmpty()) table_->selectRow(table_->rowCount() - 1);
}

void VxCalibManagerPanel::onItemClicked(QTableWidgetItem*) { deleteButton_->setEnabled(true); }

void VxCalibManagerPanel::onDeleteBtnClicked() {
  if (!confirmed(this, "ids_deleteitem")) return;
  const int row = table_->currentRow();
  if (row < 0) return;
  if (row < calibrations_.size()) calibrations_.removeAt(row);
  table_->removeRow(row);
  clearButton_->setEnabled(!calibrations_.isEmpty());
}

void VxCalibManagerPanel::onClearBtnClicked() {
  if (!confirmed(this, "ids_deleteallitem")) return;
  calibrations_.clear();
  table_->setRowCount(0);
}
