// The editor table's two forms and its click protocol.
#include "measure/infotable.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "measure/vxmeasureeditors.h"
#include "measure/vxmeasureitem.h"

// Builds the table in one of two forms, then turns mouse input into two signals. A press stores
// its cell and position and starts timer_; the timeout acts on what was stored, and a double click
// stops the timer first.
InfoTable::InfoTable(const QStringList& titles, const bool& horizontal, QWidget* parent)
    : QTableWidget(parent) {
  // The buttons' look, given here once: a style sheet of each button's own
  // costs every editor made for a row that scrolls into view a style of its
  // own.
  setStyleSheet(QString::fromLatin1(CButtonItem::kStyleRule));
  if (horizontal) {
    setColumnCount(titles.size());
    setHorizontalHeaderLabels(titles);
    horizontalHeader()->setFrameShape(QFrame::NoFrame);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    setShowGrid(false);
  } else {
    setRowCount(titles.size());
    setColumnCount(1);
    setVerticalHeaderLabels(titles);
    verticalHeader()->setFrameShape(QFrame::NoFrame);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultSectionSize(26);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->hide();
    setShowGrid(true);
  }
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &InfoTable::onSingleClicked);
}

void InfoTable::mousePressEvent(QMouseEvent* event) {
  pressPos_ = event->pos();
  pressed_ = indexAt(pressPos_);
  if (!pressed_.isValid()) {
    // A press beside the cells leaves no current row, so the next click on a row only makes it
    // current.
    setCurrentCell(-1, -1);
    return;
  }
  if (event->button() == Qt::LeftButton) timer_.start(200);
}

void InfoTable::onSingleClicked() {
  timer_.stop();
  const QModelIndex index = pressed_;
  // The index is persistent: it turns invalid if its row is removed during the wait, and the click
  // is then dropped.
  if (!index.isValid()) return;
  if (index.row() == currentRow()) {
    // The press is in viewport coordinates, the editor's own are wanted: a press at (130, 40) on
    // an editor at (100, 26) gives (30, 14).
    if (auto* item = qobject_cast<VxMeasureItem*>(indexWidget(index)))
      item->beginEdit(pressPos_ - item->geometry().topLeft());
  } else {
    setCurrentIndex(index);
  }
  emit tableCellSingleClicked(index);
}

void InfoTable::mouseDoubleClickEvent(QMouseEvent* event) {
  // Without this the pending click would be reported after the double click.
  timer_.stop();
  pressed_ = indexAt(event->pos());
  if (!pressed_.isValid()) return;
  setCurrentIndex(pressed_);
  emit tableCellDoubleClicked(pressed_);
}
