// The measurement list: rows kept in step with the shapes, edits and
// selections turned into table messages.
#include "measure/vxmeasureinfo.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QItemSelection>
#include <QKeyEvent>
#include <QTimer>

#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/vxmeasureitem.h"
#include "measure/vxmeasuremanager.h"
#include "shell/vxmodal.h"
#include "shell/vxutils.h"

namespace {

// Columns around the 12 measures.
enum Column : int {
  kVisible = 0,
  kLock = 1,
  kType = 2,
  kName = 3,
  kFirstMeasure = 4,
  kPenWidth = kFirstMeasure + kMeasureCount,
  kPenColor,
  kPenStyle,
  kColumnCount,
};

int rangeValue(int first, int second) { return (second << 16) | (first & 0xFFFF); }

}  // namespace

VxMeasureInfo::VxMeasureInfo(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("measureInfo"));
  titles_ = getInfoList(true);
  table_ = new InfoTable(titles_, true, nullptr);
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(5);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->addWidget(table_);
  // Every row holds the same editors: one height for all rows, and each
  // column as wide as its editor's minimum or its title, whichever is
  // wider.  Columns widen further for what their rows show (fitColumns).
  int rowHeight = 0;
  for (int column = 0; column < titles_.size(); ++column) {
    VxMeasureItem probe(eItemType(itemType(titles_.at(column))), nullptr);
    table_->setColumnWidth(column, qMax(probe.minimumWidth(),
                                        table_->horizontalHeader()->sectionSizeHint(column)));
    rowHeight = qMax(rowHeight, probe.sizeHint().height());
  }
  table_->verticalHeader()->setDefaultSectionSize(rowHeight);
  table_->viewport()->installEventFilter(this);
  connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &VxMeasureInfo::syncEditors);
  connect(table_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &VxMeasureInfo::syncEditors);
  connect(table_, &InfoTable::tableCellSingleClicked, this, &VxMeasureInfo::onCellSingleClicked);
  connect(table_, &InfoTable::tableCellDoubleClicked, this, &VxMeasureInfo::onCellDoubleClicked);
}

QList<int> VxMeasureInfo::rowsWithEditors() const {
  QList<int> rows;
  for (const QPersistentModelIndex& index : editorRows_)
    if (index.isValid()) rows << index.row();
  return rows;
}

VxMeasureItem* VxMeasureInfo::cellEditor(int row, int column) const {
  return qobject_cast<VxMeasureItem*>(table_->cellWidget(row, column));
}

void VxMeasureInfo::renumberFrom(int row) {
  for (int i = qMax(row, 0); i < m_shapeItems.size(); ++i) m_shapeItems[i].index = i;
}

// --- Rows --------------------------------------------------------------------------------------

void VxMeasureInfo::addShapeItem(const tagShapeItem& item) {
  const int row =
      item.index >= 0 && item.index < m_shapeItems.size() ? item.index : m_shapeItems.size();
  m_shapeItems.insert(row, item);
  renumberFrom(row);
  table_->insertRow(row);
  // A shape drawn alone has its editors at once.  A layer opened adds its
  // rows one message each in one go: they wait for the one sync after the
  // last, or each would lay out editors against rows not yet placed.
  if (!scrollPending_) syncEditors();
  scrollToBottomSoon();
}

void VxMeasureInfo::appendShapeItems(const QList<tagShapeItem>& items, bool more) {
  const int first = m_shapeItems.size();
  m_shapeItems += items;
  renumberFrom(first);
  table_->setRowCount(m_shapeItems.size());
  // A list taken in one go has its editors at once.  One taken a batch an
  // event-loop turn gets them once its last batch has it at its end: the
  // rows in view meanwhile would give theirs back then, and a large layer's
  // turn would make the editors of a view twice.
  if (!scrollPending_ && first == 0 && !more) syncEditors();
  if (!more) scrollToBottomSoon();
}

void VxMeasureInfo::scrollToBottomSoon() {
  if (scrollPending_) return;
  scrollPending_ = true;
  QTimer::singleShot(0, this, [this] {
    scrollPending_ = false;
    // Lays the rows out first, so the rows in view are the ones shown.
    table_->scrollToBottom();
    syncEditors();
  });
}

