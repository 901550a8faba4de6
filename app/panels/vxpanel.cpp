// The panel base: building, collapsing and the bar-mode presentation.
#include "panels/vxpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "panels/vxnavbar.h"
#include "shell/maploader.h"

// Builds a panel out of two parts that subclasses supply, then shows or hides the group box
// according to two flags, `collapsed_` and `barMode_`. A click on the title bar reaches
// `hideGroupBox` through a signal and flips `collapsed_`; `reset` and `switchNavBar` change
// `barMode_` and leave `collapsed_` alone, so `applyPresentation` can restore the earlier state.
// The subclass must set `titleBarParent_` before `initPanel`, because `makeNavBar` reads it.
VxPanel::VxPanel(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

bool VxPanel::isCollapse() const { return collapsed_; }

void VxPanel::hideStatusChanged() {}

// Calls pure virtuals, so it belongs in the body of the concrete constructor, where the overrides
// are already in place.
void VxPanel::initPanel() {
  initNavBar();
  if (navBar_) connect(navBar_, &VxNavBar::switchHideStatus, this, &VxPanel::hideGroupBox);
  initGroupBox();

  layout_ = new QVBoxLayout;
  if (navBar_) {
    navBar_->setStyleSheet(QStringLiteral("background-color: rgb(190, 190, 190);"));
    layout_->addWidget(navBar_);
  }
  if (groupBox_) {
    groupBox_->setAlignment(Qt::AlignTop);
    groupBox_->setStyleSheet(QStringLiteral(";"));
    layout_->addWidget(groupBox_);
  }
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  setLayout(layout_);
  // Controls without a camera to act on read as such: their texts and
  // values grey, not as they showed while the camera was there.  (The
  // title's button is disabled by design and keeps its colour.)
  setStyleSheet(QStringLiteral("*{color:rgb(38, 38, 38);} "
                               "QGroupBox:disabled, QGroupBox *:disabled{color:rgb(160, 160, 160);}"));
}

void VxPanel::makeNavBar(const char* icon, const char* titleKey) {
  iconPath = QString::fromLatin1(icon);
  title = MapLoader::text(titleKey);
  navBar_ = new VxNavBar(initIcon(iconPath), title, titleBarParent_);
}

void VxPanel::makeEmptyGroupBox() { groupBox_ = new QGroupBox; }

void VxPanel::hideGroupBox() {
  if (barMode_) return;
  collapsed_ = !collapsed_;
  if (groupBox_) groupBox_->setVisible(!collapsed_);
  if (navBar_) navBar_->swithIcon(collapsed_);
  hideStatusChanged();
}

void VxPanel::changePanelStatus() { hideGroupBox(); }

void VxPanel::reset(bool barMode) {
  barMode_ = barMode;
  if (navBar_) navBar_->reset(barMode);
  applyPresentation();
}

void VxPanel::switchNavBar() {
  barMode_ = !barMode_;
  if (navBar_) navBar_->switchNavBar();
  applyPresentation();
}

void VxPanel::applyPresentation() {
  // A collapsed panel shows its box in bar mode; back in normal mode the test is false || false
  // and hides it again.
  if (groupBox_) groupBox_->setVisible(barMode_ || !collapsed_);
  setMaximumWidth(barMode_ ? 320 : 640);
}

void VxPanel::setEnable(bool enabled) {
  if (groupBox_) groupBox_->setEnabled(enabled);
}

QIcon VxPanel::initIcon(QString path) {
  QIcon icon;
  icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
  // Without a Disabled entry Qt would derive a greyed pixmap; registering the same file keeps the
  // look.
  icon.addFile(path, QSize(), QIcon::Disabled, QIcon::Off);
  return icon;
}
