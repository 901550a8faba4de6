// The view tabs: closing pages with the save question, the unsaved mark.
#include "shell/vxtabwidget.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>

#include "shell/main.h"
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

unsigned askToSave(QWidget* parent, const QString& text, unsigned buttons) {
  VxMessageBox box(parent, text, buttons, kYes);
  return box.display();
}

// The question about one page among several, which names it.
QString namedQuestion(const QString& name) {
  return g_ml ? g_ml->format("ids_promptsavenamed", {name}) : name;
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
  const QPointer<VxView> view = qobject_cast<VxView*>(widget(index));
  if (!view) return;
  // The tab the user was on comes back once the question is answered,
  // unless it is the one that closes.
  const QPointer<QWidget> shownBefore = currentWidget();
  const auto showBefore = [this, &shownBefore] {
    if (shownBefore && indexOf(shownBefore) >= 0) setCurrentWidget(shownBefore);
  };
  bool save = false;
  if (view->saveEnabled()) {
    // The image asked about is the one on show, and the question names it:
    // the tab need not be the current one.
    setCurrentWidget(view);
    const unsigned answer = askToSave(this, namedQuestion(pageName(view)), kYes | kNo | kCancel);
    if (answer == kYes) {
      save = true;
    } else if (answer != kNo) {
      showBefore();
      return;  // cancelled or closed: the page stays
    }
  }
  // Closed when its tab is still there (a dropped tab went while the
  // question was up) and a save asked for happened.
  if (view && indexOf(view) >= 0 && view->closeView(save)) {
    removeTab(indexOf(view));
    delete view;
  }
  showBefore();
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
  QList<QPointer<VxView>> pages;
  for (int index = 0; index < count(); ++index) {
    auto* view = qobject_cast<VxView*>(widget(index));
    if (view && index != except) pages << view;
  }
  QList<QPointer<VxView>> unsaved;
  for (const QPointer<VxView>& view : qAsConst(pages))
    if (view->saveEnabled()) unsaved << view;

  // Every unsaved page is asked about, shown and by its name, and saved
  // when the user says so, before any page closes: a cancel, or a save that
  // did not happen, leaves every page open and the tab the user was on
  // current again.  (A save that did happen stays done.)
  const QPointer<QWidget> shownBefore = currentWidget();
  QList<QPointer<VxView>> saved;
  const auto keepAll = [this, &shownBefore, &saved] {
    for (const QPointer<VxView>& view : qAsConst(saved))
      if (view && indexOf(view) >= 0) setTabText(indexOf(view), pageName(view));
    if (shownBefore) setCurrentWidget(shownBefore);
    return 0;
  };
  enum class ForRest { Ask, Save, Discard };
  ForRest forRest = ForRest::Ask;
  for (int i = 0; i < unsaved.size() && forRest != ForRest::Discard; ++i) {
    VxView* view = unsaved.at(i);
    // Gone meanwhile (its tab dropped while a question was up).
    if (!view || indexOf(view) < 0) continue;
    // The page asked about, or saved, is the one on show.
    setCurrentWidget(view);
    bool save = forRest == ForRest::Save;
    if (forRest == ForRest::Ask) {
      // "for all" only where another page would be asked about after this one.
      const unsigned buttons = i + 1 < unsaved.size()
                                   ? (kYes | kNo | kYesToAll | kNoToAll | kCancel)
                                   : (kYes | kNo | kCancel);
      switch (askToSave(this, namedQuestion(pageName(view)), buttons)) {
        case kYes: save = true; break;
        case kNo: break;
        case kYesToAll:
          forRest = ForRest::Save;
          save = true;
          break;
        case kNoToAll: forRest = ForRest::Discard; break;
        default: return keepAll();  // cancelled or closed
      }
    }
    if (!view || indexOf(view) < 0) continue;
    if (save) {
      if (!view->closeView(true)) return keepAll();
      saved << view;
    }
  }

  int result = 1;
  for (int i = pages.size() - 1; i >= 0; --i) {
    VxView* view = pages.at(i);
    if (!view || indexOf(view) < 0) continue;
    // A saved page was made ready for closing by its save.
    if (!saved.contains(view) && !view->closeView(false)) {
      result = 0;
      continue;
    }
    removeTab(indexOf(view));
    delete view;
  }
  return result;
}

QString VxTabWidget::pageName(QWidget* page) const {
  QString name = tabText(indexOf(page));
  if (name.endsWith(QLatin1Char('*'))) name.chop(1);  // the unsaved mark
  return name;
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
