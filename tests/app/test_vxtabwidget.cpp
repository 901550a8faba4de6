// The view tabs: the save question when one page or all pages close (every
// question before any page closes, each naming its page on show), what each
// answer does, a save that did not happen, double clicks, the context menu
// and the unsaved mark.
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QtTest>
#include <functional>

#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/maploader.h"
#include "shell/vxmessagebox.h"
#include "shell/vxtabwidget.h"
#include "views/vxview.h"

using nelva::test::ModalAnswers;

namespace {

constexpr unsigned kYes = 0x02, kNo = 0x01, kYesToAll = 0x08, kNoToAll = 0x04, kCancel = 0x40;
using Codes = QList<unsigned>;
const Codes kThreeButtons = {kYes, kNo, kCancel};
const Codes kFiveButtons = {kYes, kNo, kYesToAll, kNoToAll, kCancel};

// A view whose unsaved state and save result a test sets; it records how
// it was asked to close.
class FakeView : public VxView {
 public:
  FakeView(bool unsaved, QStringList* log) : unsaved_(unsaved), log_(log) {}
  eViewType type() const override { return eStillView; }
  void present(void*, int, int) override {}
  bool saveEnabled() const override { return unsaved_; }
  bool closeView(bool save) override {
    if (log_) *log_ << objectName() + (save ? ":save" : ":close");
    if (save && onSave) onSave();
    return !save || saveWorks;
  }
  bool saveWorks = true;
  std::function<void()> onSave;

 private:
  bool unsaved_;
  QStringList* log_;
};

}  // namespace

