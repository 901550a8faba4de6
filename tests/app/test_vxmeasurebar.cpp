// The measurement tool bar: its layout, every tool's value, the drop-down
// tools and their lists, the calibration and unit lists, the layer switch,
// the two enabling groups and the style that paints the lists.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionMenuItem>
#include <QToolButton>
#include <QtTest>

#include "measure/vxmeasurebar.h"
#include "nelva_test.h"
#include "shell/maploader.h"

// Lets value<eActType>() take the enum out of a QVariant. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(eActType)

namespace {

// Gives the first argument of each recorded emission, oldest first. The values come back as int,
// so a test can compare the whole history with a plain list of numbers.
QList<int> clickedTypes(const QSignalSpy& spy) {
  QList<int> list;
  for (const QList<QVariant>& call : spy) list << call.at(0).value<eActType>();
  return list;
}

// Equal up to the rounding of a translucent fill.
bool nearColour(const QColor& a, const QColor& b) {
  // Each channel may differ by 1: for an expected 150, the values 149 to 151 pass and 152 fails.
  return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 &&
         qAbs(a.blue() - b.blue()) <= 1 && qAbs(a.alpha() - b.alpha()) <= 1;
}

// QIcon has no comparison of its own, so icons are compared by the pixels they render at 22 x 22,
// the icon size of the bar.
QImage iconImage(const QIcon& icon) { return icon.pixmap(QSize(22, 22)).toImage(); }

bool showsIcon(const QIcon& icon, const char* name) {
  return iconImage(icon) ==
         iconImage(QIcon(QStringLiteral(":/images/measure/") + QLatin1String(name)));
}

QStringList entries(const QComboBox& list) {
  QStringList texts;
  for (int i = 0; i < list.count(); ++i) texts << list.itemText(i);
  return texts;
}

// All entries carry the same value and unit, so the tests tell them apart by name alone.
QList<Calibration> calibrationsNamed(const QStringList& names) {
  QList<Calibration> list;
  for (const QString& name : names) list << Calibration{name, 1e6, eUnitMicrometre};
  return list;
}

// What the tool bar shows, left to right: the lists by name, separators as
// "|", tools by value, the other actions by text.
QStringList layout(const VxMeasureBar& bar) {
  QStringList items;
  for (QAction* action : bar.actions()) {
    // The order of the checks matters. A plain action has a widget too, its tool button, so only
    // the cast to QComboBox singles out the lists. Tools are recognised before the text is used,
    // because their text is empty.
    if (action->isSeparator())
      items << QStringLiteral("|");
    else if (QWidget* widget = bar.widgetForAction(action); qobject_cast<QComboBox*>(widget))
      items << widget->objectName();
    else if (auto* tool = qobject_cast<VxAction*>(action))
      items << QString::number(tool->type());
    else
      items << action->text();
  }
  return items;
}

}  // namespace

