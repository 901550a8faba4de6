// The preferences dialog driven as a user drives it: one set of edits on
// every page, made with the mouse and keyboard on the dialog's own widgets,
// and what the window holds once they are taken back.
//
//   answers.act([](QDialog& d) { editEveryPage(static_cast<VxSetDlg&>(d)); ... });
//
// The edits: image prefix "cap_" and the date sub-folder on the save page,
// "German (Deutsch)" on the language page, the "Name" column off, and for
// shape type 5 width 3, colour "blue" and style 3; with `clearCalibrations`
// the calibration page's Clear too, which asks first: queue an answer for
// that box before the dialog runs.
#ifndef NELVA_TESTS_APP_PREFS_TEST_SUPPORT_H
#define NELVA_TESTS_APP_PREFS_TEST_SUPPORT_H

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

#include "measure/vxcalibmanagerpanel.h"
#include "measure/vxmeasureitem.h"
#include "shell/vxlangpanel.h"
#include "shell/vxoptionpanel.h"
#include "shell/vxsavepanel.h"
#include "shell/vxsetdlg.h"
#include "shell/vxshapesetpanel.h"

namespace nelva::test {

// The shape type whose pen the edits change, and the pen.
constexpr int kEditedShape = 5;
constexpr int kEditedWidth = 3;
constexpr ePenStyle kEditedStyle = ePenDashDot;
// The "Name" column.
constexpr int kNameColumn = 3;

// Picks an entry of a closed list by keyboard, as a user tabbing through.
inline void chooseEntry(QComboBox* list, int index) {
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
}

inline void showPage(VxSetDlg& dialog, int id) {
  QTest::mouseClick(dialog.pageButtons()->button(id), Qt::LeftButton);
}

inline void editEveryPage(VxSetDlg& dialog, bool clearCalibrations) {
  showPage(dialog, 0);
  auto* prefix = dialog.savePanel()->findChild<QLineEdit*>(QStringLiteral("prefix"));
  QVERIFY(prefix);
  prefix->selectAll();
  QTest::keyClicks(prefix, QStringLiteral("cap_"));
  chooseEntry(dialog.savePanel()->findChild<QComboBox*>(QStringLiteral("subPath")), 1);

  showPage(dialog, 1);
  QRadioButton* german = dialog.langPanel()->buttons().at(4);
  QTest::mouseClick(german, Qt::LeftButton, Qt::NoModifier, QPoint(8, german->height() / 2));

  showPage(dialog, 2);
  QListWidget* columns = dialog.optionPanel()->list();
  QTest::mouseClick(columns->viewport(), Qt::LeftButton, Qt::NoModifier,
                    columns->visualItemRect(columns->item(kNameColumn)).center());

  showPage(dialog, 3);
  PropTreeItem* pen = dialog.shapeSetPanel()->row(kEditedShape);
  dialog.shapeSetPanel()->tree()->scrollToItem(
      dialog.shapeSetPanel()->tree()->topLevelItem(kEditedShape)->child(0));
  auto* width = pen->widthEditor()->findChild<QSpinBox*>();
  width->setFocus();
  width->selectAll();
  QTest::keyClicks(width, QString::number(kEditedWidth));
  chooseEntry(pen->colorEditor()->findChild<QComboBox*>(),
              VxMeasureItem::colorNames().indexOf(QStringLiteral("blue")));
  chooseEntry(pen->styleEditor()->findChild<QComboBox*>(), kEditedStyle);

  showPage(dialog, 4);
  if (clearCalibrations) QTest::mouseClick(dialog.calibPanel()->clearButton(), Qt::LeftButton);
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_PREFS_TEST_SUPPORT_H