class TestVxTabWidget : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts_.init("en", nelva::test::programFolder()); }

  void init() {
    log_.clear();
    views_.clear();
    tabs_ = new VxTabWidget(nullptr);
    tabs_->resize(600, 400);
  }
  void cleanup() { delete tabs_; }

  void theWidgetIsBuiltForViews() {
    QVERIFY(tabs_->tabsClosable());
    QVERIFY(tabs_->usesScrollButtons());
    QCOMPARE(tabs_->tabBar()->contextMenuPolicy(), Qt::CustomContextMenu);
    const QList<QAction*> actions = tabs_->contextMenu()->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0)->text(), texts_.value("nccls"));
    QCOMPARE(actions.at(1)->text(), texts_.value("nccla"));
  }

  void oneUnsavedTab_data() {
    QTest::addColumn<int>("answer");  // a button code, 0: Escape, -1: the window closed
    QTest::addColumn<QStringList>("closed");
    QTest::newRow("yes saves") << int(kYes) << QStringList{"v0:save"};
    QTest::newRow("no closes") << int(kNo) << QStringList{"v0:close"};
    QTest::newRow("cancel keeps") << int(kCancel) << QStringList{};
    QTest::newRow("Escape keeps") << 0 << QStringList{};
    QTest::newRow("closing the box keeps") << -1 << QStringList{};
  }
  // The X of a tab behind the current one: its image is shown while the
  // question names it, and the tab the user was on comes back after.
  void oneUnsavedTab() {
    QFETCH(int, answer);
    QFETCH(QStringList, closed);
    QPointer<FakeView> view = addView(true);
    tabs_->setTabText(0, QStringLiteral("a.png*"));
    FakeView* other = addView(false);
    tabs_->setCurrentWidget(other);
    QString shown;
    ModalAnswers answers;
    answers.act([&](QDialog& dialog) {
      shown = tabs_->tabText(tabs_->currentIndex());
      if (answer > 0) static_cast<VxMessageBox&>(dialog).button(unsigned(answer))->click();
      if (answer == 0)
        QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, Qt::Key_Escape);
      if (answer < 0) dialog.close();
    });

    // The X of the tab, where the style puts it.
    tabs_->show();
    QVERIFY(QTest::qWaitForWindowExposed(tabs_));
    QWidget* close = tabs_->tabBar()->tabButton(0, QTabBar::RightSide);
    if (!close) close = tabs_->tabBar()->tabButton(0, QTabBar::LeftSide);
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(shown, QStringLiteral("a.png*"));
    QCOMPARE(answers.boxes().at(0).text,
             texts_.format("ids_promptsavenamed", {QStringLiteral("a.png")}));
    QCOMPARE(answers.boxes().at(0).codes, kThreeButtons);
    QCOMPARE(answers.boxes().at(0).defaultCode, kYes);
    QCOMPARE(log_, closed);
    QCOMPARE(view.isNull(), !closed.isEmpty());
    QCOMPARE(tabs_->count(), closed.isEmpty() ? 2 : 1);
    QCOMPARE(tabs_->currentWidget(), static_cast<QWidget*>(other));
  }

  void aViewWithoutUnsavedWorkClosesWithoutAQuestion() {
    QPointer<FakeView> view = addView(false);
    ModalAnswers answers;
    emit tabs_->tabCloseRequested(0);
    QVERIFY(answers.boxes().isEmpty());
    QCOMPARE(log_, QStringList{"v0:close"});
    QVERIFY(view.isNull());
  }

  // The image would be lost: a save that failed or was cancelled in its
  // own dialog keeps the tab.
  void aFailedSaveKeepsItsTab() {
    QPointer<FakeView> view = addView(true);
    view->saveWorks = false;
    ModalAnswers answers;
    answers.pressButton(kYes);
    emit tabs_->tabCloseRequested(0);
    QCOMPARE(log_, QStringList{"v0:save"});
    QVERIFY(!view.isNull());
    QCOMPARE(tabs_->count(), 1);
  }

  void pagesThatAreNoViewsAreLeftAlone() {
    QPointer<QWidget> plain = new QWidget;
    tabs_->addTab(plain, "plain");
    addView(true);
    ModalAnswers answers;
    answers.pressButton(kNo);
    emit tabs_->tabCloseRequested(0);
    QCOMPARE(tabs_->count(), 2);
    QCOMPARE(tabs_->closeAll(-1), 1);
    QCOMPARE(tabs_->count(), 1);
    QCOMPARE(tabs_->widget(0), plain.data());
    QVERIFY(answers.boxes().size() == 1);
  }

  void noForAllClosesEveryTabAfterOneQuestion() {
    addViews({true, true, true});
    ModalAnswers answers;
    answers.pressButton(kNoToAll);
    QCOMPARE(tabs_->closeAll(-1), 1);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().at(0).codes, kFiveButtons);
    QCOMPARE(log_, (QStringList{"v2:close", "v1:close", "v0:close"}));
    QCOMPARE(tabs_->count(), 0);
  }

  // Each question names its page, whose tab is the one on show while it is
  // asked; the page's unsaved mark is not part of the name.
  void everyUnsavedPageIsAskedAboutShownAndByName() {
    addViews({true, false, true});
    tabs_->setTabText(0, QStringLiteral("Stitch1*"));
    tabs_->setTabText(2, QStringLiteral("a.png*"));
    tabs_->setCurrentIndex(1);
    QStringList shown;
    ModalAnswers answers;
    for (int i = 0; i < 2; ++i)
      answers.act([&](QDialog& dialog) {
        shown << tabs_->tabText(tabs_->currentIndex());
        static_cast<VxMessageBox&>(dialog).button(kNo)->click();
      });
    QCOMPARE(tabs_->closeAll(-1), 1);
    QCOMPARE(shown, (QStringList{"Stitch1*", "a.png*"}));
    QCOMPARE(answers.boxes().size(), 2);
    QCOMPARE(answers.boxes().at(0).text, texts_.format("ids_promptsavenamed", {QStringLiteral("Stitch1")}));
    QCOMPARE(answers.boxes().at(1).text, texts_.format("ids_promptsavenamed", {QStringLiteral("a.png")}));
    QVERIFY(answers.boxes().at(0).text.contains(QStringLiteral("\"Stitch1\"")));
    QCOMPARE(answers.boxes().at(0).defaultCode, kYes);
  }

  // Nothing closes before every answer is in: a cancel after a "no" (or
  // after a save) keeps every page, and the tab the user was on comes back.
  void aCancelClosesNothing_data() {
    QTest::addColumn<Codes>("presses");
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("cancel at once") << Codes{kCancel} << QStringList{};
    QTest::newRow("no, then cancel") << Codes{kNo, kCancel} << QStringList{};
    QTest::newRow("no, no, then cancel") << Codes{kNo, kNo, kCancel} << QStringList{};
    QTest::newRow("yes, then cancel") << Codes{kYes, kCancel} << QStringList{"v0:save"};
  }
  void aCancelClosesNothing() {
    QFETCH(Codes, presses);
    QFETCH(QStringList, logged);
    addViews({true, true, false, true});
    for (int i : {0, 1, 3}) tabs_->setTabText(i, tabs_->tabText(i) + QLatin1Char('*'));
    tabs_->setCurrentIndex(2);
    ModalAnswers answers;
    for (unsigned code : presses) answers.pressButton(code);
    QCOMPARE(tabs_->closeAll(-1), 0);
    QCOMPARE(answers.boxes().size(), presses.size());
    QCOMPARE(answers.unanswered(), 0);
    QCOMPARE(log_, logged);
    QCOMPARE(tabs_->count(), 4);
    for (int i = 0; i < 4; ++i) QCOMPARE(tabs_->widget(i), static_cast<QWidget*>(views_.at(i)));
    QCOMPARE(tabs_->currentIndex(), 2);
    // A page that was saved on the way no longer reads as unsaved.
    QCOMPARE(tabs_->tabText(0), logged.isEmpty() ? QStringLiteral("v0*") : QStringLiteral("v0"));
    QCOMPARE(tabs_->tabText(1), QStringLiteral("v1*"));
  }

  // Yes for all saves the unsaved pages still to be asked about, each
  // shown while it saves, and none that holds no unsaved work.
  void yesForAllSavesTheRemainingUnsavedPages() {
    addViews({false, true, false, true, true});
    QStringList shownAtSave;
    for (FakeView* view : qAsConst(views_))
      view->onSave = [this, &shownAtSave] { shownAtSave << tabs_->tabText(tabs_->currentIndex()); };
    ModalAnswers answers;
    answers.pressButton(kYesToAll);
    QCOMPARE(tabs_->closeAll(-1), 1);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(log_, (QStringList{"v1:save", "v3:save", "v4:save", "v2:close", "v0:close"}));
    QCOMPARE(shownAtSave, (QStringList{"v1", "v3", "v4"}));
    QCOMPARE(tabs_->count(), 0);
  }

  void aFailedSaveInCloseAllCountsAsACancel() {
    addViews({true, true, true});
    views_.at(1)->saveWorks = false;
    ModalAnswers answers;
    answers.pressButton(kNo);
    answers.pressButton(kYes);
    QCOMPARE(tabs_->closeAll(-1), 0);
    QCOMPARE(answers.boxes().size(), 2);  // nothing asked after the failure
    QCOMPARE(log_, QStringList{"v1:save"});
    QCOMPARE(tabs_->count(), 3);
  }

  // "For all" is offered while another page waits for its question.
  void theLastQuestionOffersThreeButtons() {
    addViews({true, false, true});
    ModalAnswers answers;
    answers.pressButton(kYes);
    answers.pressButton(kYes);
    QCOMPARE(tabs_->closeAll(-1), 1);
    QCOMPARE(answers.boxes().at(0).codes, kFiveButtons);
    QCOMPARE(answers.boxes().at(1).codes, kThreeButtons);
    QCOMPARE(log_, (QStringList{"v0:save", "v2:save", "v1:close"}));
  }

  void closeAllKeepsTheExceptedTab() {
    addViews({true, false, true, false});
    ModalAnswers answers;
    answers.pressButton(kNo);
    answers.pressButton(kNo);
    QCOMPARE(tabs_->closeAll(2), 1);
    QCOMPARE(tabs_->count(), 1);
    QCOMPARE(tabs_->widget(0), static_cast<QWidget*>(views_.at(2)));
    QCOMPARE(log_, (QStringList{"v3:close", "v1:close", "v0:close"}));
    QCOMPARE(answers.boxes().size(), 1);  // only v0 held work among the others
  }

  void theContextMenuActsOnTheCurrentTab() {
    addViews({false, false, false});
    tabs_->setCurrentIndex(1);
    ModalAnswers answers;
    tabs_->contextMenu()->actions().at(0)->trigger();
    QCOMPARE(log_, QStringList{"v1:close"});
    tabs_->setCurrentIndex(0);
    tabs_->contextMenu()->actions().at(1)->trigger();
    QCOMPARE(log_, (QStringList{"v1:close", "v2:close"}));
    QCOMPARE(tabs_->count(), 1);
  }

  void aLeftDoubleClickOnATabClosesIt() {
    addViews({false, false});
    tabs_->show();
    QVERIFY(QTest::qWaitForWindowExposed(tabs_));
    QTabBar* bar = tabs_->tabBar();
    QTest::mouseDClick(bar, Qt::RightButton, Qt::NoModifier, bar->tabRect(1).center());
    QCOMPARE(tabs_->count(), 2);
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier,
                       QPoint(bar->tabRect(1).right() + 40, bar->height() / 2));
    QCOMPARE(tabs_->count(), 2);
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    QCOMPARE(tabs_->count(), 1);
    QCOMPARE(log_, QStringList{"v1:close"});
  }

  void theUnsavedMark_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<bool>>("marks");
    QTest::addColumn<QString>("result");
    QTest::newRow("marked once") << "img.png" << QList<bool>{true, true} << "img.png*";
    QTest::newRow("and unmarked") << "img.png" << QList<bool>{true, true, false} << "img.png";
    QTest::newRow("a star in the name stays") << "a*b.png" << QList<bool>{true, false}
                                              << "a*b.png";
    QTest::newRow("unmarking an unmarked title") << "a*b.png" << QList<bool>{false} << "a*b.png";
    QTest::newRow("an empty title") << "" << QList<bool>{true} << "";
  }
  void theUnsavedMark() {
    QFETCH(QString, title);
    QFETCH(QList<bool>, marks);
    QFETCH(QString, result);
    addViews({false, false});
    tabs_->setTabText(1, title);
    tabs_->setCurrentIndex(1);
    for (bool mark : marks) tabs_->setToSave(mark);
    QCOMPARE(tabs_->tabText(1), result);
    QCOMPARE(tabs_->tabText(0), QStringLiteral("v0"));
  }

 private:
  FakeView* addView(bool unsaved) {
    auto* view = new FakeView(unsaved, &log_);
    view->setObjectName(QStringLiteral("v%1").arg(views_.size()));
    views_ << view;
    tabs_->addTab(view, view->objectName());
    return view;
  }
  void addViews(const QList<bool>& unsaved) {
    for (bool each : unsaved) addView(each);
  }

  MapLoader texts_;
  VxTabWidget* tabs_ = nullptr;
  QList<FakeView*> views_;
  QStringList log_;
};

NELVA_TEST_MAIN(TestVxTabWidget)
#include "test_vxtabwidget.moc"
