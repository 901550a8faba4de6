// The camera dock's title and the side bar that takes the dock's place:
// popping panels up beside their actions, toggling, the pop-up's bottom
// edge, bringing the dock back, rebuilding the actions.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDockWidget>
#include <QGroupBox>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "nelva_test.h"
#include "panels/vxhistwidget.h"
#include "panels/vxpanel.h"
#include "shell/maploader.h"
#include "shell/vxdockbar.h"

namespace {

// A panel whose body has a given height, as the dock would hand it over.
class TallPanel : public VxPanel {
 public:
  // initPanel is called from this constructor's body, when icon_ and bodyHeight_ are already set,
  // because the two overrides below read them. While the VxPanel constructor runs, a virtual call
  // would not reach those overrides.
  TallPanel(QWidget* titleBarParent, const char* icon, int bodyHeight)
      : VxPanel(nullptr), icon_(icon), bodyHeight_(bodyHeight) {
    titleBarParent_ = titleBarParent;
    initPanel();
  }
  // Both test panels pass the same text key, so the tests tell them apart by pointer rather than
  // by title.
  void initNavBar() override { makeNavBar(icon_, "ids_flip"); }
  void initGroupBox() override {
    makeEmptyGroupBox();
    groupBox_->setFixedHeight(bodyHeight_);
  }

 private:
  const char* icon_;
  int bodyHeight_;
};

int globalTop(const QWidget& widget) { return widget.mapToGlobal(QPoint(0, 0)).y(); }
// Uses height(), not height() - 1, so this is the line just below the widget; two widgets that end
// together give equal values.
int globalBottom(const QWidget& widget) {
  return widget.mapToGlobal(QPoint(0, widget.height())).y();
}

}  // namespace

