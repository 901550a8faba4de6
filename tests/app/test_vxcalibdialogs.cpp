// The calibration dialogs: the resolution the calibration dialog computes
// and when it may be used, how it ends; the calibration page and its
// editor; the choice of a resolution for one view.
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <climits>

#include "measure/vxcalibmanagerpanel.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxreadcalibdlg.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/main.h"
#include "shell/maploader.h"

using nelva::test::ModalAnswers;

// Lets a Calibration travel inside a QVariant. QSignalSpy stores signal arguments as QVariants, so
// completion() below could not read the result back with value<Calibration>() without this.
Q_DECLARE_METATYPE(Calibration)

namespace {

// Button codes shared with ModalAnswers: pressButton() takes one to say how a message box is
// answered, and the codes of a recorded box are compared with them.
constexpr unsigned kCancel = 0x40;
constexpr unsigned kOk = 0x80;

// The one message expected for a refused number, in the page's editor as well as in the choice
// dialog. The editor also gives it for an empty name.
const QString kInvalid = QStringLiteral("The value is not valid. Enter a number greater than zero.");

// The order and the values matter to the tests: "10X" is row 0 and "40X" row 1 on the page, and
// positions 1 and 2 in the choice dialog, after "Custom". Resolutions and units differ so that a
// mix-up of the two entries shows.
QList<Calibration> twoCalibrations() {
  return {{QStringLiteral("10X"), 1e6, eUnitMicrometre},
          {QStringLiteral("40X"), 4e6, eUnitMillimetre}};
}

// A calibration dialog as the main window makes it: on the heap, deleting
// itself when it ends.
struct CalibrationDialog {
  // The spies are built from dialog.data(), so the dialog member must stay declared before them:
  // members are initialised in the order of declaration.
  explicit CalibrationDialog(bool apply, const QList<Calibration>& existing = twoCalibrations())
      : dialog(new VxCalibrationDlg(existing, apply, nullptr)),
        completed(dialog.data(), &VxCalibrationDlg::calibrationComplete),
        applied(dialog.data(), &VxCalibrationDlg::calibrationApply) {
    dialog->show();
  }
  // The QPointer is null once the dialog has deleted itself, and deleting null does nothing. A
  // dialog that a test leaves open is deleted here, so both endings are covered without a double
  // delete.
  ~CalibrationDialog() { delete dialog.data(); }

  // The line, the name and the actual length, in the order a user gives them.
  void enter(double pixels, const QString& name, const QString& actual, int unit = 1) {
    // The length goes first because a changed length empties the result, and the actual length
    // last because typing it computes a new one. With 200 pixels, unit 1 and "50", the result is
    // 200 / 50e-6 = 4000000 pixels per metre.
    dialog->onLengthChanged(pixels);
    dialog->unitBox()->setCurrentIndex(unit);
    dialog->magnificationBox()->setEditText(name);
    dialog->actualLengthEdit()->setText(actual);
  }
  // Needs at least one recorded signal, so tests check the size of completed first. The spy keeps
  // its own copy of the arguments, which makes this usable after the dialog is gone.
  Calibration completion() const { return completed.at(0).at(0).value<Calibration>(); }

  QPointer<VxCalibrationDlg> dialog;
  QSignalSpy completed;
  QSignalSpy applied;
};

// Clicks a cell of the table as the user does.
void clickRow(VxCalibManagerPanel& page, int row) {
  // Mouse events of an item view go to its viewport, and visualItemRect() gives viewport
  // coordinates. The page must already be shown and laid out, or the rectangle may not match what
  // is on the screen.
  QTableWidget* table = page.table();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                    table->visualItemRect(table->item(row, 0)).center());
}

}  // namespace

