// The advanced bar: one live processing at a time, its reset, the clearing
// after a processing ended elsewhere, and the shortcuts.
#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include "nelva_test.h"
#include "shell/maploader.h"
#include "shell/vxdockbar.h"

// Lets the mode travel in a QVariant, which is how QSignalSpy stores signal arguments and modes()
// reads them back.
Q_DECLARE_METATYPE(eAdvMode)

namespace {

// The modes of the recorded emissions, oldest first, as ints: one comparison then checks which
// processing was signalled, how often and in what order.
QList<int> modes(const QSignalSpy& spy) {
  QList<int> list;
  for (const QList<QVariant>& call : spy) list << call.at(0).value<eAdvMode>();
  return list;
}

}  // namespace

class TestVxAdvBar : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Done once before any spy exists, since QSignalSpy has to know the argument's type to record
    // it.
    qRegisterMetaType<eAdvMode>();
    texts_.init("en", nelva::test::programFolder());
  }

  void init() {
    window_ = new QWidget;
    bar_ = new VxAdvBar(window_);
    window_->show();
    // Shortcuts reach their actions through the active window, so the key clicks in the last test
    // depend on this and on the wait below.
    QApplication::setActiveWindow(window_);
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }
  // The bar goes with the window, its parent, so every test starts with a new bar that has nothing
  // running.
  void cleanup() { delete window_; }

  // A disabled QAction ignores trigger(), which is why the other tests call enableAdv(true) before
  // they start a processing.
  void bothActionsStartDisabled() {
    QCOMPARE(bar_->iconSize(), QSize(22, 22));
    QCOMPARE(bar_->allowedAreas(), Qt::TopToolBarArea);
    QVERIFY(!bar_->isFloatable());
    QCOMPARE(bar_->actions(), (QList<QAction*>{bar_->stitchAction(), bar_->edfAction()}));
    QCOMPARE(bar_->stitchAction()->text(), texts_.value("ids_stitch"));
    QCOMPARE(bar_->edfAction()->text(), texts_.value("ids_edf"));
    QCOMPARE(bar_->stitchAction()->shortcut(), QKeySequence("Ctrl+T"));
    QCOMPARE(bar_->edfAction()->shortcut(), QKeySequence("Ctrl+F"));
    QVERIFY(!bar_->stitchAction()->icon().isNull());
    QVERIFY(!bar_->edfAction()->icon().isNull());
    QVERIFY(!bar_->stitchAction()->isEnabled());
    QVERIFY(!bar_->edfAction()->isEnabled());
  }

  void oneProcessingAtATime_data() {
    QTest::addColumn<bool>("stitch");
    QTest::newRow("stitching") << true;
    QTest::newRow("depth of field") << false;
  }
  void oneProcessingAtATime() {
    QFETCH(bool, stitch);
    bar_->enableAdv(true);
    QAction* own = stitch ? bar_->stitchAction() : bar_->edfAction();
    QAction* other = stitch ? bar_->edfAction() : bar_->stitchAction();
    const int mode = stitch ? eAdvStitch : eAdvEdf;
    QSignalSpy process(bar_, &VxAdvBar::process);

    // The signal carries the mode but not whether it starts or stops: both triggers emit the same
    // value, and isStitching() or isEdfRunning() tells the two apart.
    own->trigger();
    QCOMPARE(modes(process), QList<int>{mode});
    QVERIFY(!other->isEnabled());
    QVERIFY(own->isEnabled());
    QCOMPARE(stitch ? bar_->isStitching() : bar_->isEdfRunning(), true);

    own->trigger();  // the second trigger stops it
    // The spy was not cleared, so the list holds the start and the stop.
    QCOMPARE(modes(process), (QList<int>{mode, mode}));
    QVERIFY(other->isEnabled());
    QVERIFY(!bar_->isStitching() && !bar_->isEdfRunning());
  }

  void resetEndsTheRunningProcessingOnce() {
    bar_->enableAdv(true);
    QSignalSpy process(bar_, &VxAdvBar::process);
    // With nothing running, a reset has nothing to stop and stays silent.
    bar_->reset();
    QVERIFY(process.isEmpty());

    bar_->edfAction()->trigger();
    // Drops the start's emission, so what follows counts the resets alone.
    process.clear();
    bar_->reset();
    QCOMPARE(modes(process), QList<int>{eAdvEdf});
    QVERIFY(!bar_->isEdfRunning());
    QVERIFY(!bar_->stitchAction()->isEnabled());  // the enabling is left to the caller
    bar_->reset();
    // Still the one emission of the first reset: the second found nothing running.
    QCOMPARE(process.count(), 1);

    // Needed again because the reset left the actions disabled, and a disabled action could not
    // start the stitching.
    bar_->enableAdv(true);
    bar_->stitchAction()->trigger();
    process.clear();
    bar_->reset();
    QCOMPARE(modes(process), QList<int>{eAdvStitch});
  }

  // A processing that ended without the bar (a failed stitching, a closed
  // camera) must not be started again by the next reset.
  void clearingAfterAnEndElsewhereEmitsNothing() {
    bar_->enableAdv(true);
    bar_->stitchAction()->trigger();
    // Made after the trigger, so the start is not recorded and any emission seen comes from
    // clearRunning() or reset().
    QSignalSpy process(bar_, &VxAdvBar::process);
    // Unlike reset(), this drops the running state without a signal and leaves both actions
    // enabled. As a stop and a start emit the same value, a signal here could be taken for a new
    // start.
    bar_->clearRunning();
    QVERIFY(process.isEmpty());
    QVERIFY(!bar_->isStitching());
    QVERIFY(bar_->stitchAction()->isEnabled());
    QVERIFY(bar_->edfAction()->isEnabled());
    bar_->reset();
    QVERIFY(process.isEmpty());
    bar_->edfAction()->trigger();  // a new start is a start
    QCOMPARE(modes(process), QList<int>{eAdvEdf});
    QVERIFY(bar_->isEdfRunning());
  }

  void theShortcutsWorkOnlyWhileEnabled() {
    QSignalSpy process(bar_, &VxAdvBar::process);
    QTest::keyClick(window_, Qt::Key_T, Qt::ControlModifier);
    QTest::keyClick(window_, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(process.isEmpty());
    bar_->enableAdv(true);
    QTest::keyClick(window_, Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(modes(process), QList<int>{eAdvStitch});
    QTest::keyClick(window_, Qt::Key_F, Qt::ControlModifier);  // disabled while stitching
    QTest::keyClick(window_, Qt::Key_T, Qt::ControlModifier);
    QTest::keyClick(window_, Qt::Key_F, Qt::ControlModifier);
    // Of the six key presses three count: the first two met disabled actions and the first Ctrl+F
    // after enabling met a running stitching. The second Ctrl+T stopped that, which freed the last
    // Ctrl+F to start the other processing.
    QCOMPARE(modes(process), (QList<int>{eAdvStitch, eAdvStitch, eAdvEdf}));
  }

 private:
  // Loaded once and kept for all tests, as the source of the captions the actions are compared
  // with.
  MapLoader texts_;
  QWidget* window_ = nullptr;
  VxAdvBar* bar_ = nullptr;
};

NELVA_TEST_MAIN(TestVxAdvBar)
#include "test_vxadvbar.moc"
