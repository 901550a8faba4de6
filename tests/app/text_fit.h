// Whether a laid-out widget shows each of its texts whole.
//
// cutTexts(root) lists every visible label, push button, tool button, check
// box and radio button under root (root included) whose text needs more
// width than the widget gives it; word-wrapped labels are left out, as they
// break their text instead of cutting it.  A choice (a combo box that is
// not editable) must have room for each of its entries, as the user may
// pick any; a header for each of its shown sections' titles; a list, tree
// or table for the text (and icon) of each cell in sight.  The root is
// shown first if it is not, and pending layouts are run, so the widths are
// those the user sees.
// A panel test sets the panel to the dock's width and expects nothing:
//
//   panel.setFixedWidth(320);
//   const QStringList cut = nelva::test::cutTexts(panel);
//   QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
//
// Push buttons are measured by their text and icon, not by their size hint,
// which the style widens to a minimum that a small button need not reach.
#ifndef NELVA_TESTS_APP_TEXT_FIT_H
#define NELVA_TESTS_APP_TEXT_FIT_H

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QTextDocument>
#include <QtMath>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

namespace nelva::test {

namespace text_fit_detail {

inline int labelTextWidth(const QLabel& label) {
  const bool rich = label.textFormat() == Qt::RichText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  if (rich) {
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    document.setHtml(label.text());
    return qCeil(document.idealWidth());
  }
  const int flags = label.buddy() ? Qt::TextShowMnemonic : 0;
  return label.fontMetrics().size(flags, label.text()).width();
}

inline int labelRoom(const QLabel& label) {
  int room = label.contentsRect().width() - 2 * label.margin();
  if (label.indent() > 0 && (label.alignment() & (Qt::AlignLeft | Qt::AlignRight)))
    room -= label.indent();
  return room;
}

inline int pushButtonNeed(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  const QStyle* style = button.style();
  int need = button.fontMetrics().size(Qt::TextShowMnemonic, button.text()).width();
  if (!button.icon().isNull()) need += button.iconSize().width() + 4;
  need += style->pixelMetric(QStyle::PM_ButtonMargin, &option, &button) +
          2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button);
  if (button.autoDefault() || button.isDefault())
    need += 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, &option, &button);
  return need;
}

inline bool toolButtonShowsText(const QToolButton& button) {
  return button.toolButtonStyle() != Qt::ToolButtonIconOnly ||
         (button.icon().isNull() && !button.text().isEmpty());
}

// The widest entry of a choice, by its ink as the choice measures its
// entries for its size hint, and the room its field gives an entry.
inline int choiceNeed(const QComboBox& box, QString* widest) {
  int need = 0;
  for (int i = 0; i < box.count(); ++i) {
    const QString text = box.itemText(i);
    if (text.isEmpty()) continue;
    int width = box.fontMetrics().boundingRect(text).width();
    if (!box.itemIcon(i).isNull()) width += box.iconSize().width() + 4;
    if (width > need) {
      need = width;
      *widest = text;
    }
  }
  // The style draws an entry one pixel inside each side of its field.
  return need > 0 ? need + 2 : 0;
}

inline int choiceRoom(const QComboBox& box) {
  QStyleOptionComboBox option;
  option.initFrom(&box);
  option.editable = false;
  option.frame = box.hasFrame();
  return box.style()
      ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box)
      .width();
}

// What a header section needs for its title, as the header measures it
// for its own size hints; in bold where the header highlights the sections
// of the current row or column.
inline int sectionNeed(const QHeaderView& header, int logical, const QString& text) {
  QStyleOptionHeader option;
  option.initFrom(&header);
  option.section = logical;
  option.text = text;
  option.orientation = header.orientation();
  option.textAlignment = header.defaultAlignment();
  QFont font = header.font();
  const QVariant own = header.model()->headerData(logical, header.orientation(), Qt::FontRole);
  if (own.canConvert<QFont>()) font = qvariant_cast<QFont>(own);
  if (header.highlightSections()) font.setBold(true);
  option.fontMetrics = QFontMetrics(font);
  return header.style()
      ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header)
      .width();
}

