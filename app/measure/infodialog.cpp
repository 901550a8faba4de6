// The property dialog: its three groups, the rows it hides for values a
// shape does not have, and the rule that OK without a change is a cancel.
#include "measure/infodialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "measure/infotable.h"
#include "measure/vxmeasureeditors.h"
#include "measure/vxmeasureitem.h"
#include "shell/maploader.h"
#include "shell/vxmodal.h"
#include "shell/vxutils.h"

namespace {

// The width of the value column, enough for a point of four-digit
// coordinates.
constexpr int kValueColumnWidth = 140;

}  // namespace

InfoDialog::InfoDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(MapLoader::text("ids_property"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);
  m_shapeItem.center = m_shapeItem.start = m_shapeItem.end = QPointF();
  m_shapeItem.length = m_shapeItem.angle = m_shapeItem.diameter = m_shapeItem.perimeter = 0;
  m_shapeItem.area = m_shapeItem.distance = m_shapeItem.width = 0;

  auto* basic = new QGroupBox(MapLoader::text("ids_basic"), this);
  auto* basicGrid = new QGridLayout(basic);
  type_ = new QLabel(QStringLiteral("type"), basic);
  name_ = new QLineEdit(basic);
  visible_ = new QCheckBox(MapLoader::text("ids_layer0"), basic);
  lock_ = new QCheckBox(MapLoader::text("ids_lock"), basic);
  basicGrid->addWidget(new QLabel(MapLoader::text("ids_type"), basic), 0, 0);
  basicGrid->addWidget(type_, 0, 1);
  basicGrid->addWidget(new QLabel(MapLoader::text("ids_name"), basic), 1, 0);
  basicGrid->addWidget(name_, 1, 1);
  basicGrid->addWidget(visible_, 2, 0);
  basicGrid->addWidget(lock_, 2, 1);
  connect(lock_, &QCheckBox::toggled, this, &InfoDialog::onLockBoxToggled);

  // The measure rows; the basic group already shows these four.
  QStringList titles = getMeasureList(true);
  for (const char* key : {"ids_layer0", "ids_lock", "ids_type", "ids_name"})
    titles.removeAll(MapLoader::text(key));
  auto* measures = new QGroupBox(this);
  table_ = new InfoTable(titles, false, measures);
  // The table shows every row a shape has, whole: it is sized to them
  // (fitTable), never scrolled.
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  int rowHeight = table_->verticalHeader()->defaultSectionSize();
  for (int row = 0; row < titles.size(); ++row) {
    auto* editor = new VxMeasureItem(eItemType(itemType(titles.at(row))), table_);
    table_->setCellWidget(row, 0, editor);
    rowHeight = qMax(rowHeight, editor->sizeHint().height());
  }
  table_->verticalHeader()->setDefaultSectionSize(rowHeight);
  // Wide enough for every title, whichever rows a shape shows.
  table_->verticalHeader()->setFixedWidth(table_->verticalHeader()->sizeHint().width());
  auto* measuresLayout = new QVBoxLayout(measures);
  measuresLayout->addWidget(table_);

  auto* appearance = new QGroupBox(MapLoader::text("ids_appearance"), this);
  auto* appearanceGrid = new QGridLayout(appearance);
  width_ = new PenWidthItem(0, appearance);
  color_ = new PenColorItem(QColor(PenColorItem::colorNames().first()), appearance);
  style_ = new PenStyleItem(ePenSolid, appearance);
  const char* const penKeys[] = {"ids_linewidth", "ids_linecolor", "ids_linestyle"};
  QWidget* const penEditors[] = {width_, color_, style_};
  for (int row = 0; row < 3; ++row) {
    appearanceGrid->addWidget(new QLabel(MapLoader::text(penKeys[row]), appearance), row, 0);
    appearanceGrid->addWidget(penEditors[row], row, 1);
  }

  cancel_ = new QPushButton(MapLoader::text("ids_cancel"), this);
  cancel_->setAutoDefault(false);
  ok_ = new QPushButton(MapLoader::text("ids_ok"), this);
  connect(ok_, &QPushButton::released, this, &InfoDialog::onAccepted);
  connect(cancel_, &QPushButton::released, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(ok_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(basic);
  layout->addWidget(measures);
  layout->addWidget(appearance);
  layout->addLayout(buttons);
  fitTable();
}

void InfoDialog::fitTable() {
  // The column is as wide as the widest shown editor needs (a point of
  // large coordinates), at least the 140 pixels of a point; a cell gives
  // its editor all but the grid line.
  const int grid = table_->showGrid() ? 1 : 0;
  int column = kValueColumnWidth;
  for (int row = 0; row < table_->rowCount(); ++row)
    if (!table_->isRowHidden(row))
      if (QWidget* editor = table_->cellWidget(row, 0))
        column = qMax(column, editor->sizeHint().width() + grid);
  table_->setColumnWidth(0, column);
  const QHeaderView* titles = table_->verticalHeader();
  const int frame = 2 * table_->frameWidth();
  table_->setFixedSize(frame + titles->width() + column, frame + titles->length());
  // The group's size hint is kept by the dialog's layout until the group
  // says it changed.
  table_->parentWidget()->updateGeometry();
  setFixedSize(sizeHint());
}

bool InfoDialog::editItem(QWidget* parent, tagShapeItem* item) {
  InfoDialog dialog(parent);
  dialog.setShapeItem(*item);
  if (VxModal::exec(dialog) != QDialog::Accepted) return false;
  *item = dialog.m_shapeItem;
  return true;
}

VxMeasureItem* InfoDialog::rowEditor(int row) const {
  return qobject_cast<VxMeasureItem*>(table_->cellWidget(row, 0));
}

void InfoDialog::setShapeItem(const tagShapeItem& item) {
  m_shapeItem = item;
  type_->setText(typeToString(eShapeType(item.type)));
  name_->setText(item.name);
  visible_->setChecked(item.visible);
  lock_->setChecked(item.locked);
  onLockBoxToggled(item.locked);
  width_->setValue(item.penWidth);
  color_->setPenColor(item.color);
  if (item.penStyle >= ePenSolid && item.penStyle <= ePenDashDotDot)
    style_->setCurrentIndex(item.penStyle);
  fillTableItems(0, 0, item);
}

void InfoDialog::fillTableItems(int firstRow, int column, const tagShapeItem& item) {
  table_->setCurrentCell(-1, -1);
  for (int measure = 0; measure < kMeasureCount; ++measure) {
    const int row = firstRow + measure;
    auto* editor = qobject_cast<VxMeasureItem*>(table_->cellWidget(row, column));
    if (!editor) continue;
    table_->setRowHidden(row, !hasMeasure(measure, item));
    showMeasure(*editor, measure, item);
  }
  fitTable();
}

tagShapeItem InfoDialog::curShapeItem() const {
  tagShapeItem item = m_shapeItem;
  item.name = name_->text();
  item.visible = visible_->isChecked();
  item.locked = lock_->isChecked();
  item.penWidth = width_->value();
  // A colour outside the names shows as the first entry without being it:
  // it changes only when the user picks one.
  if (color_->isPicked()) item.color = color_->penColor();
  item.penStyle = style_->currentIndex();
  for (int measure = 0; measure < kMeasureCount; ++measure)
    if (VxMeasureItem* editor = rowEditor(measure)) takeMeasure(*editor, measure, &item);
  return item;
}

void InfoDialog::onLockBoxToggled(bool locked) {
  for (QWidget* widget : {static_cast<QWidget*>(visible_), static_cast<QWidget*>(name_),
                          static_cast<QWidget*>(table_), static_cast<QWidget*>(width_),
                          static_cast<QWidget*>(color_), static_cast<QWidget*>(style_)})
    widget->setEnabled(!locked);
}

void InfoDialog::onAccepted() {
  const tagShapeItem item = curShapeItem();
  if (item == m_shapeItem) {
    reject();
    return;
  }
  m_shapeItem = item;
  accept();
}
