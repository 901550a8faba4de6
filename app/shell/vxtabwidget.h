// The tabs of the main window's central area: one page per view (the live
// camera, still images, processing results).
//
// The tab widget decides how pages close: one at a time (the tab's close
// button, a left double click on the tab, the context menu's "close") or
// all but one (the context menu's "close others", and all of them when the
// main window closes).  A view with unsaved work is asked about first; a
// view whose save was asked for and did not happen stays open.  Closing
// several pages asks about every unsaved one, shown and by its tab's name,
// before any page closes, so that a cancel keeps them all.  Pages that are
// not views are never asked, closed or deleted here.
//
// A page whose image is being saved shows a mark (and says so in its tool
// tip) until the save has ended.  Closing it waits for that: it is asked
// about, as it then stands, once its saves have ended.  A page saved on its
// way out closes once its file has been written; pages closed together
// close once all of theirs have.
//
// It also marks the current tab's title with "*" while its view holds
// unsaved work.  GUI thread.
#ifndef NELVA_SHELL_VXTABWIDGET_H
#define NELVA_SHELL_VXTABWIDGET_H

#include <QList>
#include <QPointer>
#include <QTabWidget>
#include <functional>

class QMenu;
class VxView;

class VxTabWidget : public QTabWidget {
  Q_OBJECT

 public:
  explicit VxTabWidget(QWidget* parent);

  // Closes every page but the one at `except` (-1: all).  Each page with
  // unsaved work is made current in turn and asked about by name (yes, no,
  // and while more are to be asked, yes or no for all of them), and saved
  // when the answer says so; only then do the pages close.  1 when every
  // page was closed; 0, with every page still open and the page current
  // that was, when the user cancelled or a save asked for did not happen.
  // 0 as well while pages are being saved (pages saved before, or saves
  // the answers started): they close later, once the saves have ended and
  // been written, and then `closedLater` runs when every page was closed.
  int closeAll(int except, const std::function<void()>& closedLater = {});
  // Marks (true) or unmarks the current tab's title.
  void setToSave(bool const& unsaved);
  // Removes the page's tab without asking and without its view's close,
  // and deletes the page once control is back in the event loop: for a
  // live view whose camera has gone.
  void dropPage(QWidget* page);

  // The tab bar's context menu: "close", "close others".
  QMenu* contextMenu() const { return menu_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void tabInserted(int index) override;

 protected slots:
  // Closes the page at `index` after asking; an index without a view does
  // nothing.
  void closeWidgetAt(int index);
  void onCloseAct();
  void onCloseOtherAct();

 private:
  // The page's tab title without the unsaved mark.
  QString pageName(QWidget* page) const;
  void removePage(VxView* view);
  // Closes the pages, the saved ones without their view's close; 0 when a
  // view refused.
  int closePages(const QList<QPointer<VxView>>& pages, const QList<QPointer<VxView>>& saved);
  // Runs `then` (queued) once every save of the views has ended; written:
  // each ended with its file written (a view gone meanwhile counts as
  // written).
  void afterSaves(const QList<QPointer<VxView>>& views, std::function<void(bool written)> then);

  QMenu* menu_ = nullptr;
  // Pages whose close waits for their saves.
  QList<QPointer<VxView>> closingLater_;
};

#endif  // NELVA_SHELL_VXTABWIDGET_H
