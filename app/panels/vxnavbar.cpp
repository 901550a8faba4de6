// The panel title bar and its title button.
#include "panels/vxnavbar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>

namespace {

const char kCollapseIcon[] = ":/images/collapse.png";
const char kExpansionIcon[] = ":/images/expansion.png";

}  // namespace

VxToolButton::VxToolButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QToolButton(parent), icon_(icon) {
  setFixedWidth(300);
  setIcon(icon);
  setText(text);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setAutoRaise(true);
  setEnabled(false);
}

void VxToolButton::hideIcon(bool hide) { setIcon(hide ? QIcon() : icon_); }

VxNavBar::VxNavBar(const QIcon& icon, const QString& text, QWidget* parent) : QToolBar(parent) {
  barMode_ = false;
  initBar(icon, text);
  setAttribute(Qt::WA_MouseTracking);
  installEventFilter(this);
}

VxNavBar::~VxNavBar() { restoreCursor(); }

void VxNavBar::initBar(QIcon icon, QString label) {
  holderLayout_ = new QHBoxLayout;
  holderLayout_->setMargin(2);
  holderLayout_->setContentsMargins(0, 0, 0, 0);

  titleButton_ = new VxToolButton(icon, label, this);
  titleButton_->installEventFilter(this);

  collapseButton_ = new QPushButton(QIcon(QString::fromLatin1(kCollapseIcon)), QString());
  collapseButton_->setFlat(true);
  collapseButton_->setStyleSheet(QStringLiteral(
      "QPushButton{border:0px;background-color: qlineargradient(spread:reflect, x1:0, y1:0, "
      "x2:0, y2:1, stop:0 rgba(90, 90, 90, 0), stop:1 rgba(50, 50, 50, 0));}"));
  collapseButton_->installEventFilter(this);

  holder_ = new QWidget;
  setBarStyle(false);
  holder_->setLayout(holderLayout_);
  addWidget(holder_);

  setFixedHeight(28);
  setAutoFillBackground(true);
}

void VxNavBar::setBarStyle(bool centred) {
  while (QLayoutItem* item = holderLayout_->takeAt(0)) delete item;  // the widgets stay
  if (centred) {
    holderLayout_->addStretch();
    holderLayout_->addWidget(titleButton_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    holderLayout_->addStretch();
  } else {
    holderLayout_->addWidget(titleButton_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    holderLayout_->addStretch();
    holderLayout_->addWidget(collapseButton_, 0, Qt::AlignRight | Qt::AlignVCenter);
  }
}

void VxNavBar::reset(bool barMode) {
  barMode_ = barMode;
  titleButton_->hideIcon(barMode);
  collapseButton_->setVisible(!barMode);
  setBarStyle(barMode);
}

void VxNavBar::switchNavBar() { reset(!barMode_); }

void VxNavBar::swithIcon(bool collapsed) {
  collapseButton_->setIcon(
      QIcon(QString::fromLatin1(collapsed ? kExpansionIcon : kCollapseIcon)));
}

bool VxNavBar::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The pointing hand goes back whatever the mode: a bar that is hidden
  // under the pointer (its panel collapsed into the side bar, its dock
  // closed) gets no Leave.
  if (watched == this && (type == QEvent::Leave || type == QEvent::Hide)) restoreCursor();
  if (barMode_) return QToolBar::eventFilter(watched, event);

  // One click, one toggle: a release that a button does not keep goes on to
  // its parents and reaches the bar a second time.
  if (type == QEvent::MouseButtonRelease) {
    if (watched == titleButton_) {
      // Disabled, it keeps no mouse event.
      emit switchHideStatus();
      return true;
    }
    if (watched == collapseButton_) {
      // It keeps a left release over itself; the bar counts any other.
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && collapseButton_->rect().contains(mouse->pos()))
        emit switchHideStatus();
    }
    if (watched == this) emit switchHideStatus();
  }
  if (watched == this && type == QEvent::Enter && !cursorSet_) {
    QApplication::setOverrideCursor(Qt::PointingHandCursor);
    cursorSet_ = true;
  }
  return QToolBar::eventFilter(watched, event);
}

void VxNavBar::restoreCursor() {
  if (!cursorSet_) return;
  QApplication::restoreOverrideCursor();
  cursorSet_ = false;
}