class TestVxMeasureBar : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // QSignalSpy can record an argument of a custom type only once that type is registered at run
    // time, so this comes before the first spy on clicked.
    qRegisterMetaType<eActType>();
    // Loaded once, before any data function or test runs. Expected labels are then looked up by
    // key, so the tests need not repeat the wording of the text table.
    texts_.init("en", nelva::test::programFolder());
  }

  // Runs before every test and every data row, so no selection, calibration or enabled state
  // carries over. Data functions run before it and therefore must not touch bar_.
  void init() {
    window_ = new QWidget;
    bar_ = new VxMeasureBar(window_);
    bar_->resize(1200, 40);
    window_->resize(1200, 40);
    window_->show();
    // Some tests send mouse clicks to the buttons, which need a window that is really on screen
    // and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(window_));
  }
  // The window was given to the bar as its parent, so deleting it removes the bar as well. A
  // separate delete of bar_ would free it twice.
  void cleanup() { delete window_; }

  void theBarShowsItsItemsInOrderAndStartsDisabled() {
    QVERIFY(!bar_->isEnabled());
    QCOMPARE(bar_->iconSize(), QSize(22, 22));
    QCOMPARE(bar_->allowedAreas(), Qt::TopToolBarArea);
    QVERIFY(!bar_->isFloatable());
    QCOMPARE(bar_->styleSheet(), QStringLiteral(";"));
    // Tools appear by their initial value. The numbers absent here, 3, 6, 7, 9, 11, 17, 18 and 20,
    // are variants inside the drop-down lists. The order is not numeric: the arrow, 4, stands
    // before the angle, 2.
    QCOMPARE(layout(*bar_), (QStringList{"unit",
                                         "magnify",
                                         "|",
                                         "0",
                                         "|",
                                         "1",
                                         "4",
                                         "2",
                                         "5",
                                         "8",
                                         "10",
                                         "12",
                                         "13",
                                         "14",
                                         "15",
                                         "16",
                                         "19",
                                         "21",
                                         "22",
                                         "23",
                                         texts_.value("ids_scalebar"),
                                         "|",
                                         texts_.value("ids_calibrate"),
                                         "|",
                                         "Layer Mode",
                                         texts_.value("ids_exportcsv"),
                                         "|"}));
    // Delete all belongs to the bar, disabled, but no button shows it.
    QCOMPARE(bar_->deleteAllAction()->parent(), bar_);
    QVERIFY(!bar_->actions().contains(bar_->deleteAllAction()));
    QCOMPARE(bar_->deleteAllAction()->text(), texts_.value("IDD_LAYER_DELETE.tl"));
    QVERIFY(showsIcon(bar_->deleteAllAction()->icon(), "delete.svg"));
    QVERIFY(!bar_->deleteAllAction()->isEnabled());
    QVERIFY(!bar_->exportAction()->isEnabled());
    // An action's own flag does not follow the disabled bar, so these three read as enabled
    // although the bar cannot be used yet. Delete all and export start switched off themselves.
    QVERIFY(bar_->layerAction()->isEnabled());
    QVERIFY(bar_->scaleBarAction()->isEnabled());
    QVERIFY(bar_->calibrationAction()->isEnabled());
    // These five stay outside the tool group, so triggering one cannot take the check mark from
    // the current tool.
    for (QAction* plain : {bar_->scaleBarAction(), bar_->deleteAllAction(), bar_->layerAction(),
                           bar_->calibrationAction(), bar_->exportAction()}) {
      QVERIFY(!plain->isCheckable());
      QVERIFY(!bar_->tools().contains(plain));
    }
    QVERIFY(showsIcon(bar_->scaleBarAction()->icon(), "scalebar.svg"));
    QVERIFY(showsIcon(bar_->calibrationAction()->icon(), "calibration.svg"));
    QVERIFY(showsIcon(bar_->exportAction()->icon(), "export.svg"));
    // A new manager selects.
    QCOMPARE(bar_->checkedTool(), int(eActSelect));
  }

  void everyToolHasItsIconAndTipAndNoText_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("tip");
    // One row for each tool button. The variants in the drop-down lists have icons of their own
    // and are checked in theDropDownToolsListTheirVariants.
    const struct {
      eActType type;
      const char* icon;
      const char* tip;
    } tools[] = {
        {eActSelect, "select.svg", "ids_toolbarselect"},
        {eActPoint, "point.svg", "ids_point"},
        {eActArrow, "arrow.svg", "ids_arrow"},
        {eActAngle, "angle.svg", "ids_angle"},
        {eActLine, "arbline.svg", "ids_line"},
        {eActParallel, "parallel.svg", "ids_parallel"},
        {eActVertical, "vtline.svg", "ids_vertical"},
        {eActArc, "arc.svg", "ids_arc"},
        {eActCurve, "curve.svg", "ids_curve"},
        {eActRect, "rectangle.svg", "ids_rect"},
        {eActEllipse, "ellipse.svg", "ids_ellipse"},
        {eActCircle, "circle.svg", "ids_circle"},
        {eActTwoCircles, "twoCircles.svg", "ids_twocircles"},
        {eActAnnulus, "annulus.svg", "ids_annulus"},
        {eActPolygon, "polygon.svg", "ids_polygon"},
        {eActText, "text.svg", "ids_text"},
    };
    // Rows are named by the text key, so a failure points to the entry in the text table.
    for (const auto& t : tools)
      QTest::newRow(t.tip) << int(t.type) << QString(t.icon) << texts_.value(t.tip);
  }
  void everyToolHasItsIconAndTipAndNoText() {
    QFETCH(int, type);
    QFETCH(QString, icon);
    QFETCH(QString, tip);
    VxAction* tool = bar_->toolAction(eActType(type));
    QVERIFY(tool);
    QCOMPARE(int(tool->type()), type);
    QVERIFY(showsIcon(tool->icon(), qPrintable(icon)));
    // Without this check an empty expected text would match an empty tip and the row would prove
    // nothing.
    QVERIFY(!tip.isEmpty());
    QCOMPARE(tool->toolTip(), tip);
    QVERIFY(tool->text().isEmpty());
    QVERIFY(tool->isCheckable());
  }

  void theListsHoldTheUnitsAndNoCalibration() {
    QCOMPARE(bar_->unitCombo()->toolTip(), texts_.value("ids_unit"));
    QCOMPARE(bar_->magnifyCombo()->toolTip(), texts_.value("ids_beilv"));
    // Equal minimum and maximum fix the width at 90, so long calibration names cannot stretch the
    // bar.
    QCOMPARE(bar_->magnifyCombo()->minimumWidth(), 90);
    QCOMPARE(bar_->magnifyCombo()->maximumWidth(), 90);
    QCOMPARE(entries(*bar_->magnifyCombo()), QStringList{"NA"});
    // Seven entries, so the valid unit indexes are 0 to 6. The pixel entry has no abbreviation,
    // and the micrometre one takes its abbreviation from the text table.
    QCOMPARE(entries(*bar_->unitCombo()),
             (QStringList{texts_.value("ids_pixel"), texts_.value("ids_nm") + "(nm)",
                          texts_.value("ids_um") + "(" + texts_.value("ids_abbrum") + ")",
                          texts_.value("ids_mm") + "(mm)", texts_.value("ids_cm") + "(cm)",
                          texts_.value("ids_m") + "(m)", texts_.value("ids_in") + "(in)"}));
    // Pins the micro sign U+00B5, bytes C2 B5. The Greek letter mu looks the same but is another
    // character and would not compare equal.
    QVERIFY(texts_.value("ids_abbrum") == QString::fromUtf8("\xC2\xB5m"));
  }

  // Each tool, or each variant picked from its list, reports its value, and
  // the group then shows that tool alone checked.
  void everyToolEmitsItsValue() {
    bar_->setEnabled(true);
    QSignalSpy clicked(bar_, &VxMeasureBar::clicked);
    QList<int> expected;
    for (int value = 0; value <= 23; ++value) {
      // The lookup finds the tool that holds a value even when the value is only a variant: 6
      // gives the line tool, whose list holds 5, 6 and 7.
      VxAction* tool = bar_->toolAction(eActType(value));
      QVERIFY2(tool, qPrintable(QString::number(value)));
      const QList<VxAction*> variants = tool->variants();
      if (variants.isEmpty()) {
        tool->trigger();
      } else {
        // The variant itself is triggered, since the tool would report whichever type it has at
        // the moment. For 6 the search picks the second entry of the line list.
        auto pick = std::find_if(variants.begin(), variants.end(),
                                 [value](VxAction* v) { return v->type() == value; });
        QVERIFY(pick != variants.end());
        (*pick)->trigger();
      }
      expected << value;
      // Comparing the whole history makes a doubled or stray emission fail at the value that
      // caused it.
      QCOMPARE(clickedTypes(clicked), expected);
      QCOMPARE(bar_->checkedTool(), value);
      QVERIFY(tool->isChecked());
      // Variants keep check marks of their own, but tools() does not contain them. After value 3
      // the angle tool and its second variant are both checked, and the count is still 1.
      int checked = 0;
      for (QAction* t : bar_->tools()) checked += t->isChecked();
      QCOMPARE(checked, 1);
    }
    // Triggering the checked tool again keeps it checked and reports it.
    bar_->toolAction(eActText)->trigger();
    QVERIFY(bar_->toolAction(eActText)->isChecked());
    QCOMPARE(clickedTypes(clicked).last(), int(eActText));
    // 23 is the last value; one past it yields null rather than some default tool.
    QVERIFY(bar_->toolAction(eActType(24)) == nullptr);
  }

  // The tool column holds the initial type, which is also the first entry of the types column.
  // Icons stand in the same order as the types.
  void theDropDownToolsListTheirVariants_data() {
    QTest::addColumn<int>("tool");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QStringList>("icons");
    QTest::newRow("angle") << 2 << QList<int>{2, 3} << QStringList{"angle1.svg", "angle2.svg"};
    QTest::newRow("line") << 5 << QList<int>{5, 6, 7}
                          << QStringList{"arbline.svg", "hline.svg", "vline.svg"};
    QTest::newRow("parallel") << 8 << QList<int>{8, 9}
                              << QStringList{"parallel.svg", "twoParallel.svg"};
    // The first perpendicular is drawn by vtline2, the second by vtline1.
    QTest::newRow("perpendicular")
        << 10 << QList<int>{10, 11} << QStringList{"vtline2.svg", "vtline1.svg"};
    QTest::newRow("circle") << 16 << QList<int>{16, 17, 18}
                            << QStringList{"circle1.svg", "circle2.svg", "circle3.svg"};
    QTest::newRow("two circles") << 19 << QList<int>{19, 20}
                                 << QStringList{"twoCircles1.svg", "twoCircles2.svg"};
  }
  void theDropDownToolsListTheirVariants() {
    QFETCH(int, tool);
    QFETCH(QList<int>, types);
    QFETCH(QStringList, icons);
    VxAction* action = bar_->toolAction(eActType(tool));
    QCOMPARE(int(action->type()), tool);
    QMenu* menu = action->menu();
    QVERIFY(menu);
    QVERIFY(qobject_cast<IconProxyStyle*>(menu->style()));
    auto* button = qobject_cast<QToolButton*>(bar_->widgetForAction(action));
    QVERIFY(button);
    // This mode splits the button in two: the main part triggers the tool, the arrow opens the
    // list. aChosenVariantStaysTheToolsType relies on the split when it clicks near the left edge.
    QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
    const QList<VxAction*> variants = action->variants();
    QCOMPARE(variants.size(), types.size());
    QCOMPARE(menu->actions().size(), types.size());
    for (int i = 0; i < variants.size(); ++i) {
      // The list shows the very action objects that variants() returns, in the same order, so
      // triggering one from code equals picking it in the list.
      QCOMPARE(menu->actions().at(i), variants.at(i));
      QCOMPARE(int(variants.at(i)->type()), types.at(i));
      QVERIFY(showsIcon(variants.at(i)->icon(), qPrintable(icons.at(i))));
      QVERIFY(variants.at(i)->isCheckable());
      QCOMPARE(variants.at(i)->isChecked(), i == 0);  // the initial type
    }
    // Plain tools have no list.
    QVERIFY(!bar_->toolAction(eActPoint)->menu());
    QVERIFY(bar_->toolAction(eActPoint)->variants().isEmpty());
  }

  // Picked from the open list with the mouse, then clicked on the button:
  // the horizontal line both times, and the button keeps the line icon.
  void aChosenVariantStaysTheToolsType() {
    // A disabled widget ignores mouse clicks, and the bar starts disabled.
    bar_->setEnabled(true);
    VxAction* line = bar_->toolAction(eActLine);
    auto* button = qobject_cast<QToolButton*>(bar_->widgetForAction(line));
    QSignalSpy clicked(bar_, &VxMeasureBar::clicked);

    QMenu* menu = line->menu();
    // popup() returns at once, where exec() would block until a choice is made and the click below
    // could not be sent.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    VxAction* horizontal = line->variants().at(1);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                      menu->actionGeometry(horizontal).center());
    // The list may still be closing when the click returns, so its state is polled instead of read
    // once.
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(clickedTypes(clicked), QList<int>{eActHLine});
    // Picking a variant changes the type of the tool itself, from eActLine to eActHLine.
    // toolAction(eActLine) was called before that, and the same action object is used throughout.
    QCOMPARE(line->type(), eActHLine);
    QVERIFY(line->isChecked());
    QVERIFY(horizontal->isChecked());
    QVERIFY(!line->variants().at(0)->isChecked());

    // Another tool is chosen in between to show that the variant survives the loss of the check
    // mark.
    bar_->toolAction(eActRect)->trigger();
    QVERIFY(!line->isChecked());
    // The main part of the button: the left half, away from the arrow.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(4, button->height() / 2));
    // The last entry comes from the button alone, without the list: it reports the stored
    // horizontal line, not the initial line type.
    QCOMPARE(clickedTypes(clicked), (QList<int>{eActHLine, eActRect, eActHLine}));
    QVERIFY(line->isChecked());
    QVERIFY(showsIcon(line->icon(), "arbline.svg"));
    QVERIFY(showsIcon(button->icon(), "arbline.svg"));
  }

  // The list has seven units, so -5 becomes 0 and 100 becomes 6, while values already within 0 to
  // 6 stay as they are.
  void theUnitIndexIsClamped_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");
    QTest::newRow("below") << -5 << 0;
    QTest::newRow("inside") << 3 << 3;
    QTest::newRow("last") << 6 << 6;
    QTest::newRow("above") << 100 << 6;
  }
  void theUnitIndexIsClamped() {
    QFETCH(int, index);
    QFETCH(int, expected);
    // Starting at 2 matters for the signal check: the rows end at 0, 3 or 6, so each of them is a
    // real change and has to emit curUnitChanged.
    bar_->setUnitIndex(2);
    QSignalSpy changed(bar_, &VxMeasureBar::curUnitChanged);
    bar_->setUnitIndex(index);
    QCOMPARE(bar_->getUnitIndex(), expected);
    QCOMPARE(bar_->unitCombo()->currentIndex(), expected);
    QCOMPARE(changed.isEmpty(), expected == 2);
    if (!changed.isEmpty()) QCOMPARE(changed.last().at(0).toInt(), expected);
  }

  void theMagnificationIndexIsClamped() {
    QSignalSpy changed(bar_, &VxMeasureBar::curMagnifyChanged);
    // With "NA" as the only entry, the lower and the upper bound are both 0. No index changes
    // anything, so no signal is expected either.
    for (int index : {-3, 0, 1, 5}) {
      bar_->setMagnifyIndex(index);
      QCOMPARE(bar_->getMagnifyIndex(), 0);  // only "NA"
    }
    QVERIFY(changed.isEmpty());
    bar_->addCalibrations(calibrationsNamed({"4X", "10X"}));
    // Two calibrations after "NA" make 2 the last index, so 9 becomes 2 and, further down, -1
    // becomes 0.
    bar_->setMagnifyIndex(9);
    QCOMPARE(bar_->getMagnifyIndex(), 2);
    QCOMPARE(changed.last().at(0).toInt(), 2);
    bar_->setMagnifyIndex(-1);
    QCOMPARE(bar_->getMagnifyIndex(), 0);
  }

  // A refill keeps the calibration that was chosen, not its index: after an
  // earlier entry was deleted the same index names another calibration.
  void aRefillKeepsTheChosenCalibration_data() {
    // Indexes count "NA" as 0. In the first row 3 means "40X"; once "4X" is gone the same
    // calibration sits at 2, whereas index 3 no longer exists.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("expected");
    QTest::newRow("an earlier entry deleted")
        << QStringList{"4X", "10X", "40X"} << 3 << QStringList{"10X", "40X"} << 2;
    QTest::newRow("moved down") << QStringList{"4X", "10X"} << 1 << QStringList{"10X", "4X"} << 2;
    // The chosen name is gone, but the list has the same length and only that place differs, so
    // the choice stays at 2. In the next row the list got shorter and the choice falls back to
    // "NA".
    QTest::newRow("renamed in place")
        << QStringList{"4X", "10X", "40X"} << 2 << QStringList{"4X", "10X oil", "40X"} << 2;
    QTest::newRow("the chosen one deleted")
        << QStringList{"4X", "10X", "40X"} << 2 << QStringList{"4X", "40X"} << 0;
    QTest::newRow("one left, the chosen one")
        << QStringList{"4X", "10X", "40X"} << 2 << QStringList{"10X"} << 1;
    QTest::newRow("one left, another")
        << QStringList{"4X", "10X", "40X"} << 3 << QStringList{"10X"} << 0;
    QTest::newRow("emptied") << QStringList{"4X", "10X"} << 1 << QStringList{} << 0;
    QTest::newRow("one appended") << QStringList{"4X"} << 1 << QStringList{"4X", "10X"} << 1;
    QTest::newRow("none chosen") << QStringList{"4X"} << 0 << QStringList{"10X", "4X"} << 0;
    // The name alone cannot decide between twins: taking the first match would move the choice
    // from 2 to 1.
    QTest::newRow("twins keep their place")
        << QStringList{"4X", "4X"} << 2 << QStringList{"4X", "4X"} << 2;
    // A calibration may bear the name of the fixed first entry. The choice has to follow it from 1
    // to 2 and must not land on the built-in "NA" at 0.
    QTest::newRow("named NA") << QStringList{"NA", "4X"} << 1 << QStringList{"4X", "NA"} << 2;
  }
  void aRefillKeepsTheChosenCalibration() {
    QFETCH(QStringList, before);
    QFETCH(int, selected);
    QFETCH(QStringList, after);
    QFETCH(int, expected);
    bar_->addCalibrations(calibrationsNamed(before));
    bar_->setMagnifyIndex(selected);
    QCOMPARE(bar_->getMagnifyIndex(), selected);
    // Created after the selection was made, so it records only what the refill emits. The row "one
    // appended" keeps index 1 before and after and still has to emit.
    QSignalSpy changed(bar_, &VxMeasureBar::curMagnifyChanged);
    bar_->addCalibrations(calibrationsNamed(after));
    QCOMPARE(entries(*bar_->magnifyCombo()), QStringList{"NA"} + after);
    QCOMPARE(bar_->getMagnifyIndex(), expected);
    // The main window hears where the refill ended.
    QVERIFY(!changed.isEmpty());
    // The last emission counts, because a refill may pass through other indexes while the list is
    // emptied and filled again.
    QCOMPARE(changed.last().at(0).toInt(), expected);
  }

  void anAddedCalibrationLeavesTheSelection() {
    bar_->addCalibrations(calibrationsNamed({"4X"}));
    bar_->setMagnifyIndex(1);
    // The single addition appends at the end, so earlier indexes keep their meaning and the choice
    // needs no new search.
    bar_->addCalibration(QStringLiteral("10X"));
    QCOMPARE(entries(*bar_->magnifyCombo()), (QStringList{"NA", "4X", "10X"}));
    QCOMPARE(bar_->getMagnifyIndex(), 1);
  }

  void theLayerActionSwitchesAndReports() {
    // Two switches with similar names: setEnabled() opens the bar widget, which the mouse click
    // below needs, and setEnable() turns on the list actions, the layer action among them.
    bar_->setEnabled(true);
    bar_->setEnable(true);
    QVERIFY(bar_->withLayer());
    QCOMPARE(bar_->layerAction()->toolTip(), QStringLiteral("Layer Mode"));
    QVERIFY(showsIcon(bar_->layerAction()->icon(), "layernorm.svg"));
    QSignalSpy layer(bar_, &VxMeasureBar::saveWithLayer);

    bar_->layerAction()->trigger();
    QCOMPARE(layer.count(), 1);
    // The signal carries the state after the switch: false means that burn mode has just begun.
    // Icon and tip show that same new state.
    QCOMPARE(layer.at(0).at(0).toBool(), false);
    QVERIFY(!bar_->withLayer());
    QCOMPARE(bar_->layerAction()->toolTip(), QStringLiteral("Burn Mode"));
    QVERIFY(showsIcon(bar_->layerAction()->icon(), "layerburn.svg"));

    // The second switch goes through the button, so the action is shown to be wired to the bar and
    // not just callable from code.
    QTest::mouseClick(bar_->widgetForAction(bar_->layerAction()), Qt::LeftButton);
    QCOMPARE(layer.count(), 2);
    QCOMPARE(layer.at(1).at(0).toBool(), true);
    QCOMPARE(bar_->layerAction()->toolTip(), QStringLiteral("Layer Mode"));
    QVERIFY(showsIcon(bar_->layerAction()->icon(), "layernorm.svg"));
    QCOMPARE(bar_->layerAction()->text(), QStringLiteral("Layer Mode"));
  }

  void theSettersEmitNothing() {
    QSignalSpy layer(bar_, &VxMeasureBar::saveWithLayer);
    QSignalSpy clicked(bar_, &VxMeasureBar::clicked);
    // The setter brings flag, tip and icon into line without reporting, so a caller can restore a
    // state without setting off the reaction to a user's switch.
    bar_->setWithLayer(false);
    QVERIFY(!bar_->withLayer());
    QCOMPARE(bar_->layerAction()->toolTip(), QStringLiteral("Burn Mode"));
    QVERIFY(showsIcon(bar_->layerAction()->icon(), "layerburn.svg"));
    // The next switch starts from the stored flag.
    bar_->layerAction()->trigger();
    // The spy has been listening since before the setter, so a count of 1 after the trigger also
    // proves that the setter itself emitted nothing.
    QCOMPARE(layer.count(), 1);
    QCOMPARE(layer.at(0).at(0).toBool(), true);

    // Leaves a drop-down tool checked with its third variant as the type, so setSelectMode() has
    // something to undo. The trigger emits clicked, hence the clear() that follows.
    bar_->toolAction(eAct3PtCircle)->variants().at(2)->trigger();
    clicked.clear();
    bar_->setSelectMode();
    QCOMPARE(bar_->checkedTool(), int(eActSelect));
    QVERIFY(bar_->toolAction(eActSelect)->isChecked());
    // The circle tool is found by eActCircle although its current type is now another variant: a
    // lookup by any of its values leads to the same tool.
    QVERIFY(!bar_->toolAction(eActCircle)->isChecked());
    QVERIFY(clicked.isEmpty());
  }

  void thePlainActionsReachTheirSignals() {
    // Delete all and export start disabled, and trigger() on a disabled action emits nothing.
    bar_->setEnable(true);
    QSignalSpy scaleBar(bar_, &VxMeasureBar::scaleBarClicked);
    QSignalSpy calibration(bar_, &VxMeasureBar::calibrationClicked);
    QSignalSpy deleteAll(bar_, &VxMeasureBar::deleteAllClicked);
    QSignalSpy exported(bar_, &VxMeasureBar::exportClicked);
    QSignalSpy clicked(bar_, &VxMeasureBar::clicked);
    bar_->scaleBarAction()->trigger();
    bar_->calibrationAction()->trigger();
    // Triggered twice in a row to show that the action is a plain button: each trigger reports,
    // with no on and off state between them.
    bar_->calibrationAction()->trigger();
    bar_->deleteAllAction()->trigger();
    bar_->exportAction()->trigger();
    QCOMPARE(scaleBar.count(), 1);
    QCOMPARE(calibration.count(), 2);
    QCOMPARE(deleteAll.count(), 1);
    QCOMPARE(exported.count(), 1);
    // The plain actions have signals of their own. None of them goes through clicked, and the
    // chosen tool stays chosen.
    QVERIFY(clicked.isEmpty());
    QCOMPARE(bar_->checkedTool(), int(eActSelect));
  }

  // The tools follow a calibration, the list actions the list: neither
  // switch touches the other's items.
  void theTwoEnablingGroupsAreIndependent() {
    // A failing QCOMPARE inside a lambda returns from the lambda only. The failure is still
    // recorded, but the test goes on with its next step.
    auto toolsOn = [this](bool on) {
      for (QAction* tool : bar_->tools()) QCOMPARE(tool->isEnabled(), on);
      QCOMPARE(bar_->scaleBarAction()->isEnabled(), on);
      QCOMPARE(bar_->calibrationAction()->isEnabled(), on);
      // The bar itself is still disabled in this test, so isEnabled() on a list would be false in
      // any case. isEnabledTo(bar_) leaves the bar's own state out and shows the flag of the list.
      QCOMPARE(bar_->magnifyCombo()->isEnabledTo(bar_), on);
      QCOMPARE(bar_->unitCombo()->isEnabledTo(bar_), on);
      QCOMPARE(bar_->toolsEnabled(), on);
    };
    // The layer action belongs to this group, although it starts enabled while export and delete
    // all start disabled.
    auto listOn = [this](bool on) {
      QCOMPARE(bar_->exportAction()->isEnabled(), on);
      QCOMPARE(bar_->deleteAllAction()->isEnabled(), on);
      QCOMPARE(bar_->layerAction()->isEnabled(), on);
      QCOMPARE(bar_->listButtonsEnabled(), on);
    };
    // The steps run through all four combinations: tools off with list on, both off, tools on with
    // list off, both on. Both groups are checked after each change, so a switch that touched the
    // other's items would show.
    bar_->setEnable(true);
    bar_->enableBtn(false);
    toolsOn(false);
    listOn(true);
    bar_->setEnable(false);
    toolsOn(false);
    listOn(false);
    bar_->enableBtn(true);
    toolsOn(true);
    listOn(false);
    bar_->setEnable(true);
    toolsOn(true);
    listOn(true);
  }

  void theListStyleWidensItemsAndSizesIcons() {
    IconProxyStyle style;
    QStyleOptionMenuItem item;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.icon = QIcon(QStringLiteral(":/images/measure/hline.svg"));
    // The height is taken from the base style at run time, because it depends on the platform's
    // style and font.
    const QSize base =
        style.baseStyle()->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(30, 23), nullptr);
    const QSize size = style.sizeFromContents(QStyle::CT_MenuItem, &item, QSize(30, 23), nullptr);
    QCOMPARE(size.height(), base.height());
    // The width is derived from the height and cut to an integer: a height of 24 gives 36, and 23
    // gives 34, not 34.5. The requested width of 30 plays no part.
    QCOMPARE(size.width(), int(base.height() * 1.5));
    // Contents other than menu items pass through to the base style unchanged, so the style does
    // not distort other controls.
    QStyleOptionButton button;
    QCOMPARE(style.sizeFromContents(QStyle::CT_PushButton, &button, QSize(40, 20), nullptr),
             style.baseStyle()->sizeFromContents(QStyle::CT_PushButton, &button, QSize(40, 20),
                                                 nullptr));
    // Only the small icon size is overridden. The tool bar metric keeps the base value, as the
    // second comparison shows.
    QCOMPARE(style.pixelMetric(QStyle::PM_SmallIconSize), 24);
    QCOMPARE(style.pixelMetric(QStyle::PM_ToolBarIconSize),
             style.baseStyle()->pixelMetric(QStyle::PM_ToolBarIconSize));
  }

  // A list item: the state's fill over the whole item, the icon at 24
  // pixels centred across (x = left + (width - (height - 2)) / 2, y = top +
  // 1), never the text.
  void theListStylePaintsFillAndIconOnly_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QColor>("fill");
    // This row is both selected and checked, so it also settles the precedence: the pointer's fill
    // wins over the grey of a checked item.
    QTest::newRow("under the pointer") << true << true << QColor(0, 150, 250, 170);
    QTest::newRow("checked") << false << true << QColor(170, 170, 170, 170);
    QTest::newRow("plain") << false << false << QColor(0, 0, 0, 0);
  }
  void theListStylePaintsFillAndIconOnly() {
    QFETCH(bool, selected);
    QFETCH(bool, checked);
    QFETCH(QColor, fill);
    IconProxyStyle style;
    // The pixmap has exactly the size at which the style draws it, so no scaling blurs its edges
    // and each pixel can be compared.
    QPixmap green(24, 24);
    green.fill(Qt::green);
    QStyleOptionMenuItem item;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    // The item covers 10..49 x 5..30. Its height of 26 leaves 24 for the icon once a pixel is
    // taken off at the top and bottom.
    item.rect = QRect(10, 5, 40, 26);
    item.icon = QIcon(green);
    // A long text, so that a style that drew it would leave marks outside the icon's square.
    item.text = QStringLiteral("WWWWWWWW");
    item.checked = checked;
    item.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    QImage image(60, 40, QImage::Format_ARGB32);
    // On a transparent ground a translucent fill reads back as its own colour and alpha; on an
    // opaque one it would be mixed with the background.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // An unusual pen colour, so the check after the drawing can tell whether the painter's state
    // was restored.
    painter.setPen(Qt::red);
    style.drawControl(QStyle::CE_MenuItem, &item, &painter);
    // The painter comes back as it was given.
    QCOMPARE(painter.pen().color(), QColor(Qt::red));
    painter.end();
    // x = 10 + (40 - 24) / 2 = 18, y = 6: the icon covers 18..41 x 6..29.
    const QRect icon(18, 6, 24, 24);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // The icon takes precedence over the fill, and the fill over nothing. Pixels outside the
        // item are compared too, so painting beyond its rectangle fails as well.
        QColor want = QColor(0, 0, 0, 0);
        if (icon.contains(x, y))
          want = Qt::green;
        else if (item.rect.contains(x, y))
          want = fill;
        if (!nearColour(pixel, want))
          QFAIL(qPrintable(
              QStringLiteral("(%1,%2) is %3").arg(x).arg(y).arg(pixel.name(QColor::HexArgb))));
      }
    // Another option than a menu item's paints nothing.
    QImage blank(60, 40, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    QPainter other(&blank);
    // A bare QStyleOption has the rectangle but no menu item data, so the style has neither icon
    // nor check state to paint from.
    QStyleOption plain;
    plain.rect = item.rect;
    style.drawControl(QStyle::CE_MenuItem, &plain, &other);
    other.end();
    // (20, 10) lies inside both the item's rectangle and the icon's area, so a fill or an icon
    // would show at this point.
    QCOMPARE(blank.pixelColor(20, 10), QColor(0, 0, 0, 0));
  }

  void theListsWorkAsTheBarShowsThem() {
    bar_->addCalibrations(calibrationsNamed({"4X", "10X"}));
    bar_->setEnabled(true);
    nelva::test::saveTestShot(*bar_, QStringLiteral("measure-bar"));
    QSignalSpy magnify(bar_, &VxMeasureBar::curMagnifyChanged);
    QSignalSpy unit(bar_, &VxMeasureBar::curUnitChanged);
    // The lists are changed directly, as a user's choice would do, not through setMagnifyIndex()
    // and setUnitIndex(). The bar has to pass each change on exactly once.
    bar_->magnifyCombo()->setCurrentIndex(2);
    // The unit enum doubles as the index in the list, so the entries have to stay in the order of
    // its values.
    bar_->unitCombo()->setCurrentIndex(eUnitMillimetre);
    QCOMPARE(magnify.count(), 1);
    QCOMPARE(magnify.at(0).at(0).toInt(), 2);
    QCOMPARE(unit.count(), 1);
    QCOMPARE(unit.at(0).at(0).toInt(), int(eUnitMillimetre));
  }

 private:
  // Shared by all tests and filled once in initTestCase(); the data functions and the tests only
  // read from it.
  MapLoader texts_;
  // Created anew by init() and deleted by cleanup(), together with the bar inside it.
  QWidget* window_ = nullptr;
  VxMeasureBar* bar_ = nullptr;
};

// The class with Q_OBJECT is declared in a source file, so the moc output has to be included after
// it, at the end.
NELVA_TEST_MAIN(TestVxMeasureBar)
#include "test_vxmeasurebar.moc"