// A table with a widget in every cell lays all of them out and paints them
// against each other on every change: seconds for a few hundred rows.  So
// only the rows in view (and a few around them) and the current row have
// their editors; a row gets them, filled from its item, as it comes into
// view, before it is painted.
void VxMeasureInfo::syncEditors() {
  // A hidden list paints nothing; it syncs as its view is shown.
  if (syncing_ || !table_->isVisible()) return;
  syncing_ = true;
  constexpr int kMargin = 2;
  const int rows = table_->rowCount();
  const int height = qMax(table_->viewport()->height(), 0);
  // Rows are all one height, so the view holds at most this many.  Until
  // the table has laid out rows just added, its offset can still be an
  // earlier list's: the view then seems to start past the rows or to reach
  // beyond them, and the range must not grow with the rows.
  const int inView = height / qMax(table_->verticalHeader()->defaultSectionSize(), 1) + 1;
  int first = table_->rowAt(0);
  if (first < 0) first = qMax(rows - inView, 0);
  int last = table_->rowAt(height - 1);
  if (last < first || last > first + inView) last = first + inView;
  first = qMax(first - kMargin, 0);
  last = qMin(last + kMargin, rows - 1);
  const int current = table_->currentRow();
  auto wanted = [&](int row) { return (row >= first && row <= last) || row == current; };
  // Rows that leave the view give their editors back.
  for (auto it = editorRows_.begin(); it != editorRows_.end();) {
    const int row = it->row();
    if (row >= 0 && wanted(row)) {
      ++it;
      continue;
    }
    if (row >= 0)
      for (int column = 0; column < table_->columnCount(); ++column)
        table_->removeCellWidget(row, column);
    it = editorRows_.erase(it);
  }
  auto give = [&](int row) {
    if (row < 0 || row >= rows || table_->cellWidget(row, 0)) return;
    for (int column = 0; column < table_->columnCount(); ++column)
      table_->setCellWidget(row, column,
                            new VxMeasureItem(eItemType(itemType(titles_.at(column))), nullptr));
    editorRows_ << QPersistentModelIndex(table_->model()->index(row, 0));
    fillTableItems(row, 0, m_shapeItems.at(row));
  };
  for (int row = first; row <= last; ++row) give(row);
  give(current);
  syncing_ = false;
}

bool VxMeasureInfo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_->viewport() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    syncEditors();
  return QWidget::eventFilter(watched, event);
}

void VxMeasureInfo::updateShapeItem(const tagShapeItem& item) {
  const int row = item.index;
  if (row < 0 || row >= m_shapeItems.size() || row >= table_->rowCount()) return;
  m_shapeItems[row] = item;
  fillTableItems(row, 0, item);
}

void VxMeasureInfo::rmShapeItem(const int& row) {
  if (row < 0) {
    m_shapeItems.clear();
    table_->setRowCount(0);
    return;
  }
  if (row < m_shapeItems.size()) m_shapeItems.removeAt(row);
  if (row < table_->rowCount()) table_->removeRow(row);
  renumberFrom(row);
  syncEditors();
}

tagShapeItem VxMeasureInfo::getShapeItem(int row) const {
  if (row >= 0 && row < m_shapeItems.size()) return m_shapeItems.at(row);
  tagShapeItem empty;
  empty.visible = false;
  empty.length = empty.angle = empty.diameter = empty.perimeter = 0;
  empty.area = empty.distance = empty.width = 0;
  return empty;
}

void VxMeasureInfo::connectRow(int row, bool connected) {
  for (int column = 0; column < table_->columnCount(); ++column) {
    VxMeasureItem* editor = cellEditor(row, column);
    if (!editor) continue;
    if (connected)
      connect(editor, &VxMeasureItem::contentChanged, this, &VxMeasureInfo::onContentChanged,
              Qt::UniqueConnection);
    else
      disconnect(editor, &VxMeasureItem::contentChanged, this, &VxMeasureInfo::onContentChanged);
  }
}

