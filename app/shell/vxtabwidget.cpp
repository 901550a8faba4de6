// The view tabs: closing pages with the save question, the unsaved mark.
#include "shell/vxtabwidget.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>

#include "shell/maploader.h"
#include "shell/vxmessagebox.h"
#include "views/vxview.h"

namespace {

// Button flags and answers of the save question.
constexpr unsigned kYes = 0x02;
constexpr unsigned kNo = 0x01;
constexpr unsigned kYesToAll = 0x08;
constexpr unsigned kNoToAll = 0x04;
constexpr unsigned kCancel = 0x40;

unsigned askToSave(QWidget* parent, unsigned buttons) {
  VxMessageBox box(parent, MapLoader::text("IDD_PROMTSAVE.com"), buttons, kYes);
  return box.display();
}

}  // namespace

VxTabWidget::VxTabWidget(QWidget* parent) : QTabWidget(parent) {
  setTabsClosable(true);
  setUsesScrollButtons(true);
  setStyleSheet(QStringLiteral("QStackedWidget{background-color:rgb(171,171,171);border:none;}"));
  tabBar()->installEventFilter(this);
  connect(this, &QTabWidget::tabCloseRequested, this, &VxTabWidget::closeWidgetAt);

  menu_ = new QMenu(tabBar());
  menu_->addAction(MapLoader::text("nccls"), this, &VxTabWidget::onCloseAct);
  menu_->addAction(MapLoader::text("nccla"), this, &VxTabWidget::onCloseOtherAct);
  tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tabBar(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint&) { menu_->popup(QCursor::pos()); });
}

void VxTabWidget::closeWidgetAt(int index) {
  auto* view = qobject_cast<VxView*>(widget(index));
  if (!view) return;
  bool save = false;
  if (view->saveEnabled()) {
    const unsigned answer = askToSave(this, kYes | kNo | kCancel);
    if (answer == kYes) {
      save = true;
    } else if (answer != kNo) {
      return;  // cancelled or closed: the page stays
    }
  }
  if (!view->closeView(save)) return;  // the save did not happen: keep the image
  removeTab(index);
  delete view;
}

void VxTabWidget::dropPage(QWidget* page) {
  const int index = indexOf(page);
  if (index < 0) return;
  removeTab(index);
  page->deleteLater();
}

void VxTabWidget::onCloseAct() { closeWidgetAt(currentIndex()); }

void VxTabWidget::onCloseOtherAct() { closeAll(currentIndex()); }

int VxTabWidget::closeAll(int except) {
  enum class ForAll { None, Yes, No, Cancel };
  ForAll forAll = ForAll::None;
  int result = 1;
  for (int index = count() - 1; index >= 0; --index) {
    auto* view = qobject_cast<VxView*>(widget(index));
    if (index == except || !view) continue;
    bool save = false;
    if (forAll == ForAll::None && view->saveEnabled()) {
      const unsigned buttons = index > 0 ? (kYes | kNo | kYesToAll | kNoToAll | kCancel)
                                         : (kYes | kNo | kCancel);
      switch (askToSave(this, buttons)) {
        case kYes:
          save = true;
          break;
        case kNo:
          break;
        case kYesToAll:
          forAll = ForAll::Yes;
          break;
        case kNoToAll:
          forAll = ForAll::No;
          break;
        default:  // cancelled or closed
          forAll = ForAll::Cancel;
          break;
      }
    }
    if (forAll == ForAll::Yes) save = true;
    // A page whose save did not happen counts as a cancel: it and every
    // page not visited yet stay open.
    if (forAll == ForAll::Cancel || !view->closeView(save)) {
      forAll = ForAll::Cancel;
      result = 0;
      continue;
    }
    removeTab(index);
    delete view;
  }
  return result;
}

void VxTabWidget::setToSave(bool const& unsaved) {
  QString title = tabText(currentIndex());
  if (title.isEmpty()) return;
  const QChar mark = QLatin1Char('*');
  if (unsaved) {
    if (!title.endsWith(mark)) title += mark;
  } else if (title.endsWith(mark)) {
    title.chop(1);  // only the mark: a "*" inside a file name stays
  }
  setTabText(currentIndex(), title);
}

bool VxTabWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tabBar() && event->type() == QEvent::MouseButtonDblClick) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const int index = tabBar()->tabAt(mouse->pos());
      if (index >= 0) closeWidgetAt(index);
      return true;
    }
  }
  return QTabWidget::eventFilter(watched, event);
}
