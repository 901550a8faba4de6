// The title bar of a setting panel and its title button.
//
// The bar shows the panel's icon and title on the left and a small
// collapse/expand button on the right; a click anywhere on it asks the panel
// to collapse or expand (`switchHideStatus`).  In bar mode, used while the
// panel pops up from the side dock bar, it shows the title centred without
// icon or button and ignores clicks.
//
// The title button is disabled so that it never takes the focus or looks
// pressed; the bar watches it (and itself and the collapse button) through
// its event filter, which still sees the clicks of a disabled button.
// GUI thread.
#ifndef NELVA_PANELS_VXNAVBAR_H
#define NELVA_PANELS_VXNAVBAR_H

#include <QIcon>
#include <QString>
#include <QToolBar>
#include <QToolButton>

class QHBoxLayout;
class QPushButton;

class VxToolButton : public QToolButton {
  Q_OBJECT

 public:
  // Fixed width 300, icon beside the text, auto-raised, disabled.
  VxToolButton(const QIcon& icon, const QString& text, QWidget* parent);

  // True shows no icon, false the icon given at construction.
  void hideIcon(bool hide);

 private:
  QIcon icon_;
};

class VxNavBar : public QToolBar {
  Q_OBJECT

 public:
  VxNavBar(const QIcon& icon, const QString& text, QWidget* parent);
  // Gives back the pointing-hand cursor if it still holds it.
  ~VxNavBar() override;

  // Lays the holder out: the title centred, or the title on the left and
  // the collapse button on the right.
  void setBarStyle(bool centred);
  // Enters (true) or leaves bar mode.
  void reset(bool barMode);
  void switchNavBar();
  // The collapse button's picture: collapsed shows the expansion arrow.
  void swithIcon(bool collapsed);

  bool isBarMode() const { return barMode_; }
  VxToolButton* titleButton() const { return titleButton_; }
  QPushButton* collapseButton() const { return collapseButton_; }

 signals:
  // A click on the bar outside bar mode.
  void switchHideStatus();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void initBar(QIcon icon, QString label);

 private:
  void restoreCursor();

  QWidget* holder_ = nullptr;
  QHBoxLayout* holderLayout_ = nullptr;
  VxToolButton* titleButton_ = nullptr;
  QPushButton* collapseButton_ = nullptr;
  bool barMode_ = false;
  bool cursorSet_ = false;  // the bar set the application's override cursor
};

#endif  // NELVA_PANELS_VXNAVBAR_H
