// The camera list panel: its entries and their labels.
#include "panels/vxcamlistpanel.h"

#include <QFrame>
#include <QGroupBox>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

QFrame* separatorLine() {
  auto* line = new QFrame;
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  return line;
}

}  // namespace

VxLabel::VxLabel(const QString& text, int kind, int position, QWidget* parent)
    : QLabel(text, parent), kind_(kind), position_(position) {}

void VxLabel::mousePressEvent(QMouseEvent* event) {
  if (kind_ != 0 && event->button() == Qt::LeftButton) emit onCamClicked(position_);
}

void VxLabel::enterEvent(QEvent*) {
  hovered_ = true;
  applyLook();
}

void VxLabel::leaveEvent(QEvent*) {
  hovered_ = false;
  applyLook();
}

void VxLabel::setLook(Look look) {
  look_ = look;
  applyLook();
}

void VxLabel::applyLook() {
  if (kind_ == 0) return;
  const bool opens = look_ == Look::Openable && hovered_;
  setStyleSheet(opens || look_ == Look::Open
                    ? QStringLiteral("QLabel{color:rgb(0, 100, 255); text-decoration: underline}")
                    : QStringLiteral("color:rgb(38, 38, 38);"));
  setCursor(opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

VxCamListPanel::VxCamListPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxCamListPanel::initNavBar() { makeNavBar(":/images/camera.png", "ids_cameralist"); }

void VxCamListPanel::initGroupBox() {
  listLayout_ = new QVBoxLayout;
  listLayout_->addWidget(separatorLine());
  groupBox_ = new QGroupBox;
  groupBox_->setLayout(listLayout_);
}

void VxCamListPanel::addCam(const QString& name, int kind, int index) {
  for (const VXCamList& entry : qAsConst(entries_))
    if (entry.kind == kind && entry.name == name) return;
  entries_.append(VXCamList{kind, name, index});
  auto* label = new VxLabel(name, kind, entries_.size() - 1, nullptr);
  listLayout_->addWidget(label);
  listLayout_->addWidget(separatorLine());
  connect(label, &VxLabel::onCamClicked, this, &VxCamListPanel::onCamClicked);
}

void VxCamListPanel::clearCamList() {
  remove(listLayout_);
  listLayout_->addWidget(separatorLine());
  entries_.clear();
}

QList<VXCamList> VxCamListPanel::getCamList() const { return entries_; }

void VxCamListPanel::markOpen(int position) {
  for (int i = 0; i < listLayout_->count(); ++i) {
    auto* entry = qobject_cast<VxLabel*>(listLayout_->itemAt(i)->widget());
    if (!entry) continue;
    entry->setLook(position < 0                   ? VxLabel::Look::Openable
                   : entry->position() == position ? VxLabel::Look::Open
                                                   : VxLabel::Look::Refused);
  }
}

void VxCamListPanel::remove(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QLayout* inner = item->layout())
      remove(inner);
    else if (QWidget* widget = item->widget())
      delete widget;
    delete item;
  }
}

void VxCamListPanel::onCamClicked(int position) {
  if (position >= 0 && position < entries_.size()) emit camClicked(entries_.at(position));
}
