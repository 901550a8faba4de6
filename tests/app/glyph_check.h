// Whether the texts of a window can be drawn: every character has a glyph
// in the font that draws it.
//
// missingGlyphs(text, font) lays the text out as Qt draws it -- the font
// with the fallback fonts Qt picks for the characters it lacks, shaped --
// and returns the characters (grapheme clusters) that came out as the
// font's "missing" glyph, the box a user sees instead of a letter.
// undrawnTexts(root) applies it to every text a visible widget under root
// shows (labels, buttons, group titles, list, tab and table entries, line
// edits, spin box affixes, tool tips, window titles), each with the widget's
// own font (tool tips with the tool tip font), and lists the misses:
//
//   const QStringList undrawn = nelva::test::undrawnTexts(dialog);
//   QVERIFY2(undrawn.isEmpty(), qPrintable(undrawn.join('\n')));
//
// Which fonts exist is the machine's: scripts/install-deps installs the
// ones every script of the language files needs.
#ifndef NELVA_TESTS_APP_GLYPH_CHECK_H
#define NELVA_TESTS_APP_GLYPH_CHECK_H

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QTabBar>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QWidget>

namespace nelva::test {

namespace glyph_check_detail {

// Whether every glyph Qt lays out for `text` in `font` is a real one.
inline bool drawsWhole(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns())
    for (const quint32 glyph : run.glyphIndexes())
      if (glyph == 0) return false;
  return true;
}

// Line breaks and tabs become blanks: they are layout, not characters.
inline QString drawnPart(const QString& text) {
  QString drawn = text;
  for (QChar& c : drawn)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  return drawn;
}

inline QString plainOf(const QString& text, Qt::TextFormat format) {
  if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
    return text;
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

struct ShownText {
  QString what;
  QString text;
  QFont font;
};

inline void itemTexts(const QAbstractItemView& view, QList<ShownText>& texts) {
  const QAbstractItemModel* model = view.model();
  if (!model) return;
  // The lists and tables of the window are small; a bound keeps a big one
  // from dominating the run.
  constexpr int kMostCells = 2000;
  int cells = 0;
  QList<QModelIndex> parents{QModelIndex()};
  while (!parents.isEmpty() && cells < kMostCells) {
    const QModelIndex parent = parents.takeFirst();
    for (int row = 0; row < model->rowCount(parent) && cells < kMostCells; ++row) {
      for (int column = 0; column < model->columnCount(parent); ++column, ++cells) {
        const QModelIndex index = model->index(row, column, parent);
        texts.append({QStringLiteral("item"), index.data(Qt::DisplayRole).toString(), view.font()});
        texts.append({QStringLiteral("item tip"), index.data(Qt::ToolTipRole).toString(),
                      QToolTip::font()});
      }
      const QModelIndex first = model->index(row, 0, parent);
      if (model->hasChildren(first)) parents.append(first);
    }
  }
  if (const auto* header = qobject_cast<const QHeaderView*>(&view)) {
    for (int section = 0; section < header->count(); ++section)
      texts.append({QStringLiteral("header"),
                    model->headerData(section, header->orientation()).toString(), view.font()});
  }
}

// Every text `widget` itself shows, with the font that draws it.
inline QList<ShownText> textsOf(QWidget& widget) {
  QList<ShownText> texts;
  const QFont font = widget.font();
  if (widget.isWindow())
    texts.append({QStringLiteral("window title"), widget.windowTitle(), font});
  texts.append({QStringLiteral("tool tip"), widget.toolTip(), QToolTip::font()});
  if (auto* label = qobject_cast<QLabel*>(&widget)) {
    texts.append({QStringLiteral("text"), plainOf(label->text(), label->textFormat()), font});
  } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
    texts.append({QStringLiteral("text"), button->text(), font});
  } else if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
    texts.append({QStringLiteral("title"), group->title(), font});
  } else if (auto* list = qobject_cast<QComboBox*>(&widget)) {
    for (int i = 0; i < list->count(); ++i)
      texts.append({QStringLiteral("entry"), list->itemText(i), font});
  } else if (auto* tabs = qobject_cast<QTabBar*>(&widget)) {
    for (int i = 0; i < tabs->count(); ++i) {
      texts.append({QStringLiteral("tab"), tabs->tabText(i), font});
      texts.append({QStringLiteral("tab tip"), tabs->tabToolTip(i), QToolTip::font()});
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
    texts.append({QStringLiteral("text"), edit->text(), font});
    texts.append({QStringLiteral("placeholder"), edit->placeholderText(), font});
  } else if (auto* spin = qobject_cast<QSpinBox*>(&widget)) {
    texts.append({QStringLiteral("affix"), spin->prefix() + spin->suffix(), font});
    texts.append({QStringLiteral("special value"), spin->specialValueText(), font});
  } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(&widget)) {
    texts.append({QStringLiteral("affix"), spin->prefix() + spin->suffix(), font});
    texts.append({QStringLiteral("special value"), spin->specialValueText(), font});
  } else if (auto* view = qobject_cast<QAbstractItemView*>(&widget)) {
    itemTexts(*view, texts);
  }
  for (const QAction* action : widget.actions()) {
    texts.append({QStringLiteral("action"), action->text(), font});
    texts.append({QStringLiteral("action tip"), action->toolTip(), QToolTip::font()});
  }
  return texts;
}

inline QString describe(const QWidget& widget, const ShownText& shown, const QString& missing) {
  const QString name = widget.objectName().isEmpty() ? QString() : " '" + widget.objectName() + "'";
  return QStringLiteral("%1%2 %3 \"%4\": no glyph for \"%5\" in %6")
      .arg(widget.metaObject()->className(), name, shown.what, shown.text, missing,
           shown.font.family());
}

}  // namespace glyph_check_detail

// The grapheme clusters of `text` that `font`, with Qt's fallbacks, draws
// as the missing glyph; empty when the whole text draws.
inline QStringList missingGlyphs(const QString& text, const QFont& font) {
  using namespace glyph_check_detail;
  const QString drawn = drawnPart(text);
  if (drawn.trimmed().isEmpty() || drawsWhole(drawn, font)) return {};
  QStringList missing;
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, drawn);
  for (int start = 0, end = clusters.toNextBoundary(); end > 0;
       start = end, end = clusters.toNextBoundary()) {
    const QString cluster = drawn.mid(start, end - start);
    if (!cluster.trimmed().isEmpty() && !drawsWhole(cluster, font) && !missing.contains(cluster))
      missing << cluster;
  }
  // Shaped together the text lacked a glyph no single cluster lacks.
  if (missing.isEmpty()) missing << drawn;
  return missing;
}

inline QStringList undrawnTexts(QWidget& root) {
  using namespace glyph_check_detail;
  QList<QWidget*> widgets = root.findChildren<QWidget*>();
  widgets.prepend(&root);
  QStringList undrawn;
  for (QWidget* widget : widgets) {
    if (widget != &root && !widget->isVisibleTo(&root)) continue;
    for (const ShownText& shown : textsOf(*widget)) {
      const QStringList missing = missingGlyphs(shown.text, shown.font);
      if (!missing.isEmpty()) undrawn << describe(*widget, shown, missing.join(QLatin1Char(' ')));
    }
  }
  return undrawn;
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_GLYPH_CHECK_H