inline QString describe(const QWidget& widget, const QString& text, int need, int room) {
  const QString name = widget.objectName().isEmpty() ? QString() : " '" + widget.objectName() + "'";
  return QStringLiteral("%1%2 \"%3\" needs %4 px, has %5")
      .arg(widget.metaObject()->className(), name, text)
      .arg(need)
      .arg(room);
}

// The cells in sight whose text (with its icon) needs more width than
// their column gives them, as the view's delegate measures a cell for its
// own size hints.  The rows of a tree are walked as far as they are
// expanded; a view shows at most a few hundred rows at once, and a bound
// keeps a long list from dominating the run.
inline QStringList cutCells(const QAbstractItemView& view) {
  QStringList cut;
  const QAbstractItemModel* model = view.model();
  if (!model) return cut;
  const auto* tree = qobject_cast<const QTreeView*>(&view);
  const QRect sight = view.viewport()->rect();
  constexpr int kMostRows = 5000;
  int rows = 0;
  QList<QModelIndex> parents{view.rootIndex()};
  while (!parents.isEmpty() && rows < kMostRows) {
    const QModelIndex parent = parents.takeFirst();
    for (int row = 0; row < model->rowCount(parent) && rows < kMostRows; ++row, ++rows) {
      for (int column = 0; column < model->columnCount(parent); ++column) {
        const QModelIndex index = model->index(row, column, parent);
        const QRect rect = view.visualRect(index);
        if (!rect.isValid() || !rect.intersects(sight)) continue;
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        const int need = view.sizeHintForIndex(index).width();
        if (need > rect.width()) cut << describe(view, text, need, rect.width());
      }
      const QModelIndex first = model->index(row, 0, parent);
      if (tree && tree->isExpanded(first) && model->hasChildren(first)) parents << first;
    }
  }
  return cut;
}

// One processEvents() leaves the layout requests that its own layouts post
// (a layout that resizes a widget with a layout of its own) for a later
// pass, so the layouts are run here, each parent's before its children's.
inline void runPendingLayouts(QWidget& root) {
  QApplication::processEvents();
  QList<QWidget*> widgets = root.findChildren<QWidget*>();
  widgets.prepend(&root);
  for (QWidget* widget : widgets)
    if (QLayout* layout = widget->layout()) layout->activate();
}

}  // namespace text_fit_detail

inline QStringList cutTexts(QWidget& root) {
  using namespace text_fit_detail;
  if (!root.isVisible()) root.show();
  runPendingLayouts(root);

  QList<QWidget*> widgets = root.findChildren<QWidget*>();
  widgets.prepend(&root);
  QStringList cut;
  for (QWidget* widget : widgets) {
    if (widget != &root && !widget->isVisibleTo(&root)) continue;
    int need = 0;
    int room = widget->width();
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->wordWrap() || label->text().isEmpty()) continue;
      text = label->text();
      need = labelTextWidth(*label);
      room = labelRoom(*label);
    } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
      if (push->text().isEmpty()) continue;
      text = push->text();
      need = pushButtonNeed(*push);
    } else if (auto* tool = qobject_cast<QToolButton*>(widget)) {
      if (tool->text().isEmpty() || !toolButtonShowsText(*tool)) continue;
      text = tool->text();
      need = tool->sizeHint().width();
    } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
      auto* button = static_cast<QAbstractButton*>(widget);
      if (button->text().isEmpty()) continue;
      text = button->text();
      need = button->sizeHint().width();
    } else if (auto* choice = qobject_cast<QComboBox*>(widget)) {
      if (choice->isEditable()) continue;
      need = choiceNeed(*choice, &text);
      room = choiceRoom(*choice);
    } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
      if (!header->model()) continue;
      const bool across = header->orientation() == Qt::Horizontal;
      for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical)) continue;
        const QString title =
            header->model()->headerData(logical, header->orientation()).toString();
        if (title.isEmpty()) continue;
        const int sectionNeeds = sectionNeed(*header, logical, title);
        const int sectionHas = across ? header->sectionSize(logical) : header->width();
        if (sectionNeeds > sectionHas) cut << describe(*header, title, sectionNeeds, sectionHas);
      }
      continue;
    } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
      cut << cutCells(*view);
      continue;
    } else {
      continue;
    }
    if (need > room) cut << describe(*widget, text, need, room);
  }
  return cut;
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_TEXT_FIT_H
