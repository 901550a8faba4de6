// Three small window parts of the main window around the camera dock:
// - VxDockTitle, the camera dock's title bar, one button that hides the dock;
// - VxDockBar, the narrow side bar that takes the dock's place while it is
//   hidden: one toggle action per setting panel, which pops that panel up
//   beside the bar, and a first action that brings the dock back;
// - VxAdvBar, the tool bar of the two live processings, stitching and
//   extended depth of field.
// GUI thread.
#ifndef NELVA_SHELL_VXDOCKBAR_H
#define NELVA_SHELL_VXDOCKBAR_H

#include <QSize>
#include <QToolBar>
#include <QVector>
#include <QWidget>

#include "camera/vxcameratypes.h"

class QAction;
class QActionGroup;
class QVBoxLayout;
class VxPanel;

class VxDockTitle : public QWidget {
  Q_OBJECT

 public:
  // The dock a title serves.
  enum eDockType {
    eCameraDock = 1,
  };

  VxDockTitle(eDockType type, QWidget* parent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;  // 250 x 20

 signals:
  // The hide button was clicked.
  void hideDock();
  void closeDock(int index);

 public slots:
  // Closes the dock the title belongs to and emits closeDock.
  void onClickClose();

 private:
  eDockType type_;
};

class VxDockBar : public QToolBar {
  Q_OBJECT

 public:
  // The pop-up container of the panels is a child of the parent (the main
  // window).
  explicit VxDockBar(QWidget* parent);

  // Appends an action for the panel (null: nothing) before the end marker.
  void addItem(VxPanel* panel);
  // Removes every panel action; no panel stays shown.
  void resetBar();

  // The panel popped up at present, or null.
  VxPanel* shownPanel() const { return shown_; }
  // The pop-up that holds the shown panel.
  QWidget* container() const { return container_; }

 signals:
  // The dock is wanted back (always false).
  void sideBarHidden(bool const& bFolder);

 public slots:
  // Hides the pop-up and the bar and asks for the dock.
  void onHide();
  // Pops the action's panel up beside it, or hides it when it is up.
  void onActionTriggered(QAction* a);

 private:
  void createToolBar();

  QAction* endMarker_ = nullptr;  // disabled, empty: the panel actions stand before it
  QWidget* container_ = nullptr;
  VxPanel* shown_ = nullptr;
  QActionGroup* actions_ = nullptr;
  QVBoxLayout* containerLayout_ = nullptr;
  QVector<VxPanel*> panels_;  // in the order of their actions
};

class VxAdvBar : public QToolBar {
  Q_OBJECT

 public:
  // Both actions start disabled.
  explicit VxAdvBar(QWidget* parent);

  void enableAdv(bool enabled);
  // Ends the processing started from the bar: emits process with its mode
  // and clears its flag.
  void reset();
  // Forgets which processing runs and enables both actions, emitting
  // nothing: the processing has already ended elsewhere (a failure, a
  // closed camera), and a later reset must not start it again.
  void clearRunning();

  QAction* stitchAction() const { return stitchAction_; }
  QAction* edfAction() const { return edfAction_; }
  bool isStitching() const { return stitching_; }
  bool isEdfRunning() const { return edfRunning_; }

 signals:
  // Start the mode's processing, or stop it when it runs.
  void process(eAdvMode mode);

 public slots:
  void onEVFActionClicked();
  void onEDFActionClicked();

 private:
  QAction* stitchAction_ = nullptr;
  QAction* edfAction_ = nullptr;
  bool stitching_ = false;
  bool edfRunning_ = false;
};

#endif  // NELVA_SHELL_VXDOCKBAR_H