void VxMeasureInfo::fillTableItems(const int& row, const int& firstColumn,
                                   const tagShapeItem& item) {
  // A row out of view has no editors to write into (a row has all or none).
  if (!table_->cellWidget(row, 0)) return;
  // Writing the values is no edit.
  connectRow(row, false);
  for (int column = firstColumn; column < table_->columnCount(); ++column) {
    VxMeasureItem* editor = cellEditor(row, column);
    if (!editor) continue;
    if (column >= kFirstMeasure && column < kPenWidth) {
      showMeasure(*editor, column - kFirstMeasure, item);
      continue;
    }
    editor->setEditable(column != kType);
    switch (column) {
      case kVisible: editor->setContent(item.visible); break;
      case kLock: editor->setContent(item.locked); break;
      case kType: editor->setContent(typeToString(eShapeType(item.type))); break;
      case kName: editor->setContent(item.name); break;
      case kPenWidth: editor->setContent(item.penWidth); break;
      case kPenColor: editor->setContent(item.color); break;
      case kPenStyle: editor->setContent(ePenStyle(item.penStyle)); break;
      default: break;
    }
  }
  setLockState(row, item.locked);
  connectRow(row, true);
  fitColumns(row);
}

void VxMeasureInfo::fitColumns(int row) {
  // Columns only widen: the list does not jump as rows scroll by, and a
  // text once shown whole stays whole.
  for (int column = 0; column < table_->columnCount(); ++column)
    if (VxMeasureItem* editor = cellEditor(row, column))
      if (editor->sizeHint().width() > table_->columnWidth(column))
        table_->setColumnWidth(column, editor->sizeHint().width());
}

void VxMeasureInfo::setShapeItemStates(const QList<bool>& states) {
  if (states.size() != table_->columnCount()) return;
  for (int column = 0; column < states.size(); ++column)
    table_->setColumnHidden(column, !states.at(column));
}

QList<bool> VxMeasureInfo::shapeItemStates() const {
  QList<bool> states;
  for (int column = 0; column < table_->columnCount(); ++column)
    states << !table_->isColumnHidden(column);
  return states;
}

void VxMeasureInfo::setLockState(int row, bool locked) {
  for (int column = 0; column < table_->columnCount(); ++column)
    if (VxMeasureItem* editor = cellEditor(row, column)) editor->setLock(locked);
}

// --- Edits -------------------------------------------------------------------------------------

void VxMeasureInfo::onContentChanged() {
  auto* editor = qobject_cast<VxMeasureItem*>(sender());
  if (!editor) return;
  table_->setFocus();
  const QModelIndex index = table_->indexAt(editor->geometry().center());
  if (!index.isValid()) return;
  table_->setCurrentCell(index.row(), index.column());
  modifyShapeItemByIndex(index.row(), index.column());
}

void VxMeasureInfo::modifyShapeItemByIndex(const int& row, const int& column) {
  VxMeasureItem* editor = cellEditor(row, column);
  if (row < 0 || row >= m_shapeItems.size() || !editor) return;
  tagShapeItem item = m_shapeItems.at(row);
  item.index = row;
  switch (column) {
    case kVisible: editor->getContent(&item.visible); break;
    case kLock: editor->getContent(&item.locked); break;
    case kName: editor->getContent(&item.name); break;
    case kPenWidth: editor->getContent(&item.penWidth); break;
    case kPenColor: editor->getContent(&item.color); break;
    case kPenStyle: {
      ePenStyle style = ePenStyle(item.penStyle);
      editor->getContent(&style);
      item.penStyle = style;
      break;
    }
    default:
      if (column >= kFirstMeasure && column < kPenWidth)
        takeMeasure(*editor, column - kFirstMeasure, &item);
      break;
  }
  if (item == m_shapeItems.at(row)) return;
  m_shapeItems[row] = item;
  // A lock takes effect in the row at once: the manager rewrites only the
  // rows of unlocked shapes.
  if (column == kLock) setLockState(row, item.locked);
  emit postTableMsg(eMsgUpdate, row);
}

void VxMeasureInfo::modifyShapeItem(tagShapeItem item) {
  const int row = item.index;
  if (row < 0 || row >= m_shapeItems.size() || item == m_shapeItems.at(row)) return;
  m_shapeItems[row] = item;
  fillTableItems(row, 0, item);
  emit postTableMsg(eMsgUpdate, row);
}

