// The view tabs: closing pages with the save question, the unsaved mark.
#include "shell/vxtabwidget.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTabBar>
#include <memory>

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

// The mark of a tab whose image is being saved: an arrow down into a tray.
QIcon savingMark() {
  QPixmap mark(16, 16);
  mark.fill(Qt::transparent);
  QPainter painter(&mark);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(40, 90, 160), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawLine(QPointF(8, 2), QPointF(8, 10));
  painter.drawPolyline(QPolygonF({QPointF(4.5, 7), QPointF(8, 10.5), QPointF(11.5, 7)}));
  painter.drawPolyline(
      QPolygonF({QPointF(2, 10), QPointF(2, 14), QPointF(14, 14), QPointF(14, 10)}));
  return QIcon(mark);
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
  // A page being saved is asked about once its saves have ended, as it
  // then stands.
  if (view->isSaving()) {
    if (closingLater_.contains(view)) return;
    closingLater_ << view;
    afterSaves({view}, [this, view](bool) {
      closingLater_.removeAll(view);
      if (view) closeWidgetAt(indexOf(view));
    });
    return;
  }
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
  if (view && indexOf(view) >= 0) {
    if (view->closeView(save)) {
      removePage(view);
    } else if (view->isSaving()) {
      // The save it started closes the page once the file holds the
      // image; a save that did not happen keeps it.
      afterSaves({view}, [this, view](bool written) {
        if (written && view && indexOf(view) >= 0 && view->closeView(false)) removePage(view);
      });
    }
  }
  showBefore();
}

void VxTabWidget::removePage(VxView* view) {
  removeTab(indexOf(view));
  delete view;
}

void VxTabWidget::afterSaves(const QList<QPointer<VxView>>& views,
                             std::function<void(bool written)> then) {
  struct Waiting {
    int views = 0;
    bool written = true;
    std::function<void(bool)> then;
  };
  auto waiting = std::make_shared<Waiting>();
  waiting->then = std::move(then);
  for (const QPointer<VxView>& view : views)
    if (view && view->isSaving()) ++waiting->views;
  const auto oneEnded = [this, waiting](bool written) {
    waiting->written = waiting->written && written;
    if (--waiting->views > 0) return;
    // After the view's own signal has been handled: the page may go then.
    QMetaObject::invokeMethod(
        this, [waiting] { waiting->then(waiting->written); }, Qt::QueuedConnection);
  };
  if (waiting->views == 0) {
    ++waiting->views;
    oneEnded(true);
    return;
  }
  for (const QPointer<VxView>& view : views) {
    if (!view || !view->isSaving()) continue;
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    const auto ended = [connections, oneEnded](bool written) {
      for (const QMetaObject::Connection& connection : qAsConst(*connections))
        disconnect(connection);
      oneEnded(written);
    };
    // A view saving more than once counts once its last save has ended; a
    // page that went meanwhile holds nothing up.
    auto written = std::make_shared<bool>(true);
    VxView* saving = view;
    *connections << connect(saving, &VxView::saveEnded, this,
                            [saving, written, ended](const QString&, bool ok) {
                              *written = *written && ok;
                              if (!saving->isSaving()) ended(*written);
                            })
                 << connect(saving, &QObject::destroyed, this, [ended] { ended(true); });
  }
}

void VxTabWidget::dropPage(QWidget* page) {
  const int index = indexOf(page);
  if (index < 0) return;
  removeTab(index);
  page->deleteLater();
}

void VxTabWidget::onCloseAct() { closeWidgetAt(currentIndex()); }

void VxTabWidget::onCloseOtherAct() { closeAll(currentIndex()); }

int VxTabWidget::closeAll(int except, const std::function<void()>& closedLater) {
  const QPointer<QWidget> kept = except >= 0 ? widget(except) : nullptr;
  QList<QPointer<VxView>> pages;
  for (int index = 0; index < count(); ++index) {
    auto* view = qobject_cast<VxView*>(widget(index));
    if (view && index != except) pages << view;
  }
  // Pages being saved are asked about once their saves have ended, as they
  // then stand: everything starts again then.
  QList<QPointer<VxView>> saving;
  for (const QPointer<VxView>& view : qAsConst(pages))
    if (view->isSaving()) saving << view;
  if (!saving.isEmpty()) {
    afterSaves(saving, [this, kept, closedLater](bool) {
      if (closeAll(kept ? indexOf(kept) : -1, closedLater) && closedLater) closedLater();
    });
    return 0;
  }
  QList<QPointer<VxView>> unsaved;
  for (const QPointer<VxView>& view : qAsConst(pages))
    if (view->saveEnabled()) unsaved << view;

  // Every unsaved page is asked about, shown and by its name, and saved
  // when the user says so, before any page closes: a cancel, or a save that
  // did not happen, leaves every page open and the tab the user was on
  // current again.  (A save that did happen stays done.)  Saves are
  // written while the questions go on; the pages close once every one of
  // them has been written.
  const QPointer<QWidget> shownBefore = currentWidget();
  QList<QPointer<VxView>> saved;
  const auto keepAll = [this, shownBefore](const QList<QPointer<VxView>>& saved) {
    for (const QPointer<VxView>& view : saved)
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
        default:
          return keepAll(saved);  // cancelled or closed
      }
    }
    if (!view || indexOf(view) < 0) continue;
    if (save) {
      if (!view->closeView(true) && !view->isSaving()) return keepAll(saved);
      saved << view;
    }
  }
  QList<QPointer<VxView>> writing;
  for (const QPointer<VxView>& view : qAsConst(saved))
    if (view && view->isSaving()) writing << view;
  if (writing.isEmpty()) return closePages(pages, saved);
  afterSaves(writing, [this, pages, saved, keepAll, closedLater](bool written) {
    if (!written) {
      keepAll(saved);
      return;
    }
    if (closePages(pages, saved) && closedLater) closedLater();
  });
  return 0;
}

int VxTabWidget::closePages(const QList<QPointer<VxView>>& pages,
                            const QList<QPointer<VxView>>& saved) {
  int result = 1;
  for (int i = pages.size() - 1; i >= 0; --i) {
    VxView* view = pages.at(i);
    if (!view || indexOf(view) < 0) continue;
    // A saved page was made ready for closing by its save.
    if (!saved.contains(view) && !view->closeView(false)) {
      result = 0;
      continue;
    }
    removePage(view);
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

void VxTabWidget::tabInserted(int index) {
  QTabWidget::tabInserted(index);
  auto* view = qobject_cast<VxView*>(widget(index));
  if (!view || view->property("savingMarked").toBool()) return;
  view->setProperty("savingMarked", true);
  connect(view, &VxView::savingChanged, this, [this, view](bool saving) {
    const int at = indexOf(view);
    if (at < 0) return;
    setTabIcon(at, saving ? savingMark() : QIcon());
    setTabToolTip(at, saving ? MapLoader::text("ids_saving") : QString());
  });
  if (view->isSaving()) {
    setTabIcon(index, savingMark());
    setTabToolTip(index, MapLoader::text("ids_saving"));
  }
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