// Each test builds its own dialog or page and drives it through its widgets. Modal dialogs that
// open during a click are answered by a ModalAnswers object, which must be told its answers before
// the click, since the click does not return until the dialog has ended.
class TestVxCalibDialogs : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the tests. The texts have to be loaded first because the expected titles and
  // messages are the English ones, and the tests look some of them up through MapLoader::text().
  void initTestCase() {
    qRegisterMetaType<Calibration>();
    texts_.init(QStringLiteral("en"), nelva::test::programFolder());
  }
  // Runs after each test and each data row. Dialogs that delete themselves do so through a
  // deferred delete, which is carried out here so that none lingers into the next test.
  void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // --- The calibration dialog -----------------------------------------------------------------

  void theResolutionAndWhetherItCanBeUsed_data() {
    // The expected resolution is pixels divided by the actual length in metres, shown with two
    // decimals. The unit column is a position in the unit list: 0 nanometre, 1 micrometre, 4
    // metre, 5 inch.
    QTest::addColumn<double>("pixels");
    QTest::addColumn<QString>("actual");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("usable");
    QTest::newRow("micrometres") << 200.0 << "50" << 1 << "4000000.00" << true;
    // 254 pixels over one inch, 0.0254 m, give 10000 pixels per metre.
    QTest::newRow("inches") << 254.0 << "1" << 5 << "10000.00" << true;
    QTest::newRow("nanometres") << 100.0 << "1000" << 0 << "100000000.00" << true;
    QTest::newRow("metres") << 300.0 << "0.5" << 4 << "600.00" << true;
    QTest::newRow("full-width digits")
        << 200.0 << QString::fromUtf16(u"\uff15\uff10") << 1 << "4000000.00" << true;
    // The line's length counts as the two decimals shown, 200.00. Unrounded, 200.004 / 50e-6 would
    // show 4000080.00.
    QTest::newRow("two decimals of the line") << 200.004 << "50" << 1 << "4000000.00" << true;
    // A zero length divides by zero, which gives infinity in floating point, with the sign of the
    // zero in the next row. The result is still shown, but it must not be usable.
    QTest::newRow("zero") << 200.0 << "0" << 1 << "inf" << false;
    QTest::newRow("negative zero") << 200.0 << "-0" << 1 << "-inf" << false;
    QTest::newRow("negative") << 200.0 << "-5" << 1 << "-40000000.00" << false;
    QTest::newRow("not a number") << 200.0 << "nan" << 1 << "nan" << false;
    // An infinite length gives a finite result, 200 / inf = 0, so a check for finite numbers alone
    // would let it pass. The result must also be greater than zero, as the zero-length line shows
    // too.
    QTest::newRow("infinite") << 200.0 << "inf" << 1 << "0.00" << false;
    // Text that is no number counts as zero and so shows the same "inf" as a typed zero.
    QTest::newRow("no number") << 200.0 << "abc" << 1 << "inf" << false;
    QTest::newRow("zero-length line") << 0.0 << "50" << 1 << "0.00" << false;
    // 1e-305 nm is about 1e-314 m, still above zero, but 200 divided by it is about 2e316, more
    // than a double can hold. A positive length is therefore not enough; the quotient has to be
    // checked.
    QTest::newRow("beyond a double") << 200.0 << "1e-305" << 0 << "inf" << false;
  }
  // The name is always given, so that OK depends on the number alone and must agree with Apply in
  // every row.
  void theResolutionAndWhetherItCanBeUsed() {
    QFETCH(double, pixels);
    QFETCH(QString, actual);
    QFETCH(int, unit);
    QFETCH(QString, shown);
    QFETCH(bool, usable);
    CalibrationDialog d(true);
    d.enter(pixels, QStringLiteral("20X"), actual, unit);
    QCOMPARE(d.dialog->resolutionEdit()->text(), shown);
    QCOMPARE(d.dialog->okButton()->isEnabled(), usable);
    QCOMPARE(d.dialog->applyButton()->isEnabled(), usable);
    // A click on a disabled Apply sends nothing; an enabled one the result.
    QTest::mouseClick(d.dialog->applyButton(), Qt::LeftButton);
    QCOMPARE(d.applied.size(), usable ? 1 : 0);
    // The signal carries the resolution itself, not the two-decimal text of the field.
    if (usable) QCOMPARE(d.applied.at(0).at(0).toDouble(), d.dialog->resolution());
  }

  void whatTheDialogShowsAtFirst() {
    CalibrationDialog still(true);
    VxCalibrationDlg& dialog = *still.dialog;
    QCOMPARE(dialog.windowTitle(), MapLoader::text("ids_calibrate"));
    // The window stays on top and cannot be maximised, and it deletes itself on closing, which is
    // why the fixture holds it by a QPointer.
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(dialog.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(dialog.magnificationBox()->count(), 5);
    QCOMPARE(dialog.magnificationBox()->itemText(4), QStringLiteral("100X"));
    QCOMPARE(dialog.magnificationBox()->currentText(), QString());
    QCOMPARE(dialog.unitBox()->currentIndex(), 0);
    QCOMPARE(dialog.unitBox()->itemText(0), QStringLiteral("Nanometer (nm)"));
    QCOMPARE(dialog.unitBox()->itemText(1), QString::fromUtf8("Micrometer (µm)"));
    QCOMPARE(dialog.unitBox()->itemText(5), QStringLiteral("Inch (in)"));
    // Both fields are results, not input: the length comes from the drawn line and the resolution
    // is computed.
    QVERIFY(!dialog.pixelLengthEdit()->isEnabled());
    QVERIFY(!dialog.resolutionEdit()->isEnabled());
    // OK is usable while nothing has been entered, whereas Apply is not: there is no resolution to
    // send yet. okRightAwayStoresNothing() shows what such an OK does.
    QVERIFY(dialog.okButton()->isEnabled());
    QVERIFY(dialog.okButton()->autoDefault());
    QVERIFY(!dialog.applyButton()->isEnabled());
    // Made without apply, the dialog has no Apply button at all and applyButton() returns null, so
    // code must test canApply() or the pointer before using it.
    CalibrationDialog live(false);
    QVERIFY(!live.dialog->canApply());
    QVERIFY(!live.dialog->applyButton());
  }

  // A change of unit alone computes the result again: 200 pixels over 50 mm, 0.05 m, are 4000
  // pixels per metre.
  void anotherUnitRecomputes() {
    CalibrationDialog d(true);
    d.enter(200, QStringLiteral("20X"), QStringLiteral("50"));
    d.dialog->unitBox()->setCurrentIndex(2);
    QCOMPARE(d.dialog->resolutionEdit()->text(), QStringLiteral("4000.00"));
    QVERIFY(d.dialog->okButton()->isEnabled());
    // Far beyond a double in nanometres: no longer usable.
    d.dialog->unitBox()->setCurrentIndex(4);
    // In metres 200 / 1e-301 is 2e303, which a double still holds. Read as nanometres the same
    // text is 1e-310 m and the quotient about 2e312 overflows, so the unit change must also
    // disable the buttons again.
    d.dialog->actualLengthEdit()->setText(QStringLiteral("1e-301"));
    QVERIFY(d.dialog->okButton()->isEnabled());
    d.dialog->unitBox()->setCurrentIndex(0);
    QCOMPARE(d.dialog->resolutionEdit()->text(), QStringLiteral("inf"));
    QVERIFY(!d.dialog->okButton()->isEnabled());
    QVERIFY(!d.dialog->applyButton()->isEnabled());
  }

  // After the line has moved, the old resolution no longer belongs to it. The result is emptied
  // and both buttons are disabled until the actual length is typed again, though the old text "50"
  // stays in its field.
  void aMovedLineEmptiesTheResult() {
    CalibrationDialog d(true);
    d.enter(200, QStringLiteral("20X"), QStringLiteral("50"));
    QVERIFY(d.dialog->applyButton()->isEnabled());
    // Each repaint reports the same length: nothing changes.
    d.dialog->onLengthChanged(200.0000001);
    QCOMPARE(d.dialog->resolutionEdit()->text(), QStringLiteral("4000000.00"));
    d.dialog->onLengthChanged(300);
    QCOMPARE(d.dialog->pixelLengthEdit()->text(), QStringLiteral("300.00"));
    QCOMPARE(d.dialog->resolutionEdit()->text(), QString());
    QCOMPARE(d.dialog->actualLengthEdit()->text(), QStringLiteral("50"));
    QVERIFY(!d.dialog->okButton()->isEnabled());
    QVERIFY(!d.dialog->applyButton()->isEnabled());
    QTest::mouseClick(d.dialog->applyButton(), Qt::LeftButton);
    QVERIFY(d.applied.isEmpty());
    // Typing the length again computes the new line's resolution.
    d.dialog->actualLengthEdit()->setText(QStringLiteral("30"));
    QCOMPARE(d.dialog->resolutionEdit()->text(), QStringLiteral("10000000.00"));
    QVERIFY(d.dialog->okButton()->isEnabled());
  }

  // OK stores a calibration under its name, so it needs one; Apply passes on a bare number and
  // works without.
  void aNameIsNeeded() {
    CalibrationDialog d(true);
    d.enter(200, QString(), QStringLiteral("50"));
    QVERIFY(!d.dialog->okButton()->isEnabled());
    QVERIFY(d.dialog->applyButton()->isEnabled());
    d.dialog->magnificationBox()->setCurrentIndex(2);  // a preset from the list
    QVERIFY(d.dialog->okButton()->isEnabled());
    QTest::mouseClick(d.dialog->okButton(), Qt::LeftButton);
    QCOMPARE(d.completed.size(), 1);
    QCOMPARE(d.completion().magnification, QStringLiteral("20X"));
  }

  // An empty magnification in the completion signal means that there is no calibration to store.
  // The signal still comes, once, and no message box opens.
  void okRightAwayStoresNothing() {
    ModalAnswers answers;
    CalibrationDialog d(true);
    QTest::mouseClick(d.dialog->okButton(), Qt::LeftButton);
    QCOMPARE(d.completed.size(), 1);
    QCOMPARE(d.completion().magnification, QString());
    QVERIFY(answers.boxes().isEmpty());
  }

  // A refusal keeps the dialog open and sends no completion signal, so the user can correct the
  // name and press OK again in the same dialog.
  void anExistingNameIsRefused() {
    ModalAnswers answers;
    answers.pressButton(kOk);
    CalibrationDialog d(false);
    d.enter(200, QStringLiteral("10X"), QStringLiteral("50"));
    QTest::mouseClick(d.dialog->okButton(), Qt::LeftButton);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().at(0).text,
             QStringLiteral("A calibration named \"10X\" already exists. Choose another name."));
    QCOMPARE(answers.boxes().at(0).codes, QList<unsigned>{kOk});
    QVERIFY(d.dialog && d.dialog->isVisible());
    QVERIFY(d.completed.isEmpty());
    // Names differ by case.
    d.dialog->magnificationBox()->setEditText(QStringLiteral("10x"));
    QTest::mouseClick(d.dialog->okButton(), Qt::LeftButton);
    QCOMPARE(d.completed.size(), 1);
    const Calibration made = d.completion();
    QCOMPARE(made.magnification, QStringLiteral("10x"));
    QCOMPARE(made.resolution, 4e6);
    QCOMPARE(made.unit, int(eUnitMicrometre));
    // Closing schedules only a deferred delete, so the QPointer becomes null once that event has
    // been delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!d.dialog);
  }

  // The message text comes from a translation file and may hold other conversions than the name's.
  // Passed to a printf-style function, "%d" would misread the name and "%n" would write to memory;
  // here just the name is left in the message.
  void aTranslationWithOtherConversionsIsNeverUsedAsAFormat() {
    MapLoader translated;
    translated.loadXML(QByteArrayLiteral("<all><str id=\"ids_calibratedlgmagnificationexists\" "
                                         "val=\"%d%n%s\"/></all>"),
                       QStringLiteral("xx.xml"), false);
    ModalAnswers answers;
    answers.pressButton(kOk);
    {
      // The inner block ends the dialog before the texts are switched back below.
      CalibrationDialog d(false);
      d.enter(200, QStringLiteral("40X"), QStringLiteral("50"));
      QTest::mouseClick(d.dialog->okButton(), Qt::LeftButton);
      QVERIFY(d.completed.isEmpty());
    }
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().at(0).text, QStringLiteral("40X"));
    // Points the global back to texts_, which lives as long as the test object. The local table
    // ends with this function and must not be used by later tests.
    g_ml = &texts_;
  }

  void cancelAndCloseEndWithoutACalibration_data() {
    QTest::addColumn<bool>("closeButton");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close button") << true;
  }
  // Both ways out send the completion signal exactly once, with an empty name, resolution 1.0 and
  // unit 0. A receiver must therefore look at the name, since the resolution on its own looks
  // usable.
  void cancelAndCloseEndWithoutACalibration() {
    QFETCH(bool, closeButton);
    CalibrationDialog d(true);
    d.enter(200, QStringLiteral("20X"), QStringLiteral("50"));
    if (closeButton)
      d.dialog->close();
    else
      QTest::mouseClick(d.dialog->cancelButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!d.dialog);
    QCOMPARE(d.completed.size(), 1);
    const Calibration made = d.completion();
    QCOMPARE(made.magnification, QString());
    QCOMPARE(made.resolution, 1.0);
    QCOMPARE(made.unit, 0);
  }

  // --- The calibration page and its editor ------------------------------------------------------

  void anEmptyPageOffersNothing() {
    VxCalibManagerPanel page(nullptr);
    page.setCalibrations({});
    QCOMPARE(page.table()->rowCount(), 0);
    QVERIFY(!page.clearButton()->isEnabled());
    QVERIFY(!page.editButton()->isEnabled());
    QVERIFY(!page.deleteButton()->isEnabled());
    QCOMPARE(page.editButton()->text(), MapLoader::text("ids_edit"));
  }

  // Edit and Delete act on the highlighted row, usable as soon as a row is
  // highlighted: the last one when the page is filled, then the one the
  // arrow keys move to, then the one that takes a deleted row's place.
  void editAndDeleteActOnTheHighlightedRow() {
    VxCalibManagerPanel page(nullptr);
    page.setCalibrations({{QStringLiteral("4X"), 5e5, eUnitMicrometre},
                          {QStringLiteral("10X"), 1e6, eUnitMicrometre},
                          {QStringLiteral("40X"), 4e6, eUnitMillimetre}});
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(page.table()->item(2, 0)->isSelected());
    QVERIFY(page.editButton()->isEnabled());
    QVERIFY(page.deleteButton()->isEnabled());
    ModalAnswers answers;
    QString edited;
    // Given before the click on Edit, because the editor is modal and the code after the click
    // runs only when it has closed. The name is copied out here, while the editor still exists.
    answers.act([&edited](QDialog& dialog) {
      auto* editor = qobject_cast<VxCalibEditDlg*>(&dialog);
      QVERIFY(editor);
      edited = editor->magnificationBox()->currentText();
      QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    });
    QTest::mouseClick(page.editButton(), Qt::LeftButton);
    QCOMPARE(edited, QStringLiteral("40X"));

    page.table()->setFocus();
    // The highlight moves from row 2, "40X", to row 1, "10X", without a click. Deleting row 1
    // leaves "4X" and "40X".
    QTest::keyClick(page.table(), Qt::Key_Up);
    QVERIFY(page.deleteButton()->isEnabled());
    answers.pressButton(kOk);
    QTest::mouseClick(page.deleteButton(), Qt::LeftButton);
    QCOMPARE(page.calibrations().size(), 2);
    QCOMPARE(page.calibrations().at(1).magnification, QStringLiteral("40X"));
    // "40X" took the place of "10X" and is highlighted in its turn.
    QVERIFY(page.table()->item(1, 0)->isSelected());
    QVERIFY(page.deleteButton()->isEnabled());

    answers.pressButton(kOk);
    QTest::mouseClick(page.clearButton(), Qt::LeftButton);
    QCOMPARE(page.table()->rowCount(), 0);
    QVERIFY(!page.editButton()->isEnabled());
    QVERIFY(!page.deleteButton()->isEnabled());
    // Called directly, past the disabled button, with no row left. It must open nothing: the
    // dialogs recorded below are still the one editor and the boxes for Delete and Clear.
    page.editCalibration();
    QCOMPARE(answers.dialogs(), (QStringList{"VxCalibEditDlg", "VxMessageBox", "VxMessageBox"}));
  }

  void theEditorShowsTheCalibration() {
    VxCalibEditDlg editor({QStringLiteral("40X"), 1234.567, eUnitCentimetre}, twoCalibrations(),
                          nullptr);
    QCOMPARE(editor.windowTitle(), MapLoader::text("ids_edit"));
    QCOMPARE(editor.magnificationBox()->currentText(), QStringLiteral("40X"));
    QCOMPARE(editor.magnificationBox()->count(), 5);
    QCOMPARE(editor.resolutionEdit()->text(), QStringLiteral("1234.57"));
    QCOMPARE(editor.unitBox()->currentIndex(), 3);
    // The editor's unit names have no space before the bracket, unlike those of the calibration
    // dialog, so the two lists cannot share their expected texts.
    QCOMPARE(editor.unitBox()->itemText(1), QString::fromUtf8("Micrometer(µm)"));
    QCOMPARE(editor.unitBox()->itemText(3), QStringLiteral("Centimeter(cm)"));
  }

  // An edit of row 0 ("10X"): name and resolution typed, then OK.
  void anEditIsCheckedBeforeItIsTaken_data() {
    // The last column is the resolution row 0 holds afterwards: the typed one if the edit is
    // taken, the old 1e6 if it is refused.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");  // empty: taken
    QTest::addColumn<double>("resolution");
    // Keeping its own name must not count as a duplicate, so the check for existing names has to
    // leave out the entry being edited.
    QTest::newRow("same name, new resolution") << "10X" << "2000000" << "" << 2e6;
    QTest::newRow("new name") << "20X" << "2000000" << "" << 2e6;
    QTest::newRow("full-width digits")
        << "10X" << QString::fromUtf16(u"\uff12\uff10\uff10\uff10") << "" << 2000.0;
    QTest::newRow("another's name")
        << "40X" << "2000000"
        << "A calibration named \"40X\" already exists. Choose another name." << 1e6;
    QTest::newRow("zero") << "10X" << "0" << kInvalid << 1e6;
    QTest::newRow("negative") << "10X" << "-1" << kInvalid << 1e6;
    QTest::newRow("no number") << "10X" << "abc" << kInvalid << 1e6;
    QTest::newRow("empty") << "10X" << "" << kInvalid << 1e6;
    QTest::newRow("infinite") << "10X" << "inf" << kInvalid << 1e6;
    QTest::newRow("not a number") << "10X" << "nan" << kInvalid << 1e6;
    QTest::newRow("no name") << "" << "2000000" << kInvalid << 1e6;
  }
  void anEditIsCheckedBeforeItIsTaken() {
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(double, resolution);
    // The entry's other stored keys go with it whatever the edit.
    QList<Calibration> calibrations = twoCalibrations();
    const QVariantMap note{{QStringLiteral("Note"), QStringLiteral("by hand")}};
    calibrations[0].otherKeys = note;
    VxCalibManagerPanel page(nullptr);
    page.setCalibrations(calibrations);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    clickRow(page, 0);
    ModalAnswers answers;
    bool stayedOpen = false;
    // Queued first, this handles the editor; the kOk after it is for the message box that a
    // refused edit opens on top. If the edit is taken, no box appears and that second answer is
    // not used.
    answers.act([&](QDialog& dialog) {
      auto* editor = qobject_cast<VxCalibEditDlg*>(&dialog);
      QVERIFY(editor);
      editor->magnificationBox()->setEditText(name);
      editor->resolutionEdit()->setText(typed);
      editor->unitBox()->setCurrentIndex(2);
      QTest::mouseClick(editor->okButton(), Qt::LeftButton);
      // Read straight after the click on OK has returned: a refused edit must leave the editor
      // open for correction.
      stayedOpen = editor->isVisible();
    });
    answers.pressButton(kOk);
    QTest::mouseClick(page.editButton(), Qt::LeftButton);
    if (message.isEmpty()) {
      QVERIFY(answers.boxes().isEmpty());
      QCOMPARE(page.calibrations().at(0).magnification, name);
      QCOMPARE(page.calibrations().at(0).unit, int(eUnitMillimetre));
      QCOMPARE(page.table()->item(0, 0)->text(), name);
      QCOMPARE(page.table()->item(0, 1)->text(), QString::number(resolution, 'f', 2));
    } else {
      QCOMPARE(answers.boxes().size(), 1);
      QCOMPARE(answers.boxes().at(0).text, message);
      QVERIFY(stayedOpen);
      QCOMPARE(page.calibrations().at(0).magnification, QStringLiteral("10X"));
      QCOMPARE(page.table()->item(0, 0)->text(), QStringLiteral("10X"));
    }
    // Checked for both outcomes: a refused edit must not store part of what was typed, and the
    // other keys and the second entry stay as they were.
    QCOMPARE(page.calibrations().at(0).resolution, resolution);
    QCOMPARE(page.calibrations().at(0).otherKeys, note);
    QCOMPARE(page.calibrations().at(1).magnification, QStringLiteral("40X"));
  }

  void aDoubleClickEditsAndUnitZeroIsKept() {
    VxCalibManagerPanel page(nullptr);
    page.setCalibrations({{QStringLiteral("4X"), 5e5, eUnitPixel}});
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    ModalAnswers answers;
    // Starts at a value the box cannot report, so the -1 expected below can come only from the
    // editor.
    int shownUnit = 99;
    answers.act([&](QDialog& dialog) {
      auto* editor = qobject_cast<VxCalibEditDlg*>(&dialog);
      QVERIFY(editor);
      shownUnit = editor->unitBox()->currentIndex();
      editor->resolutionEdit()->setText(QStringLiteral("600000"));
      QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    });
    QTableWidget* table = page.table();
    const QPoint cell = table->visualItemRect(table->item(0, 1)).center();
    // A real double click begins with a single click, so one is sent first. Exactly one editor in
    // the list below shows that the pair does not open two.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QCOMPARE(answers.dialogs(), QStringList{QStringLiteral("VxCalibEditDlg")});
    QCOMPARE(shownUnit, -1);
    // Unit 0 has no place in the list, so the box shows none chosen. An OK that leaves it so must
    // keep the stored unit rather than derive one from position -1.
    QCOMPARE(page.calibrations().at(0).unit, 0);
    QCOMPARE(page.calibrations().at(0).resolution, 6e5);
  }

  void cancelledEditsAndDeletesChangeNothing() {
    VxCalibManagerPanel page(nullptr);
    page.setCalibrations(twoCalibrations());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    clickRow(page, 1);
    ModalAnswers answers;
    // Changes the name before cancelling, so an editor that wrote into the page's list while
    // typing would be noticed.
    answers.act([](QDialog& dialog) {
      auto* editor = qobject_cast<VxCalibEditDlg*>(&dialog);
      editor->magnificationBox()->setEditText(QStringLiteral("5X"));
      QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    });
    QTest::mouseClick(page.editButton(), Qt::LeftButton);
    answers.pressButton(kCancel);
    QTest::mouseClick(page.deleteButton(), Qt::LeftButton);
    QCOMPARE(page.calibrations().size(), 2);
    QCOMPARE(page.calibrations().at(1).magnification, QStringLiteral("40X"));
    QCOMPARE(page.table()->rowCount(), 2);
    QVERIFY(page.clearButton()->isEnabled());
  }

  void deletingTheLastRowDisablesClear() {
    VxCalibManagerPanel page(nullptr);
    page.setCalibrations({{QStringLiteral("4X"), 5e5, eUnitMicrometre}});
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    clickRow(page, 0);
    ModalAnswers answers;
    answers.pressButton(kOk);
    QTest::mouseClick(page.deleteButton(), Qt::LeftButton);
    QVERIFY(page.calibrations().isEmpty());
    QCOMPARE(page.table()->rowCount(), 0);
    QVERIFY(!page.clearButton()->isEnabled());
  }

  // Stored entries set aside are shown after the usable ones, greyed and in
  // italics with the reason as their tip, and take no highlight, edit or
  // clear; the page's list holds only the usable ones.
  void setAsideEntriesAreShownButNotUsed() {
    VxCalibManagerPanel page(nullptr);
    const QVariantMap setAside{{QStringLiteral("Magnification"), QStringLiteral("bad")},
                               {QStringLiteral("Resolution"), QStringLiteral("1e+308")},
                               {QStringLiteral("Unit"), 2}};
    // The second argument holds the entries set aside, in their stored form. The page receives
    // them already sorted out from the usable ones.
    page.setCalibrations({{QStringLiteral("4X"), 5e5, eUnitMicrometre}}, {setAside});
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTableWidget* table = page.table();
    QCOMPARE(table->rowCount(), 2);
    for (int column = 0; column < 2; ++column) {
      QTableWidgetItem* cell = table->item(1, column);
      QCOMPARE(cell->flags(), Qt::NoItemFlags);
      QVERIFY(cell->font().italic());
      // The tip quotes the key at fault with its value, here the resolution, and not the other
      // two.
      QCOMPARE(cell->toolTip(), texts_.format("ids_calibsetaside", {QStringLiteral("Resolution=1e+308")}));
    }
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("bad"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("1e+308"));
    // The usable row keeps the highlight; a click on the set-aside one
    // does not take it.
    clickRow(page, 1);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(table->selectionModel()->selectedRows().at(0).row(), 0);
    ModalAnswers answers;
    answers.pressButton(kOk);
    QTest::mouseClick(page.clearButton(), Qt::LeftButton);
    QVERIFY(page.calibrations().isEmpty());
    // Clear empties the usable list but leaves the set-aside entry, which moves up from row 1 to
    // row 0. Edit stays disabled although the table still has a row.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("bad"));
    QVERIFY(!page.editButton()->isEnabled());
  }

  // A unit outside the list shows none chosen (its position is never
  // counted from it).
  void theEditorTakesAUnitOutOfRange() {
    // INT_MIN is the hardest case: subtracting from it to get a list position would overflow,
    // which is undefined for an int. The range has to be tested before the position is computed.
    VxCalibEditDlg editor({QStringLiteral("40X"), 1234.0, INT_MIN}, twoCalibrations(), nullptr);
    QCOMPARE(editor.unitBox()->currentIndex(), -1);
  }

  // --- The choice of a resolution ---------------------------------------------------------------

  void withoutCalibrationsOnlyTheCustomValue() {
    // The second argument is the view's current resolution, which the custom value starts from,
    // shown with two decimals.
    VxReadCalibDlg dialog({}, 1234.567, nullptr);
    QCOMPARE(dialog.windowTitle(), MapLoader::text("ids_res"));
    QCOMPARE(dialog.magnificationBox()->count(), 1);
    QCOMPARE(dialog.magnificationBox()->itemText(0), QStringLiteral("Custom"));
    QCOMPARE(dialog.resolutionEdit()->text(), QStringLiteral("1234.57"));
    QVERIFY(dialog.resolutionEdit()->isEnabled());
    ModalAnswers answers;
    dialog.show();
    // A full-width five followed by "e5": full-width digits and an exponent are both understood,
    // giving 500000.
    dialog.resolutionEdit()->setText(QString::fromUtf16(u"\uff15e5"));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.resolutionAt(dialog.magnificationBox()->currentIndex()), 5e5);
  }

  // Position 0 is "Custom" and the calibrations follow. Choosing one fills the field and locks it;
  // going back to "Custom" unlocks it but keeps the 4000000.00, which replaces the original 10.
  void aChosenCalibrationBecomesTheCustomValue() {
    VxReadCalibDlg dialog(twoCalibrations(), 10.0, nullptr);
    QCOMPARE(dialog.magnificationBox()->count(), 3);
    dialog.magnificationBox()->setCurrentIndex(2);
    QCOMPARE(dialog.resolutionEdit()->text(), QStringLiteral("4000000.00"));
    QVERIFY(!dialog.resolutionEdit()->isEnabled());
    dialog.magnificationBox()->setCurrentIndex(0);
    QCOMPARE(dialog.resolutionEdit()->text(), QStringLiteral("4000000.00"));
    QVERIFY(dialog.resolutionEdit()->isEnabled());
    dialog.magnificationBox()->setCurrentIndex(1);
    dialog.show();
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.resolutionAt(1), 1e6);
  }

  void aTypedResolutionIsChecked_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    // Zero is taken here, unlike in the page's editor. Text such as "abc" must still be refused,
    // so a failed conversion cannot simply be treated as zero.
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("no number") << "abc" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("not a number") << "nan" << false;
    QTest::newRow("infinite") << "inf" << false;
    QTest::newRow("empty") << "" << false;
  }
  void aTypedResolutionIsChecked() {
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    ModalAnswers answers;
    // Queued for all rows, but used just by those that are refused; when the value is taken, no
    // box opens.
    answers.pressButton(kOk);
    VxReadCalibDlg dialog(twoCalibrations(), 10.0, nullptr);
    dialog.show();
    dialog.resolutionEdit()->setText(typed);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    if (taken) {
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QCOMPARE(dialog.resolutionAt(0), 0.0);
      QVERIFY(answers.boxes().isEmpty());
    } else {
      // A refusal leaves the dialog open, with the message as the single box shown.
      QVERIFY(dialog.isVisible());
      QCOMPARE(answers.boxes().size(), 1);
      QCOMPARE(answers.boxes().at(0).text, kInvalid);
    }
  }

 private:
  // A member rather than a local, so that the loaded texts outlast every test that reads them
  // through the global.
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxCalibDialogs)
#include "test_vxcalibdialogs.moc"
