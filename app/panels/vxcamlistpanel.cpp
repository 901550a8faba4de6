// The camera list panel: its entries and their labels.
#include "panels/vxcamlistpanel.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

#include "panels/vxnavbar.h"

namespace {

QFrame* separatorLine() {
  auto* line = new QFrame;
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  return line;
}

}  // namespace

VxLabel::VxLabel(const QString& text, int kind, int position, QWidget* parent)
    : QLabel(text, parent), kind_(kind), position_(position) {
  setAccessibleName(text);
  // A click gives an entry the focus; the list decides which one takes
  // Tab.  The placeholder takes none.
  setFocusPolicy(kind_ != 0 ? Qt::ClickFocus : Qt::NoFocus);
  applyLook();
}

void VxLabel::mousePressEvent(QMouseEvent* event) {
  if (kind_ != 0 && event->button() == Qt::LeftButton) emit onCamClicked(position_);
}

void VxLabel::keyPressEvent(QKeyEvent* event) {
  if (kind_ == 0) {
    QLabel::keyPressEvent(event);
    return;
  }
  constexpr int kFar = std::numeric_limits<int>::max();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      emit onCamClicked(position_);
      break;
    // Left and right as well: on their way to the window they would move
    // the shapes of the image shown.
    case Qt::Key_Up:
    case Qt::Key_Left:
      emit stepRequested(position_, -1);
      break;
    case Qt::Key_Down:
    case Qt::Key_Right:
      emit stepRequested(position_, 1);
      break;
    case Qt::Key_Home:
      emit stepRequested(position_, -kFar);
      break;
    case Qt::Key_End:
      emit stepRequested(position_, kFar);
      break;
    default:
      QLabel::keyPressEvent(event);
      break;
  }
}

void VxLabel::focusInEvent(QFocusEvent* event) {
  QLabel::focusInEvent(event);
  applyLook();
}

void VxLabel::focusOutEvent(QFocusEvent* event) {
  QLabel::focusOutEvent(event);
  applyLook();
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
  const bool link = opens || look_ == Look::Open || (look_ == Look::Openable && hasFocus());
  // The frame is always there, seen only with the focus: the entry keeps
  // its size as the focus comes and goes.
  setStyleSheet(QStringLiteral("QLabel{%1 %2}")
                    .arg(link
                             ? QStringLiteral("color:rgb(0, 100, 255); text-decoration: underline;")
                             : QStringLiteral("color:rgb(38, 38, 38);"),
                         hasFocus() ? QStringLiteral("border: 1px dotted rgb(0, 100, 255);")
                                    : QStringLiteral("border: 1px solid transparent;")));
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
  connect(label, &VxLabel::stepRequested, this, &VxCamListPanel::onStepRequested);
  if (kind == 0) return;
  // Entries come after the panel's own controls were placed in the Tab
  // order: each goes right after the collapse button or the entry above.
  const QList<VxLabel*> devices = deviceLabels();
  QWidget* before = nullptr;
  if (devices.size() > 1)
    before = devices.at(devices.size() - 2);
  else if (navBar_)
    before = navBar_->collapseButton();
  if (before && before->window() == label->window()) QWidget::setTabOrder(before, label);
  if (devices.size() == 1) makeTabStop(label);
}

void VxCamListPanel::clearCamList() {
  // An entry with the focus goes with the list: the refilled list gives
  // it back once the dock has listed the devices again.
  const auto* focused = qobject_cast<const VxLabel*>(QApplication::focusWidget());
  if (focused && groupBox_->isAncestorOf(focused) && focused->position() < entries_.size()) {
    refocusName_ = entries_.at(focused->position()).name;
    refocusKind_ = focused->kind();
    QTimer::singleShot(0, this, &VxCamListPanel::restoreFocus);
  }
  remove(listLayout_);
  listLayout_->addWidget(separatorLine());
  entries_.clear();
}

void VxCamListPanel::restoreFocus() {
  const QString name = refocusName_;
  refocusName_.clear();
  // The user put the focus elsewhere meanwhile.
  if (QApplication::focusWidget()) return;
  const QList<VxLabel*> devices = deviceLabels();
  VxLabel* target = nullptr;
  for (VxLabel* label : devices) {
    const VXCamList& entry = entries_.at(label->position());
    if (entry.kind == refocusKind_ && entry.name == name) target = label;
    if (!target && (label->focusPolicy() & Qt::TabFocus)) target = label;
  }
  if (target) {
    makeTabStop(target);
    target->setFocus(Qt::OtherFocusReason);
  } else if (navBar_) {
    // The camera went: the list's own title keeps the focus in the panel.
    navBar_->collapseButton()->setFocus(Qt::OtherFocusReason);
  }
}

QList<VxLabel*> VxCamListPanel::deviceLabels() const {
  QList<VxLabel*> labels;
  for (int i = 0; i < listLayout_->count(); ++i) {
    auto* label = qobject_cast<VxLabel*>(listLayout_->itemAt(i)->widget());
    if (label && label->kind() != 0) labels << label;
  }
  return labels;
}

void VxCamListPanel::makeTabStop(VxLabel* stop) {
  // The others stay in the focus chain, where Tab passes them by.
  for (VxLabel* label : deviceLabels())
    label->setFocusPolicy(label == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void VxCamListPanel::onStepRequested(int position, int step) {
  const QList<VxLabel*> devices = deviceLabels();
  int from = -1;
  for (int i = 0; i < devices.size(); ++i)
    if (devices.at(i)->position() == position) from = i;
  if (from < 0) return;
  VxLabel* target = devices.at(int(qBound<qint64>(0, qint64(from) + step, devices.size() - 1)));
  makeTabStop(target);
  target->setFocus(Qt::OtherFocusReason);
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
  if (position < 0 || position >= entries_.size()) return;
  // The entry last used is the one Tab comes back to.
  for (VxLabel* label : deviceLabels())
    if (label->position() == position) makeTabStop(label);
  emit camClicked(entries_.at(position));
}