void VxMeasureInfo::onCellDoubleClicked(QModelIndex index) {
  const int row = index.row();
  if (row < 0 || row >= m_shapeItems.size()) return;
  // The row is chosen alone, as a plain click would choose it: the rows
  // chosen before must not come back with the next Ctrl or Shift click.
  anchor_ = row;
  addItem2List(row, true);
  emit postTableMsg(eMsgCurrent, row);
  // One dialog, made at the first double click and reused: every main
  // window has a list, and many never open it.
  if (!dialog_) dialog_ = new InfoDialog(this);
  dialog_->setShapeItem(m_shapeItems.at(row));
  if (VxModal::exec(*dialog_) == QDialog::Accepted) modifyShapeItem(dialog_->m_shapeItem);
}

// --- Selection ---------------------------------------------------------------------------------

void VxMeasureInfo::addItem2List(const int& a, const int& b) {
  chosen_.clear();
  if (a == -1 || b == -1) return;
  const int last = qMin(qMax(a, b), m_shapeItems.size() - 1);
  for (int row = qMin(a, b); row <= last; ++row) chosen_ << row;
}

void VxMeasureInfo::addItem2List(const int& row, bool clear) {
  if (clear) chosen_.clear();
  if (chosen_.isEmpty())
    chosen_ << row;
  else if (chosen_.contains(row))
    chosen_.removeAll(row);
  else
    chosen_ << row;
}

void VxMeasureInfo::updateChoosenList(bool focus) {
  if (focus) table_->setFocus();
  table_->clearSelection();
  QItemSelection selection;
  const int lastColumn = table_->columnCount() - 1;
  for (int row : qAsConst(chosen_)) {
    if (row < 0 || row >= table_->rowCount()) continue;
    selection.select(table_->model()->index(row, 0), table_->model()->index(row, lastColumn));
  }
  table_->selectionModel()->select(selection, QItemSelectionModel::Select);
}

void VxMeasureInfo::onCellSingleClicked(QModelIndex index) {
  const int row = index.row();
  if (g_iMulti & 1) {
    addItem2List(row, false);
    updateChoosenList(true);
    emit postTableMsg(eMsgAppended, row);
  } else if (g_iMulti & 2) {
    if (anchor_ == -1) {
      anchor_ = row;
      return;
    }
    addItem2List(anchor_, row);
    updateChoosenList(true);
    emit postTableMsg(eMsgRange, rangeValue(anchor_, row));
  } else {
    anchor_ = row;
    addItem2List(row, true);
    emit postTableMsg(eMsgCurrent, row);
  }
}

void VxMeasureInfo::choseShapeItem(const int& row, bool alone) {
  if (row < 0 || row >= table_->rowCount()) return;
  if (alone) {
    chosen_.clear();
    const int column = table_->currentColumn() >= 0 ? table_->currentColumn() : 0;
    table_->setCurrentCell(row, column);
    chosen_ << row;
  } else {
    addItem2List(row, false);
    updateChoosenList(true);
  }
}

void VxMeasureInfo::choseAllShapes(bool focus) {
  addItem2List(0, m_shapeItems.size());
  updateChoosenList(focus);
  emit postTableMsg(eMsgRange, rangeValue(0, m_shapeItems.size()));
}

void VxMeasureInfo::cancelChose(bool focus) {
  addItem2List(-1, -1);
  updateChoosenList(focus);
  emit postTableMsg(eMsgRange, -1);
}

// --- Keys --------------------------------------------------------------------------------------

void VxMeasureInfo::handleKeyPressEvent(QKeyEvent* event, bool focus) {
  switch (event->key()) {
    case Qt::Key_Control: g_iMulti |= 1; break;
    case Qt::Key_Shift: g_iMulti |= 2; break;
    case Qt::Key_A:
      if ((g_iMulti & 1) || (event->modifiers() & Qt::ControlModifier)) choseAllShapes(focus);
      break;
    case Qt::Key_Escape: cancelChose(focus); break;
    default: break;
  }
}

void VxMeasureInfo::handleKeyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Control) g_iMulti &= ~1;
  if (event->key() == Qt::Key_Shift) g_iMulti &= ~2;
}

void VxMeasureInfo::keyPressEvent(QKeyEvent* event) {
  handleKeyPressEvent(event, true);
  QWidget::keyPressEvent(event);
}

void VxMeasureInfo::keyReleaseEvent(QKeyEvent* event) {
  handleKeyReleaseEvent(event);
  QWidget::keyReleaseEvent(event);
}