// Qt Test calls init and cleanup around each test, so each one starts with a shown window, a bar
// and two panels of 60 pixels, none popped up. Triggering an action drives the bar, and the tests
// then compare shownPanel, the check marks and the container, which have to change together.
class TestVxDockBar : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts_.init("en", nelva::test::programFolder()); }

  void init() {
    window_ = new QWidget;
    window_->resize(800, 600);
    bar_ = new VxDockBar(window_);
    // The offset of 10 keeps the bar's coordinates apart from the window's: a pop-up placed
    // without adding it would miss the expected height by 10 pixels.
    bar_->move(0, 10);
    a_ = new TallPanel(window_, ":/images/flip.png", 60);
    b_ = new TallPanel(window_, ":/images/speed.png", 60);
    for (VxPanel* panel : {a_, b_}) panel->reset(true);  // the side bar shows bar mode
    bar_->addItem(a_);
    bar_->addItem(b_);
    bar_->resize(bar_->sizeHint().width(), 400);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
  }
  void cleanup() {
    delete a_;  // before the pop-up that may hold them
    delete b_;
    delete window_;
  }

  void theBarHoldsShowSeparatorPanelsAndTheEndMarker() {
    const QList<QAction*> actions = bar_->actions();
    QCOMPARE(actions.size(), 5);
    QVERIFY(!actions.at(0)->icon().isNull());
    QVERIFY(actions.at(1)->isSeparator());
    QCOMPARE(actions.at(2)->text(), a_->title);
    QVERIFY(actions.at(2)->isCheckable());
    QVERIFY(!actions.at(2)->isChecked());
    QVERIFY(!actions.at(3)->icon().isNull());
    // The marker is still last after two calls of addItem, so panels are inserted before it and
    // not appended.
    QVERIFY(!actions.at(4)->isEnabled());
    QVERIFY(actions.at(4)->text().isEmpty());
    QCOMPARE(bar_->orientation(), Qt::Vertical);
    QCOMPARE(bar_->iconSize(), QSize(20, 20));
    QVERIFY(!bar_->isMovable());
    QVERIFY(!bar_->isFloatable());
    QCOMPARE(bar_->allowedAreas(), Qt::LeftToolBarArea);
  }

  void addingNoPanelAddsNothing() {
    bar_->addItem(nullptr);
    QCOMPARE(bar_->actions().size(), 5);
  }

  void theSameActionTwiceShowsThenHidesThePanel() {
    QAction* action = panelAction(0);
    action->trigger();
    QCOMPARE(bar_->shownPanel(), static_cast<VxPanel*>(a_));
    QVERIFY(action->isChecked());
    QVERIFY(bar_->container()->isVisible());
    QVERIFY(a_->isVisible());

    action->trigger();
    QVERIFY(!bar_->shownPanel());
    QVERIFY(!action->isChecked());
    QVERIFY(!bar_->container()->isVisible());
    // isHidden is true only if the panel itself was hidden; a panel that is merely out of sight
    // because its container closed would fail here.
    QVERIFY(a_->isHidden());
  }

  void aSecondPanelTakesThePlaceOfTheFirstBesideItsAction() {
    panelAction(0)->trigger();
    panelAction(1)->trigger();
    QCOMPARE(bar_->shownPanel(), static_cast<VxPanel*>(b_));
    QVERIFY(a_->isHidden());
    QVERIFY(b_->isVisible());
    QVERIFY(!panelAction(0)->isChecked());
    QVERIFY(panelAction(1)->isChecked());
    QWidget* popup = bar_->container();
    QCOMPARE(popup->x(), bar_->x() + bar_->width() + 2);
    QCOMPARE(globalTop(*popup), bar_->mapToGlobal(bar_->actionGeometry(panelAction(1)).topLeft()).y());
    // The pop-up is exactly its content's size.
    QCOMPARE(popup->size(), popup->sizeHint());
  }

  void aPopUpNearTheBottomEndsWithTheBar() {
    // The old action still stands for the deleted panel, so the bar is rebuilt before anything is
    // triggered. cleanup later deletes the new b_.
    delete b_;
    b_ = new TallPanel(window_, ":/images/speed.png", 300);
    b_->reset(true);
    bar_->resetBar();
    bar_->addItem(a_);
    bar_->addItem(b_);
    bar_->resize(bar_->width(), 200);
    panelAction(1)->trigger();
    QWidget* popup = bar_->container();
    // Makes sure the case is the intended one: the pop-up must not fit below its action, or the
    // next check would prove nothing. With a body of 300 beside a bar of 200, equal bottoms put
    // the pop-up's top at least 100 pixels above the bar's.
    QVERIFY(popup->height() > 200 - bar_->actionGeometry(panelAction(1)).top());
    QCOMPARE(globalBottom(*popup), globalBottom(*bar_));
  }

  void hidingTheBarClosesThePopUpAndAsksForTheDock() {
    QSignalSpy hidden(bar_, &VxDockBar::sideBarHidden);
    panelAction(1)->trigger();
    bar_->actions().at(0)->trigger();
    QCOMPARE(hidden.count(), 1);
    QCOMPARE(hidden.at(0).at(0).toBool(), false);
    QVERIFY(!bar_->container()->isVisible());
    QVERIFY(bar_->isHidden());
    QVERIFY(!bar_->shownPanel());
    for (int i = 0; i < 2; ++i) QVERIFY(!panelAction(i)->isChecked());
  }

  void resettingRemovesOnlyThePanelActions() {
    panelAction(0)->trigger();
    bar_->resetBar();
    QCOMPARE(bar_->actions().size(), 3);
    QVERIFY(!bar_->container()->isVisible());
    QVERIFY(!bar_->shownPanel());
    // b_ now takes the place a_ had, index 2, so the trigger below also shows that the bar kept no
    // link from that position to the old panel.
    bar_->addItem(b_);
    QCOMPARE(bar_->actions().size(), 4);
    QCOMPARE(bar_->actions().at(2)->text(), b_->title);
    panelAction(0)->trigger();
    QCOMPARE(bar_->shownPanel(), static_cast<VxPanel*>(b_));
  }

  void theHistogramPanelIsToldOnShowAndHide() {
    VxHistPanel histogram(window_);
    histogram.reset(true);
    // Clears out a_ and b_ so that the histogram's action becomes panelAction(0).
    bar_->resetBar();
    bar_->addItem(&histogram);
    QSignalSpy told(&histogram, &VxHistPanel::histPanelHideStatusChanged);
    panelAction(0)->trigger();
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.at(0).at(0).toInt(), 9);
    panelAction(0)->trigger();
    QCOMPARE(told.count(), 2);
    bar_->resetBar();
    histogram.setParent(nullptr);  // out of the pop-up before it goes
  }

  void theDockTitleHidesTheDock() {
    VxDockTitle title(VxDockTitle::eCameraDock, nullptr);
    QCOMPARE(title.minimumSizeHint(), QSize(250, 20));
    QCOMPARE(title.sizeHint(), QSize(250, 20));
    QSignalSpy hide(&title, &VxDockTitle::hideDock);
    auto* button = title.findChild<QPushButton*>();
    QVERIFY(button);
    QVERIFY(!button->icon().isNull());
    button->click();
    QCOMPARE(hide.count(), 1);
  }

  void closingFromTheTitleClosesItsDock() {
    QMainWindow window;
    // The window owns the dock and the dock its title, so both go with the window on the stack and
    // need no delete.
    auto* dock = new QDockWidget(&window);
    auto* title = new VxDockTitle(VxDockTitle::eCameraDock, dock);
    dock->setTitleBarWidget(title);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    window.show();
    QVERIFY(dock->isVisible());
    QSignalSpy closed(title, &VxDockTitle::closeDock);
    title->onClickClose();
    QVERIFY(!dock->isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toInt(), 1);
  }

 private:
  // Skips the show action and the separator; i counts the panels in the order they were added
  // since the last resetBar.
  QAction* panelAction(int i) const { return bar_->actions().at(2 + i); }

  MapLoader texts_;
  QWidget* window_ = nullptr;
  VxDockBar* bar_ = nullptr;
  TallPanel* a_ = nullptr;
  TallPanel* b_ = nullptr;
};

NELVA_TEST_MAIN(TestVxDockBar)
#include "test_vxdockbar.moc"
