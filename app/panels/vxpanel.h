// The base of every setting panel of the camera dock: a title bar
// (`VxNavBar`) above a group box that a click on the title bar collapses or
// expands.
//
// A concrete panel builds the base without a parent, keeps the widget it
// was given (the dock) as the parent of its title bar, and calls
// `initPanel()` as the last step of its constructor; `initPanel` asks it for
// the title bar (`initNavBar`, which sets `iconPath` and `title`) and the
// group box (`initGroupBox`) and stacks them.  A panel that must tell
// others about collapsing overrides `hideStatusChanged`.
//
// Two independent states: collapsed or expanded (a title-bar click, or
// `changePanelStatus`), and normal or bar mode (`reset`, `switchNavBar`),
// the presentation used while the panel pops up from the side dock bar:
// the group box always shows, the title is centred and clicks do nothing;
// the collapsed state applies again when the panel leaves bar mode.
// GUI thread.
#ifndef NELVA_PANELS_VXPANEL_H
#define NELVA_PANELS_VXPANEL_H

#include <QIcon>
#include <QString>
#include <QWidget>

class QGroupBox;
class QVBoxLayout;
class VxNavBar;

class VxPanel : public QWidget {
  Q_OBJECT

 public:
  explicit VxPanel(QWidget* parent);

  virtual bool isCollapse() const;
  virtual void initNavBar() = 0;
  virtual void initGroupBox() = 0;
  // Called after every collapse toggle; nothing in the base.
  virtual void hideStatusChanged();

  // Builds the panel from its title bar and group box (either may be
  // missing).
  void initPanel();
  // Collapses an expanded panel or expands a collapsed one (not in bar
  // mode).
  void changePanelStatus();
  // Sets the presentation: true for bar mode.
  void reset(bool barMode);
  void switchNavBar();
  // Enables or disables the group box; the title bar stays usable.
  void setEnable(bool enabled);
  // An icon of the file that looks the same in a disabled panel.
  QIcon initIcon(QString path);

  bool isBarMode() const { return barMode_; }
  VxNavBar* navBar() const { return navBar_; }
  QGroupBox* groupBox() const { return groupBox_; }

  // The panel's icon (a resource path) and title, read by the side dock bar.
  QString iconPath;
  QString title;

 protected:
  // For initNavBar: sets `iconPath` and `title` (the text of the key) and
  // makes the title bar with `titleBarParent_` as its parent.
  void makeNavBar(const char* icon, const char* titleKey);
  // For initGroupBox of a panel whose controls come later: an empty box.
  void makeEmptyGroupBox();

  // The widget a concrete panel was given (the dock): the parent of its
  // title bar.  The panel itself is built without a parent.
  QWidget* titleBarParent_ = nullptr;
  VxNavBar* navBar_ = nullptr;
  QGroupBox* groupBox_ = nullptr;

 private slots:
  void hideGroupBox();

 private:
  // Shows the group box in bar mode, else while expanded, and sets the
  // width limit of the presentation.
  void applyPresentation();

  QVBoxLayout* layout_ = nullptr;
  bool collapsed_ = false;
  bool barMode_ = false;
};

#endif  // NELVA_PANELS_VXPANEL_H
