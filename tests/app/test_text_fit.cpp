// The "no text cut" check that panel tests run at the dock's width: a text
// wider than its widget is reported, one that fits, wraps or is hidden is
// not, and a push button narrower than its style's minimum but wide enough
// for its text passes.  A choice is measured by its widest entry, shown or
// not, a table's header by each shown section's title, and a table by the
// texts of its cells in sight.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "nelva_test.h"
#include "text_fit.h"

namespace {

const QString kLongText = QStringLiteral("A caption far too long for a narrow column");

struct Case {
  const char* name;
  std::function<QWidget*()> make;
  int width;  // fixed width of the widget under test
  bool cut;
};

QLabel* wrapped() {
  auto* label = new QLabel(kLongText);
  label->setWordWrap(true);
  return label;
}

QToolButton* iconOnly() {
  auto* button = new QToolButton;
  button->setText(kLongText);
  button->setIcon(QIcon(QPixmap(16, 16)));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  return button;
}

QToolButton* textBeside() {
  auto* button = iconOnly();
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  return button;
}

// A choice showing a short entry, its long one not chosen.
QComboBox* choice(bool editable = false) {
  auto* box = new QComboBox;
  box->addItems({QStringLiteral("On"), kLongText});
  box->setEditable(editable);
  return box;
}

// A table whose first column is titled with the long text; `hidden` hides
// that column.
QTableWidget* table(Qt::Orientation titled, int sectionSize, bool hidden = false) {
  auto* table = new QTableWidget(2, 2);
  if (titled == Qt::Horizontal) {
    table->setHorizontalHeaderLabels({kLongText, QStringLiteral("x")});
    table->horizontalHeader()->resizeSection(0, sectionSize);
    table->setColumnHidden(0, hidden);
  } else {
    table->setVerticalHeaderLabels({kLongText, QStringLiteral("x")});
    table->verticalHeader()->setFixedWidth(sectionSize);
    table->setRowHidden(0, hidden);
  }
  return table;
}

// A table whose cell (0, 1) holds the long text, in a column that wide;
// `scrolled` puts the cell's row out of sight.
QTableWidget* filled(int columnWidth, bool scrolled = false) {
  auto* table = new QTableWidget(scrolled ? 200 : 1, 2);
  table->setItem(0, 1, new QTableWidgetItem(kLongText));
  table->setColumnWidth(1, columnWidth);
  if (scrolled) table->scrollToBottom();
  return table;
}

}  // namespace

class TextFitTest : public QObject {
  Q_OBJECT

 private slots:
  void reportsOnlyTextsThatDoNotFit() {
    const QList<Case> cases = {
        {"label too narrow", [] { return new QLabel(kLongText); }, 60, true},
        {"label wide enough", [] { return new QLabel(kLongText); }, 600, false},
        {"word-wrapped label", [] { return wrapped(); }, 60, false},
        {"rich-text label too narrow", [] { return new QLabel("<b>" + kLongText + "</b>"); }, 60, true},
        {"rich-text label wide enough", [] { return new QLabel("<b>" + kLongText + "</b>"); }, 600,
         false},
        {"push button too narrow", [] { return new QPushButton("Apply changes"); }, 30, true},
        {"push button under the style minimum, text fits", [] { return new QPushButton("+"); }, 40,
         false},
        {"mnemonic ampersand takes no room", [] { return new QPushButton("&&"); }, 40, false},
        {"check box too narrow", [] { return new QCheckBox(kLongText); }, 60, true},
        {"check box wide enough", [] { return new QCheckBox("On"); }, 200, false},
        {"radio button too narrow", [] { return new QRadioButton(kLongText); }, 60, true},
        {"icon-only tool button", [] { return iconOnly(); }, 24, false},
        {"tool button with its text too narrow", [] { return textBeside(); }, 60, true},
        {"choice too narrow for an entry not shown", [] { return choice(); }, 90, true},
        {"choice wide enough for every entry", [] { return choice(); }, 600, false},
        {"editable choice", [] { return choice(true); }, 90, false},
        {"column title too narrow", [] { return table(Qt::Horizontal, 60); }, 500, true},
        {"column title wide enough", [] { return table(Qt::Horizontal, 480); }, 600, false},
        {"hidden column", [] { return table(Qt::Horizontal, 60, true); }, 500, false},
        {"row title too narrow", [] { return table(Qt::Vertical, 60); }, 500, true},
        {"row title wide enough", [] { return table(Qt::Vertical, 480); }, 700, false},
        {"hidden row", [] { return table(Qt::Vertical, 60, true); }, 500, false},
        {"cell too narrow", [] { return filled(60); }, 500, true},
        {"cell wide enough", [] { return filled(480); }, 700, false},
        {"narrow cell out of sight", [] { return filled(60, true); }, 500, false},
    };
    for (const Case& c : cases) {
      QWidget root;
      auto* layout = new QHBoxLayout(&root);
      QWidget* widget = c.make();
      widget->setFixedWidth(c.width);
      layout->addWidget(widget);
      layout->addStretch();
      const QStringList cut = nelva::test::cutTexts(root);
      QVERIFY2(cut.isEmpty() != c.cut, qPrintable(QString(c.name) + ": " + cut.join('\n')));
    }
  }

  void hiddenWidgetsAreNotReported() {
    QWidget root;
    auto* layout = new QHBoxLayout(&root);
    auto* label = new QLabel(kLongText);
    label->setFixedWidth(40);
    layout->addWidget(label);
    label->hide();
    QVERIFY(nelva::test::cutTexts(root).isEmpty());
    label->show();
    QCOMPARE(nelva::test::cutTexts(root).size(), 1);
  }

  void theRootItselfIsChecked() {
    QLabel label(kLongText);
    label.setFixedWidth(50);
    const QStringList cut = nelva::test::cutTexts(label);
    QCOMPARE(cut.size(), 1);
    QVERIFY(cut.first().contains(kLongText));
  }
};

NELVA_TEST_MAIN(TextFitTest)
#include "test_text_fit.moc"
