// The measurement-list page of the preferences dialog.
#include "shell/vxoptionpanel.h"

#include <QHBoxLayout>
#include <QListWidget>

#include "shell/vxutils.h"

namespace {

// Visible, lock and type: the columns that cannot be hidden.
constexpr int kFixedColumns = 3;

}  // namespace

VxOptionPanel::VxOptionPanel(QWidget* parent) : QWidget(parent) {
  list_ = new QListWidget(this);
  list_->setAlternatingRowColors(true);
  const QStringList titles = getInfoList(true);
  for (int row = 0; row < titles.size(); ++row) {
    auto* item = new QListWidgetItem(titles.at(row), list_);
    item->setData(Qt::CheckStateRole, Qt::Checked);
    // Not user-checkable: the click handler alone toggles, so one click is
    // one change wherever it lands on the row.
    item->setFlags(row < kFixedColumns ? Qt::NoItemFlags : Qt::ItemIsEnabled);
  }
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(10);
  layout->addWidget(list_);
  connect(list_, &QListWidget::itemClicked, this, &VxOptionPanel::onItemClicked);
}

void VxOptionPanel::setStates(const QList<bool>& states) {
  if (states.size() != list_->count()) return;
  for (int row = 0; row < states.size(); ++row)
    list_->item(row)->setCheckState(states.at(row) ? Qt::Checked : Qt::Unchecked);
}

QList<bool> VxOptionPanel::getStates() const {
  QList<bool> states;
  for (int row = 0; row < list_->count(); ++row)
    states << (list_->item(row)->checkState() == Qt::Checked);
  return states;
}

void VxOptionPanel::onItemClicked(QListWidgetItem* item) {
  if (!item || !(item->flags() & Qt::ItemIsEnabled)) return;
  item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
