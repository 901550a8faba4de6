// The camera dock's title, the side dock bar and the advanced bar.
#include "shell/vxdockbar.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QPushButton>
#include <QVBoxLayout>

#include "panels/vxhistwidget.h"
#include "panels/vxpanel.h"
#include "shell/main.h"
#include "shell/maploader.h"

// Implements the dock's title, the side bar and the advanced bar, which report to their owner
// through signals. The side bar ties actions to panels by position alone: addItem appends to the
// action group and to panels_, onActionTriggered turns the index in one into the index in the
// other, and resetBar empties both. shown_ decides whether a click pops a panel up or puts it
// away. The advanced bar keeps one flag per processing and emits the same signal for start and
// stop, so its flags must follow what really runs.
VxDockTitle::VxDockTitle(eDockType type, QWidget* parent) : QWidget(parent), type_(type) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* hideButton = new QPushButton(this);
  hideButton->setMinimumSize(20, 20);
  hideButton->setIcon(QIcon(QStringLiteral(":/images/hide.png")));
  hideButton->setStyleSheet(QStringLiteral("border: 0px"));
  layout->addWidget(hideButton, 0, Qt::AlignRight);
  connect(hideButton, &QPushButton::clicked, this, &VxDockTitle::hideDock);
}

QSize VxDockTitle::sizeHint() const { return minimumSizeHint(); }

QSize VxDockTitle::minimumSizeHint() const { return QSize(250, 20); }

void VxDockTitle::onClickClose() {
  // A dock widget becomes the parent of its title bar widget; under any other parent nothing is
  // closed and only the signal goes out.
  if (auto* dock = qobject_cast<QDockWidget*>(parentWidget())) dock->close();
  emit closeDock(type_);
}

VxDockBar::VxDockBar(QWidget* parent) : QToolBar(parent) {
  actions_ = new QActionGroup(this);
  actions_->setExclusive(true);
  connect(actions_, &QActionGroup::triggered, this, &VxDockBar::onActionTriggered);
  createToolBar();

  // A child of the parent, not of the bar, so that it can reach beyond the bar's narrow area;
  // hiding the bar therefore does not hide it.
  container_ = new QWidget(parent);
  containerLayout_ = new QVBoxLayout(container_);
  containerLayout_->setSizeConstraint(QLayout::SetFixedSize);
  containerLayout_->setContentsMargins(1, 1, 1, 1);
  container_->hide();
  setStyleSheet(QStringLiteral("border-bottom: none;"));
}

void VxDockBar::createToolBar() {
  setIconSize(QSize(20, 20));
  setFloatable(false);
  setMovable(false);
  setAllowedAreas(Qt::LeftToolBarArea);
  setOrientation(Qt::Vertical);
  addAction(QIcon(QStringLiteral(":/images/show.png")), QString(), this, &VxDockBar::onHide);
  addSeparator();
  endMarker_ = addAction(QString());
  endMarker_->setEnabled(false);
}

void VxDockBar::addItem(VxPanel* panel) {
  if (!panel) return;
  QIcon icon;
  icon.addFile(panel->iconPath, QSize(), QIcon::Normal, QIcon::Off);
  // An action created with the group as its parent joins the group by itself, at the index the
  // panel gets in panels_: the third panel added has index 2 in both.
  auto* action = new QAction(icon, panel->title, actions_);
  action->setCheckable(true);
  action->setChecked(false);
  panels_.append(panel);
  insertAction(endMarker_, action);
}

void VxDockBar::resetBar() {
  container_->hide();
  const QList<QAction*> panelActions = actions_->actions();
  for (QAction* action : panelActions) {
    actions_->removeAction(action);
    removeAction(action);
    delete action;
  }
  panels_.clear();
  shown_ = nullptr;
}

void VxDockBar::onActionTriggered(QAction* a) {
  const int i = actions_->actions().indexOf(a);
  if (i < 0 || i >= panels_.size()) return;
  VxPanel* panel = panels_.at(i);

  // Panels popped up earlier stay in the container's layout; hidden ones take no room, so the
  // container fits the new panel alone.
  for (VxPanel* each : qAsConst(panels_)) each->hide();
  a->setChecked(false);
  container_->hide();

  // The exclusive group reports a click on the checked action too, which is how a second click
  // closes the panel.
  if (panel == shown_) {
    shown_ = nullptr;
  } else {
    a->setChecked(true);
    container_->show();
    containerLayout_->addWidget(panel);
    panel->show();
    containerLayout_->activate();  // the container takes its content's size now

    int y = actionGeometry(a).top();
    // Keeps the lower edge within the bar: an action at 300 with a container 250 high in a bar of
    // 500 gives 550, so y becomes 250.
    if (y + container_->height() > height()) y = height() - container_->height();
    const QPoint place(width() + 2, y);
    QWidget* window = container_->parentWidget();
    // A child is placed in its parent's coordinates, a container without a parent in global ones.
    container_->move(window ? window->mapFromGlobal(mapToGlobal(place)) : mapToGlobal(place));
    container_->raise();
    shown_ = panel;
  }

  // The dock feeds the histogram only while its panel can be seen.
  if (auto* histogram = qobject_cast<VxHistPanel*>(panel))
    emit histogram->histPanelHideStatusChanged(9);
}

void VxDockBar::onHide() {
  // Unchecking from code does not emit triggered, so onActionTriggered does not run here.
  for (QAction* action : actions_->actions()) action->setChecked(false);
  container_->hide();
  hide();
  shown_ = nullptr;
  emit sideBarHidden(false);
}

VxAdvBar::VxAdvBar(QWidget* parent) : QToolBar(parent) {
  setIconSize(QSize(TOOLBARSIZE, TOOLBARSIZE));
  setAllowedAreas(Qt::TopToolBarArea);
  setFloatable(false);

  stitchAction_ = addAction(QIcon(QStringLiteral(":/images/evf.svg")), MapLoader::text("ids_stitch"));
  stitchAction_->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_T));
  connect(stitchAction_, &QAction::triggered, this, &VxAdvBar::onEVFActionClicked);
  edfAction_ = addAction(QIcon(QStringLiteral(":/images/edf.svg")), MapLoader::text("ids_edf"));
  edfAction_->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_F));
  connect(edfAction_, &QAction::triggered, this, &VxAdvBar::onEDFActionClicked);
  enableAdv(false);
}

void VxAdvBar::enableAdv(bool enabled) {
  stitchAction_->setEnabled(enabled);
  edfAction_->setEnabled(enabled);
}

void VxAdvBar::reset() {
  // At most one flag is set, as each click handler disables the other action while its own
  // processing runs. The flag falls before the signal, so a receiver already sees the bar idle.
  if (stitching_) {
    stitching_ = false;
    emit process(eAdvStitch);
  } else if (edfRunning_) {
    edfRunning_ = false;
    emit process(eAdvEdf);
  }
}

void VxAdvBar::clearRunning() {
  stitching_ = false;
  edfRunning_ = false;
  enableAdv(true);
}

void VxAdvBar::onEVFActionClicked() {
  const bool wasRunning = stitching_;
  stitching_ = !stitching_;
  // The first click finds false, sets the flag and locks the other action; the second finds true,
  // clears the flag and unlocks it.
  edfAction_->setEnabled(wasRunning);
  emit process(eAdvStitch);
}

void VxAdvBar::onEDFActionClicked() {
  const bool wasRunning = edfRunning_;
  edfRunning_ = !edfRunning_;
  stitchAction_->setEnabled(wasRunning);
  emit process(eAdvEdf);
}
