// The file dialog's columns, side bar and window sized for its texts.
#include "shell/filedialogfit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLayout>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>

namespace {

// Each column of the dialog's views as wide as its title and what it shows
// in sight.
void widenColumns(QFileDialog& dialog) {
  for (QHeaderView* header : dialog.findChildren<QHeaderView*>()) {
    auto* view = header->orientation() == Qt::Horizontal
                     ? qobject_cast<QAbstractItemView*>(header->parentWidget())
                     : nullptr;
    for (int section = 0; section < header->count(); ++section) {
      int width = qMax(header->sectionSize(section), header->sectionSizeHint(section));
      if (view) width = qMax(width, view->sizeHintForColumn(section));
      if (width > header->sectionSize(section)) header->resizeSection(section, width);
    }
  }
}

// A list beside another pane of a splitter (the places) takes from its
// neighbour what its entries need, up to half of both.
void widenSideBars(QFileDialog& dialog) {
  for (QSplitter* splitter : dialog.findChildren<QSplitter*>()) {
    QList<int> sizes = splitter->sizes();
    for (int i = 0; i + 1 < splitter->count(); ++i) {
      auto* list = qobject_cast<QListView*>(splitter->widget(i));
      if (!list || !list->isVisible() || !list->model()) continue;
      int need = list->sizeHintForColumn(0) + 2 * list->frameWidth();
      if (list->verticalScrollBar()->isVisible()) need += list->verticalScrollBar()->width();
      need = qMin(need, (sizes[i] + sizes[i + 1]) / 2);
      if (need <= sizes[i]) continue;
      sizes[i + 1] -= need - sizes[i];
      sizes[i] = need;
      splitter->setSizes(sizes);
    }
  }
}

// The choice of the type lists the dialog's name filters.
QComboBox* typeChoice(QFileDialog& dialog) {
  const QStringList filters = dialog.nameFilters();
  for (QComboBox* choice : dialog.findChildren<QComboBox*>()) {
    QStringList entries;
    for (int i = 0; i < choice->count(); ++i) entries << choice->itemText(i);
    if (!entries.isEmpty() && entries == filters) return choice;
  }
  return nullptr;
}

}  // namespace

void fitFileDialog(QFileDialog& dialog, QSize minimum) {
  widenColumns(dialog);
  if (QComboBox* types = typeChoice(dialog)) {
    types->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A widget not shown yet tells no layout of its new hint: the layouts
    // around it must ask it again.
    for (QWidget* widget = types->parentWidget(); widget; widget = widget->parentWidget()) {
      if (widget->layout()) widget->layout()->invalidate();
      if (widget == &dialog) break;
    }
  }
  QSize size = dialog.sizeHint().expandedTo(minimum);
  if (const QScreen* screen = dialog.screen())
    size = size.boundedTo(screen->availableGeometry().size());
  dialog.resize(size);

  // One pass for a burst of changes, after the views have taken them in;
  // the first once the dialog is shown.
  auto* pending = new QTimer(&dialog);
  pending->setSingleShot(true);
  pending->setInterval(0);
  QObject::connect(pending, &QTimer::timeout, &dialog, [&dialog] {
    widenColumns(dialog);
    widenSideBars(dialog);
  });
  pending->start();
  const auto* model = dialog.findChild<QFileSystemModel*>();
  if (!model) return;
  const auto soon = [pending] { pending->start(); };
  QObject::connect(model, &QFileSystemModel::directoryLoaded, pending, soon);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, pending, soon);
  QObject::connect(model, &QAbstractItemModel::dataChanged, pending, soon);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, pending, soon);
}
