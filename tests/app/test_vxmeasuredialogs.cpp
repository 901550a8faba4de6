// The scale-bar dialog and the text dialog: what they show, which lengths
// and texts they take, and that a refused length keeps the scale-bar
// dialog open behind its message box.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "measure/texteditdialog.h"
#include "measure/vxscalebardlg.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/maploader.h"

namespace {

// path() drops the last component of NELVA_PATH, so what is left is the folder that holds it,
// which texts_.init() gets as its second argument.
QString buildFolder() { return QFileInfo(QStringLiteral(NELVA_PATH)).path(); }

}  // namespace

class TestVxMeasureDialogs : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this slot once before the tests, so texts_ is filled by the time they look up
  // expected captions by key. Comparing against looked-up captions keeps the tests independent of
  // the exact wording.
  void initTestCase() { texts_.init("en", buildFolder()); }

  void lengthsTheDialogTakes_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<float>("length");  // 0: refused
    // U+FF11 and U+FF10 are the full-width forms of 1 and 0, so the dialog has to turn them into
    // ASCII digits before it can read 10.
    QTest::newRow("full-width digits") << QString::fromUtf16(u"\uff11\uff10") << 10.0f;
    QTest::newRow("a half") << "0.5" << 0.5f;
    QTest::newRow("full-width point") << QString::fromUtf16(u"\uff12\uff0e\uff15") << 2.5f;
    QTest::newRow("zero") << "0" << 0.0f;
    QTest::newRow("negative") << "-5" << 0.0f;
    QTest::newRow("text") << "abc" << 0.0f;
    QTest::newRow("empty") << "" << 0.0f;
    QTest::newRow("infinite") << "inf" << 0.0f;
    QTest::newRow("not a number") << "nan" << 0.0f;
    // 1e39 is a finite double but lies above the largest float, about 3.4e38, so a check made
    // before narrowing to float would miss it.
    QTest::newRow("beyond single precision") << "1e39" << 0.0f;
    // 1e-39 survives in a float as a subnormal value that is not zero. A check against zero alone
    // would accept it, so the smallest normal float, 1.1754944e-38, is the bound used below.
    QTest::newRow("below normal single precision") << "1e-39" << 0.0f;
  }
  void lengthsTheDialogTakes() {
    QFETCH(QString, typed);
    QFETCH(float, length);
    nelva::test::ModalAnswers answers;
    // The answer is queued before the click because a refusal opens its message box inside
    // click(), which would otherwise wait for a user. For an accepted length the answer stays
    // unused, and the check for no boxes confirms it.
    answers.pressButton(0x80);
    VxScaleBarDlg dialog(true, 3, nullptr);
    dialog.show();
    dialog.lengthEdit()->setText(typed);
    dialog.okButton()->click();
    if (length > 0) {
      QCOMPARE(dialog.getLength(), length);
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QVERIFY(answers.boxes().isEmpty());
      return;
    }
    // Refused: the message, and the dialog stays open with its text.
    QVERIFY(dialog.getLength() <= 1.1754944e-38f);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes()[0].text, texts_.value("ids_inputv"));
    QCOMPARE(answers.boxes()[0].codes, QList<unsigned>{0x80});
    QVERIFY(dialog.isVisible());
    // Rejected is also the result of a dialog that has not finished, so this line does not tell
    // refused from cancelled. The visibility check above it does.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.lengthEdit()->text(), typed);
  }

  void enterPressesOk() {
    VxScaleBarDlg dialog(false, 0, nullptr);
    dialog.show();
    // A line edit passes Enter on to its dialog, which clicks the default button. Auto-default
    // buttons compete for that role, so OK has to be one and Cancel must stay out.
    QVERIFY(dialog.okButton()->autoDefault());
    QVERIFY(!dialog.cancelButton()->autoDefault());
    dialog.lengthEdit()->setText("25");
    QTest::keyClick(dialog.lengthEdit(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.getLength(), 25.0f);
  }

  void cancelRejects() {
    nelva::test::ModalAnswers answers;
    // exec() does not return until the dialog closes, so the steps to take inside it are
    // registered first. 12 is a length that OK would accept, which leaves the Cancel button as the
    // reason for the rejection.
    answers.act([](QDialog& dialog) {
      auto* ask = qobject_cast<VxScaleBarDlg*>(&dialog);
      QVERIFY(ask);
      ask->lengthEdit()->setText("12");
      ask->cancelButton()->click();
    });
    VxScaleBarDlg dialog(true, 2, nullptr);
    QCOMPARE(VxModal::exec(dialog), int(QDialog::Rejected));
    QVERIFY(answers.boxes().isEmpty());
  }

  void withoutACalibrationTheLengthIsInPixels() {
    // The first argument chooses between the unit box and the fixed pixel label. Without a
    // calibration the unit passed in, here 3, is dropped and getUnit() gives 0.
    VxScaleBarDlg dialog(false, 3, nullptr);
    QCOMPARE(dialog.windowTitle(), texts_.value("ids_scalebar"));
    QVERIFY(!dialog.unitBox());
    // Searching the children as well catches a combo box that was created but is not handed out by
    // unitBox().
    QVERIFY(!dialog.findChild<QComboBox*>());
    QVERIFY(dialog.pixelLabel());
    QCOMPARE(dialog.pixelLabel()->text(), texts_.value("IDD_CALIBRATE.pi"));
    QCOMPARE(dialog.getUnit(), 0);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
  }

  void withACalibrationTheUnitsAreOffered() {
    VxScaleBarDlg dialog(true, 3, nullptr);
    QComboBox* units = dialog.unitBox();
    QVERIFY(units);
    QVERIFY(!dialog.pixelLabel());
    QCOMPARE(units->count(), 7);
    QCOMPARE(units->currentIndex(), 3);
    QCOMPARE(dialog.getUnit(), 3);
    // The box is editable for the sake of its line edit, which is read-only: a unit can be picked
    // from the list but not typed.
    QVERIFY(units->isEditable());
    QVERIFY(units->lineEdit()->isReadOnly());
    QCOMPARE(units->itemText(0), texts_.value("IDD_CALIBRATE.pi"));
    // An entry reads as the unit's name followed by its abbreviation in brackets. Index 0, pixels,
    // has the name alone, the same text as the label shown without a calibration.
    QCOMPARE(units->itemText(2), texts_.value("ids_um") + "(" + texts_.value("ids_abbrum") + ")");
    QCOMPARE(units->itemText(3), texts_.value("ids_mm") + "(mm)");
    QCOMPARE(units->itemText(6), texts_.value("ids_in") + "(in)");
    // The length edit has the focus and the size is fixed.
    dialog.show();
    // Focus is settled once the window is up, so the wait has to come before the check of
    // focusWidget().
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.lengthEdit());
    // Equal minimum and maximum sizes leave the user nothing to resize.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    dialog.lengthEdit()->setText("10");
    QVERIFY(nelva::test::saveTestShot(dialog, "scalebar-dialog"));
    // Every entry shows whole in the box.
    const QFontMetrics metrics(units->font());
    int widest = 0;
    for (int i = 0; i < units->count(); ++i)
      widest = std::max(widest, metrics.horizontalAdvance(units->itemText(i)));
    // The drop-down list's own width for its column is compared with the widest entry measured in
    // the box's font, so a longer translation or a new unit that no longer fits fails here.
    QVERIFY2(units->view()->sizeHintForColumn(0) >= widest, "an entry is cut");
    units->setCurrentIndex(6);
    QCOMPARE(dialog.getUnit(), 6);
  }

  // The text dialog.

  void theTextDialogRefusesAnEmptyText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::newRow("a text") << "cell wall" << int(QDialog::Accepted);
    QTest::newRow("two lines") << "first\nsecond" << int(QDialog::Accepted);
    QTest::newRow("empty") << "" << int(QDialog::Rejected);
  }
  void theTextDialogRefusesAnEmptyText() {
    QFETCH(QString, text);
    QFETCH(int, result);
    nelva::test::ModalAnswers answers;
    // The lambda runs later, inside exec(), so it takes its own copy of the text. OK is clicked in
    // all three rows, and the text alone decides the result: an empty one makes exec() return
    // Rejected.
    answers.act([text](QDialog& dialog) {
      auto* ask = qobject_cast<TextEditDialog*>(&dialog);
      QVERIFY(ask);
      ask->textEdit()->setPlainText(text);
      ask->okButton()->click();
    });
    TextEditDialog dialog(QString(), nullptr);
    QCOMPARE(VxModal::exec(dialog), result);
    // The text must come back as typed, with the line break of "first\nsecond" kept.
    QCOMPARE(dialog.getTextString(), text);
  }

  void theTextDialogsLayout() {
    TextEditDialog dialog(QStringLiteral("old"), nullptr);
    QCOMPARE(dialog.windowTitle(), texts_.value("ids_text"));
    QCOMPARE(dialog.getTextString(), QStringLiteral("old"));
    QCOMPARE(dialog.textEdit()->lineWrapMode(), QTextEdit::NoWrap);
    QVERIFY(dialog.textEdit()->maximumHeight() <= 80);
    QVERIFY(dialog.textEdit()->minimumWidth() >= 120);
    QCOMPARE(dialog.okButton()->text(), texts_.value("ids_ok"));
    QCOMPARE(dialog.cancelButton()->text(), texts_.value("ids_cancel"));
    // Cancel stays out of the auto-default buttons here as in the scale-bar dialog, so Enter
    // cannot reach it by way of the focus order.
    QVERIFY(!dialog.cancelButton()->autoDefault());
    dialog.setTextString("new");
    QCOMPARE(dialog.getTextString(), QStringLiteral("new"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.textEdit());
    QVERIFY(nelva::test::saveTestShot(dialog, "text-dialog"));
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxMeasureDialogs)
#include "test_vxmeasuredialogs.moc"
