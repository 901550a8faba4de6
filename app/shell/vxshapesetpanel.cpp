// The shape-defaults page of the preferences dialog.
#include "shell/vxshapesetpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "measure/vxmeasureitem.h"
#include "shell/appsettings.h"
#include "shell/maploader.h"
#include "shell/vxutils.h"

// The three editors report through one signal, treeItemChanged, which does not say what changed; a
// listener reads all three values back through the getters.
PropTreeItem::PropTreeItem(int width, QColor color, ePenStyle style, QWidget* parent)
    : QWidget(parent) {
  auto* group = new QGroupBox(this);
  auto* grid = new QGridLayout(group);
  grid->setSpacing(0);
  grid->setContentsMargins(5, 5, 5, 5);
  width_ = new VxMeasureItem(eItemPenWidth, group);
  color_ = new VxMeasureItem(eItemPenColor, group);
  style_ = new VxMeasureItem(eItemPenStyle, group);
  const char* const labels[] = {"ids_linewidth", "ids_linecolor", "ids_linestyle"};
  // In step with labels: each row pairs the label and the editor of the same position.
  VxMeasureItem* const editors[] = {width_, color_, style_};
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(new QLabel(MapLoader::text(labels[row]), group), row, 0);
    grid->addWidget(editors[row], row, 1);
    connect(editors[row], &VxMeasureItem::contentChanged, this, &PropTreeItem::treeItemChanged);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(group);
  // Nobody can be connected to treeItemChanged yet, so setting the first values here reaches no
  // listener.
  setPen(width, color, style);
}

int PropTreeItem::getWidth() const {
  // The preset is what the caller gets if getContent stores nothing; the other two getters work
  // the same way.
  int width = 0;
  width_->getContent(&width);
  return width;
}

QColor PropTreeItem::getColor() const {
  QColor color;
  color_->getContent(&color);
  return color;
}

ePenStyle PropTreeItem::getStyle() const {
  ePenStyle style = ePenSolid;
  style_->getContent(&style);
  return style;
}

void PropTreeItem::setPen(int width, const QColor& color, ePenStyle style) {
  width_->setContent(width);
  color_->setContent(color);
  style_->setContent(style);
}

VxShapeSetPanel::VxShapeSetPanel(QWidget* parent) : QWidget(parent) {
  auto* title = new QLabel(MapLoader::text("IDD_PROP.set"), this);
  // The dialog's width is fixed: a long title breaks beside the button.
  title->setWordWrap(true);
  defaultButton_ = new QPushButton(MapLoader::text("ids_default"), this);
  auto* top = new QHBoxLayout;
  top->addWidget(title, 1);
  top->addWidget(defaultButton_);

  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setSelectionMode(QAbstractItemView::NoSelection);
  // Rows are added in type order, so an index into rows_ is the shape type. showEntry and
  // onTreeItemChanged rely on it.
  for (int type = 0; type < kStoredShapeDefaults; ++type) {
    auto* shape = new QTreeWidgetItem(tree_, {typeToStringFull(eShapeType(type))});
    // The editors get a child item of their own, as an item widget covers its cell and would hide
    // the shape's name.
    auto* pen = new QTreeWidgetItem(shape);
    auto* editors = new PropTreeItem(0, QColor(QStringLiteral("red")), ePenSolid, nullptr);
    // The tree takes ownership of the widget, hence no parent above.
    tree_->setItemWidget(pen, 0, editors);
    connect(editors, &PropTreeItem::treeItemChanged, this, &VxShapeSetPanel::onTreeItemChanged);
    rows_ << editors;
  }
  tree_->expandAll();

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  layout->addLayout(top);
  layout->addWidget(tree_);
  connect(defaultButton_, &QPushButton::clicked, this, &VxShapeSetPanel::onDefBtnClicked);
}

void VxShapeSetPanel::setProps(const QList<tagShapeProperty>& props) {
  props_ = props;
  // An entry belongs to the shape at its position; its type field is not consulted. With a shorter
  // list the remaining rows keep what they showed, and with a longer one the surplus stays in
  // props_ unshown.
  for (int type = 0; type < qMin(props_.size(), rows_.size()); ++type) showEntry(type);
}

void VxShapeSetPanel::showEntry(int type) {
  const tagShapeProperty& entry = props_.at(type);
  PropTreeItem* editors = rows_.at(type);
  // Stops treeItemChanged while the pen is loaded. Otherwise a change reported after the width was
  // set would make onTreeItemChanged copy the old colour and style still in the editors over the
  // entry being shown.
  const QSignalBlocker loading(editors);
  editors->setPen(entry.width, entry.color, entry.style);
}

void VxShapeSetPanel::onDefBtnClicked() {
  // Rebuilt from nothing, so afterwards there is exactly one entry per row, whatever setProps was
  // given.
  props_.clear();
  for (int type = 0; type < kStoredShapeDefaults; ++type) {
    tagShapeProperty entry;
    entry.type = type;
    entry.width = 0;
    entry.style = ePenSolid;
    entry.color = getDefColor(eShapeType(type));
    // Must come before showEntry, which reads the entry back from props_.
    props_ << entry;
    showEntry(type);
  }
}

void VxShapeSetPanel::onTreeItemChanged() {
  // The sender tells which row changed. Called other than by a signal, the slot finds no sender,
  // gets -1 and returns.
  const int type = rows_.indexOf(qobject_cast<PropTreeItem*>(sender()));
  // Rows without an entry, as before the first setProps, are ignored.
  if (type < 0 || type >= props_.size()) return;
  // Non-const access detaches props_ from the list the caller passed in, so an edit changes the
  // panel's copy only.
  tagShapeProperty& entry = props_[type];
  const PropTreeItem* editors = rows_.at(type);
  entry.width = editors->getWidth();
  entry.style = editors->getStyle();
  entry.color = editors->getColor();
}
