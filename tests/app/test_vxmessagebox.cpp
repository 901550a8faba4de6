// The message box (buttons by flag word, default, Enter, Escape and the
// close button), the seam that answers modal dialogs and file dialogs in
// tests, and the status bar item.
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/maploader.h"
#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"

using nelva::test::ModalAnswers;

namespace {

using Codes = QList<unsigned>;

// The folder that holds the file or folder NELVA_PATH names: path() cuts the last part off as
// text, so nothing has to exist on disk for this call.
QString buildFolder() { return QFileInfo(QStringLiteral(NELVA_PATH)).path(); }

// A parent that counts the double clicks that reach it.
class DoubleClickCounter : public QWidget {
 public:
  int count = 0;

 protected:
  // The base class is not called and the event stays accepted, so the count ends here. A child
  // that ignores its double click has it passed up by Qt, and that is how one would get counted.
  void mouseDoubleClickEvent(QMouseEvent*) override { ++count; }
};

}  // namespace

// Where a slot answers modal dialogs, it creates its own ModalAnswers and queues the answers
// before the dialog runs, since display() and VxModal::exec() only return once the dialog has
// ended.
class TestVxMessageBox : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this slot once before the others, so texts_ is loaded by the time the five button
  // picture formats its prompt.
  void initTestCase() { texts_.init("en", buildFolder()); }

  // The codes and texts are listed in the order of the row on screen, not by value: 0xC0 gives
  // Cancel (0x40) first and OK (0x80) last.
  void buttonsFollowTheFlagWord_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<unsigned>("defaultCode");
    QTest::addColumn<Codes>("codes");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<unsigned>("enter");  // what Enter gives (64: nothing pressed)

    QTest::newRow("0x43 yes, no, cancel") << 0x43u << 0x02u << Codes{0x02, 0x01, 0x40}
                                          << QStringList{"Yes", "No", "Cancel"} << 0x02u;
    // 0x4F is 0x40 + 0x08 + 0x04 + 0x02 + 0x01, one bit for each of the five buttons.
    QTest::newRow("0x4F with the answers for all")
        << 0x4Fu << 0x02u << Codes{0x02, 0x01, 0x08, 0x04, 0x40}
        << QStringList{"Yes", "No", "Yes to all", "No to all", "Cancel"} << 0x02u;
    QTest::newRow("0x70 continue, cancel, choose again")
        << 0x70u << 0x10u << Codes{0x10, 0x40, 0x20}
        << QStringList{"Continue", "Cancel", "Choose again"} << 0x10u;
    QTest::newRow("0x80 OK") << 0x80u << 0x80u << Codes{0x80} << QStringList{"OK"} << 0x80u;
    QTest::newRow("0xC0 OK, cancel") << 0xC0u << 0x80u << Codes{0x40, 0x80}
                                     << QStringList{"Cancel", "OK"} << 0x80u;
    // A default that is not shown: Enter presses nothing.
    QTest::newRow("0x03 without a default") << 0x03u << 0x80u << Codes{0x02, 0x01}
                                            << QStringList{"Yes", "No"} << 0x40u;
    // A lone button is not made the default by itself: Enter gives 0x40 here although only Yes is
    // shown.
    QTest::newRow("0x02 without a default") << 0x02u << 0x80u << Codes{0x02}
                                            << QStringList{"Yes"} << 0x40u;
    // Bits above the low eight are not looked at.
    QTest::newRow("0x100 no button") << 0x100u << 0x80u << Codes{} << QStringList{} << 0x40u;
    // 0x180 is 0x100 + 0x80, and only the 0x80 yields a button.
    QTest::newRow("0x180 is 0x80") << 0x180u << 0x80u << Codes{0x80} << QStringList{"OK"} << 0x80u;
    QTest::newRow("0 no button") << 0x0u << 0x0u << Codes{} << QStringList{} << 0x40u;
  }
  // Runs the same box once for each way of ending it. The answers are used up in the order they
  // are queued, so results[i] belongs to the i-th answer.
  void buttonsFollowTheFlagWord() {
    QFETCH(unsigned, flags);
    QFETCH(unsigned, defaultCode);
    QFETCH(Codes, codes);
    QFETCH(QStringList, texts);
    QFETCH(unsigned, enter);

    ModalAnswers answers;
    answers.pressKey(Qt::Key_Enter);
    answers.pressKey(Qt::Key_Return);
    answers.pressKey(Qt::Key_Escape);
    answers.closeWindow();
    for (unsigned code : codes) answers.pressButton(code);
    // Four boxes for the two Enter keys, Escape and the close button, then one for each button:
    // 0x43 shows 4 + 3 = 7, a word without buttons 4.
    const int shown = 4 + codes.size();
    QList<unsigned> results;
    for (int i = 0; i < shown; ++i) {
      VxMessageBox box(nullptr, "Question?", flags, defaultCode);
      results << box.display();
      // The returned code also has to stay readable from the box after it has closed.
      QCOMPARE(box.result(), int(results.last()));
    }

    QCOMPARE(answers.boxes().size(), shown);
    QCOMPARE(answers.unanswered(), 0);
    // The boxes are all built from the same arguments, so the record of the first stands for the
    // others.
    const ModalAnswers::ShownBox& box = answers.boxes().first();
    QCOMPARE(box.codes, codes);
    QCOMPARE(box.buttonTexts, texts);
    QCOMPARE(box.text, QStringLiteral("Question?"));
    QCOMPARE(box.title, QStringLiteral("NELVA"));
    // A default code without a button is recorded as 0: for flags 0x03 and default 0x80 the codes
    // are 0x02 and 0x01, so 0 is expected.
    QCOMPARE(box.defaultShown, codes.contains(defaultCode) ? defaultCode : 0u);
    QCOMPARE(results[0], enter);
    QCOMPARE(results[1], enter);
    // Escape and the close button give 0x40 even where no Cancel button is shown, as with flags
    // 0x80.
    QCOMPARE(results[2], 0x40u);  // Escape
    QCOMPARE(results[3], 0x40u);  // the close button
    for (int i = 0; i < codes.size(); ++i) QCOMPARE(results[4 + i], codes[i]);
  }

  // A focused button that is not the default does not take Enter for
  // itself: Enter presses the default, or nothing when none is shown.
  void enterOnAFocusedButtonThatIsNotTheDefault_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<unsigned>("defaultCode");
    QTest::addColumn<unsigned>("result");
    QTest::newRow("default yes shown") << 0x43u << 0x02u << 0x02u;
    QTest::newRow("no default shown") << 0x03u << 0x80u << 0x40u;
  }
  void enterOnAFocusedButtonThatIsNotTheDefault() {
    QFETCH(unsigned, flags);
    QFETCH(unsigned, defaultCode);
    QFETCH(unsigned, result);
    ModalAnswers answers;
    // Set inside the answer and checked after display(), because a QVERIFY that fails in the
    // lambda only leaves the lambda, not the test.
    bool focused = false;
    answers.act([&](QDialog& dialog) {
      // The cast is not checked at run time. It holds because the only dialog this test runs is a
      // VxMessageBox.
      auto& box = static_cast<VxMessageBox&>(dialog);
      // hasFocus() is only true in the active window, so the focus can't be tested before the box
      // is active.
      QVERIFY(QTest::qWaitForWindowActive(&box));
      box.button(0x01)->setFocus();
      // Read before the key is sent, as the key may close the box and take the focus away.
      focused = box.button(0x01)->hasFocus();
      QTest::keyClick(box.button(0x01), Qt::Key_Return);
    });
    VxMessageBox box(nullptr, "Close?", flags, defaultCode);
    QCOMPARE(box.display(), result);
    QVERIFY(focused);
    // Qt makes an auto-default button of a dialog the default when it gets the focus. The No
    // button must not have taken over that role.
    QVERIFY(!box.button(0x01)->isDefault());
  }

  void theBoxIsLaidOutOnce() {
    VxMessageBox box(nullptr, "Some text", 0xC0, 0x80);
    QVERIFY(!(box.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(box.windowFlags() & Qt::WindowContextHelpButtonHint));
    // Equal minimum and maximum sizes mean that the user can't resize the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    auto* label = box.findChild<QLabel*>();
    QVERIFY(label);
    QCOMPARE(label->minimumWidth(), 320);
    QVERIFY(label->wordWrap());
    QCOMPARE(label->alignment(), Qt::AlignJustify | Qt::AlignVCenter);
    for (VxMessageButton* button : box.buttons()) QCOMPARE(button->minimumWidth(), 80);
    // The row is right-aligned: OK ends at the right margin.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // QRect::right() is the last pixel inside, left + width - 1. With a margin of 10, a box 400
    // wide would have its OK button end at 389.
    QCOMPARE(box.button(0x80)->geometry().right(), box.width() - 1 - 10);
    box.hide();
  }

  // The close prompt of the view tabs as people see it: five buttons.
  void aPictureOfTheFiveButtonBox() {
    VxMessageBox box(nullptr, texts_.format("ids_promptsavenamed", {QStringLiteral("a.png")}), 0x4F,
                     0x02);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QStringList row;
    // Starts at -1 so that a first button at x = 0 still passes the check for being right of the
    // one before.
    int lastRight = -1;
    for (VxMessageButton* button : box.buttons()) {
      row << button->text();
      QVERIFY(button->geometry().left() > lastRight);
      lastRight = button->geometry().right();
    }
    QCOMPARE(row, (QStringList{"Yes", "No", "Yes to all", "No to all", "Cancel"}));
    const QImage picture = box.grab().toImage();
    // The picture is in device pixels: at a ratio of 2, a box of 300 by 100 gives 600 by 200.
    QCOMPARE(picture.size(), box.size() * picture.devicePixelRatio());
    QVERIFY(nelva::test::saveTestShot(box, "messagebox_0x4f"));
    box.hide();
  }

  // Flag word 0 brings no button, and the default code is given before its button exists. Enter
  // must still find it once it is added, and a code above the low eight bits must come back whole.
  void addingAButtonByHand() {
    ModalAnswers answers;
    answers.pressKey(Qt::Key_Enter);
    VxMessageBox box(nullptr, "", 0, 0x200);
    box.addHandleBtns(0x200, "Other");
    QCOMPARE(box.buttons().size(), 1);
    QCOMPARE(box.display(), 0x200u);
  }

  void aDialogTheAnswerLeavesOpenIsClosed() {
    ModalAnswers answers;
    // An answer that does nothing still counts as an answer, which is why unanswered() is 1 and
    // not 2 at the end.
    answers.act([](QDialog&) {});
    QDialog dialog;
    QCOMPARE(VxModal::exec(dialog), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(answers.dialogs(), QStringList{"QDialog"});
    // Nothing queued: closed too, and counted.
    QCOMPARE(VxModal::exec(dialog), int(QDialog::Rejected));
    QCOMPARE(answers.unanswered(), 1);
  }

  void anAnswerActsOnTheDialogAsAUser() {
    ModalAnswers answers;
    // Runs while the dialog is already open. The line edit is looked up at that moment, so it may
    // be created after the answer is queued.
    answers.act([](QDialog& dialog) {
      QVERIFY(dialog.isVisible());
      dialog.findChild<QLineEdit*>()->setText("typed");
      dialog.accept();
    });
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    QCOMPARE(VxModal::exec(dialog), int(QDialog::Accepted));
    QCOMPARE(edit->text(), QStringLiteral("typed"));
  }

  void aDialogThatDeletesItselfOnCloseIsDeleted() {
    ModalAnswers answers;
    answers.act([](QDialog& dialog) { dialog.done(7); });
    // On the heap because WA_DeleteOnClose deletes the dialog. The QPointer turns null with it,
    // which shows that the deletion is done by the time exec() returns, and the result 7 must
    // outlive it.
    QPointer<QDialog> dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QCOMPARE(VxModal::exec(*dialog), 7);
    QVERIFY(dialog.isNull());
  }

  // One queue serves the three kinds of file dialog, so the answers have to be queued in the order
  // of the calls below.
  void fileDialogsAreAnsweredWithTheirRequest() {
    ModalAnswers answers;
    answers.answerFile("/tmp/shot.tif", "*.tif");
    answers.answerFile("/tmp/in.png");
    answers.answerFile("/tmp/folder");
    QWidget parent;
    // Passed by address and used both ways: the filter selected at the start goes in, the one from
    // the answer comes out.
    QString filter = "*.png";
    QCOMPARE(VxModal::getSaveFileName(&parent, "", "/tmp", "*.png;;*.tif", &filter,
                                      QFileDialog::HideNameFilterDetails),
             QStringLiteral("/tmp/shot.tif"));
    QCOMPARE(filter, QStringLiteral("*.tif"));
    QCOMPARE(VxModal::getOpenFileName(nullptr, "", "/home", "*.png *.jpg"),
             QStringLiteral("/tmp/in.png"));
    QCOMPARE(VxModal::getExistingDirectory(nullptr, "", "/pictures"),
             QStringLiteral("/tmp/folder"));
    // Nothing queued: cancelled.
    QVERIFY(VxModal::getSaveFileName(nullptr, "", "", "*.csv").isEmpty());

    const QList<VxModal::FileRequest>& asked = answers.fileRequests();
    // The cancelled request is recorded too: three answered and one not.
    QCOMPARE(asked.size(), 4);
    QCOMPARE(asked[0].kind, VxModal::FileRequest::SaveFile);
    QCOMPARE(asked[0].parent, &parent);
    QCOMPARE(asked[0].directory, QStringLiteral("/tmp"));
    QCOMPARE(asked[0].filter, QStringLiteral("*.png;;*.tif"));
    // The request keeps the filter as it was when asked, "*.png", although the variable holds
    // "*.tif" by now.
    QCOMPARE(asked[0].selectedFilter, QStringLiteral("*.png"));
    QCOMPARE(asked[0].options, QFileDialog::Options(QFileDialog::HideNameFilterDetails));
    QCOMPARE(asked[1].kind, VxModal::FileRequest::OpenFile);
    QCOMPARE(asked[2].kind, VxModal::FileRequest::ExistingDirectory);
    // The call above passes no options, so ShowDirsOnly comes from getExistingDirectory itself.
    QCOMPARE(asked[2].options, QFileDialog::Options(QFileDialog::ShowDirsOnly));
    QCOMPARE(asked[3].filter, QStringLiteral("*.csv"));
  }

  void aStatusItemIsShownOnlyWithText() {
    QWidget bar;
    VxStatusBarItem empty("", &bar);
    // isHidden() and not isVisible(): the bar is never shown, and a child of an unshown parent
    // isn't visible whatever its text.
    QVERIFY(empty.isHidden());
    VxStatusBarItem item("25.0 fps", &bar);
    QVERIFY(!item.isHidden());
    QCOMPARE(item.text(), QStringLiteral("25.0 fps"));
    QCOMPARE(item.frameStyle(), int(QFrame::StyledPanel | QFrame::Sunken));
    item.setContent("");
    QVERIFY(item.isHidden());
    item.setContent("Resolution: NA");
    QVERIFY(!item.isHidden());
    QCOMPARE(item.text(), QStringLiteral("Resolution: NA"));
  }

  // Showing a field lays its bar out at once: the field must have its text
  // by then, or it stays at the width of no text until a later layout.
  void aFieldShownByItsTextHasItsWidthAtOnce() {
    QWidget bar;
    auto* layout = new QHBoxLayout(&bar);
    auto* item = new VxStatusBarItem("", &bar);
    layout->addWidget(item);
    // The stretch takes the spare room. Without it the lone item would be widened to fill the bar
    // of 400, and the width check would pass for any text.
    layout->addStretch();
    bar.resize(400, 30);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    item->setContent(QStringLiteral("Temperatura: 25.00\u00B0C"));
    // No events are processed between setContent() and this check, so a layout that only comes
    // later would be caught.
    QVERIFY2(item->width() >= item->sizeHint().width(),
             qPrintable(QStringLiteral("%1 px, needs %2")
                            .arg(item->width())
                            .arg(item->sizeHint().width())));
  }

  void aDoubleClickOnAStatusItemIsSignalledOnce() {
    DoubleClickCounter bar;
    auto* layout = new QVBoxLayout(&bar);
    auto* item = new VxStatusBarItem("Resolution: 1.00", &bar);
    layout->addWidget(item);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // The spy must be connected before the double click, as it only records signals sent after
    // that.
    QSignalSpy spy(item, &VxStatusBarItem::itemDoubleClicked);
    QTest::mouseDClick(item, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(bar.count, 0);  // not passed on
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxMessageBox)
#include "test_vxmessagebox.moc"
