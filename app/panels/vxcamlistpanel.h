// The first panel of the camera dock: the cameras that can be opened, one
// clickable entry each (camera-library devices, video devices and the first
// network device), or one placeholder entry when there is none.
//
// Each entry is a `VxLabel` followed by a separator line; a left press on
// a label of a real device, or Return, Enter or Space while it has the
// focus, emits `camClicked` with a copy of its entry.  The list is one stop
// of the Tab order, right after the panel's collapse button: one entry of a
// real device takes Tab (the first, or the one last clicked or moved to),
// the arrow keys (and Home, End) move the focus and that stop through the
// others; a click gives an entry the focus as well.  Every entry is named
// for accessibility by its text.  The dock fills the list (it knows the
// devices).  GUI thread.
#ifndef NELVA_PANELS_VXCAMLISTPANEL_H
#define NELVA_PANELS_VXCAMLISTPANEL_H

#include <QLabel>
#include <QList>
#include <QMetaType>
#include <QString>

#include "panels/vxpanel.h"

class QLayout;
class QVBoxLayout;

// One entry of the camera list.
struct VXCamList {
  // 0 placeholder (not clickable), 1 camera-library device, 2 network
  // device, 3 video device.
  int kind = 0;
  QString name;  // the text shown
  // Position in the dock's table of that kind; 0 for the placeholder and
  // the network entry.
  int index = 0;
};
Q_DECLARE_METATYPE(VXCamList)

// One entry's text in the list, clickable unless it is the placeholder
// (kind 0).  While no camera is open an entry is underlined, with a
// pointing hand, under the mouse, and underlined and framed while it has
// the focus; while one is open, its entry is underlined and the others,
// whose clicks are refused, stay plain (framed while they have the focus).
class VxLabel : public QLabel {
  Q_OBJECT

 public:
  enum class Look {
    Openable,  // a click opens it: underlined under the mouse
    Open,      // the open camera's: underlined
    Refused,   // another camera is open: plain
  };

  VxLabel(const QString& text, int kind, int position, QWidget* parent);

  int kind() const { return kind_; }
  int position() const { return position_; }
  void setLook(Look look);
  Look look() const { return look_; }

 signals:
  void onCamClicked(int index);
  // An arrow, Home or End key: the focus goes `step` entries on (negative:
  // back), as far as the list reaches.
  void stepRequested(int position, int step);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void applyLook();

  int kind_;
  int position_;
  Look look_ = Look::Openable;
  bool hovered_ = false;
};

class VxCamListPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxCamListPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  // Adds an entry unless one of that kind and name is listed.
  void addCam(const QString& name, int kind, int index);
  void clearCamList();
  QList<VXCamList> getCamList() const;
  // Marks the entry at `position` as the open camera's and the others as
  // refusing their clicks; -1: no camera is open.
  void markOpen(int position);
  // Empties a layout and the layouts inside it, deleting their widgets.
  void remove(QLayout* layout);

 signals:
  void camClicked(VXCamList entry);

 private slots:
  void onCamClicked(int position);
  void onStepRequested(int position, int step);
  void restoreFocus();

 private:
  // The labels of real devices, in list order.
  QList<VxLabel*> deviceLabels() const;
  // Makes the label the list's stop in the Tab order.
  void makeTabStop(VxLabel* label);

  QVBoxLayout* listLayout_ = nullptr;
  QList<VXCamList> entries_;
  // The entry that had the focus when the list was cleared (a refill
  // after a hot plug): it takes the focus again once the list is filled,
  // or, gone, the list's stop in the Tab order or its collapse button.
  QString refocusName_;
  int refocusKind_ = 0;
};

#endif  // NELVA_PANELS_VXCAMLISTPANEL_H
