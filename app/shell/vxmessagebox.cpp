// The message box, its buttons and the status bar item.
#include "shell/vxmessagebox.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxmodal.h"

namespace {

// The buttons in the order they stand in the row.
struct ButtonKind {
  unsigned code;
  const char* textKey;
};
const ButtonKind kButtons[] = {
    {0x02, "ids_yes"},     {0x01, "ids_no"},          {0x08, "IDD_PROMTSAVE.yes"},
    {0x04, "IDD_PROMTSAVE.no"}, {0x10, "IDD_SFT.con"}, {0x40, "ids_cancel"},
    {0x80, "ids_ok"},      {0x20, "IDD_SFT.res"},
};

}  // namespace

VxMessageButton::VxMessageButton(unsigned code, QWidget* parent)
    : QPushButton(parent), code_(code) {
  setMinimumWidth(DpiScale(80));
}

VxMessageBox::VxMessageBox(QWidget* parent, QString text, unsigned buttons,
                           unsigned defaultButton)
    : QDialog(parent), defaultButton_(defaultButton) {
  setWindowTitle(QString::fromUtf8(get__APP_NAME()));
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint &
                 ~Qt::WindowContextHelpButtonHint);

  label_ = new QLabel(text, this);
  label_->setMinimumWidth(DpiScale(320));
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
  label_->setContentsMargins(4, 0, 4, 4);
  label_->setIndent(2);
  auto* textRow = new QHBoxLayout;
  textRow->addWidget(label_);

  buttonRow_ = new QHBoxLayout;
  buttonRow_->setContentsMargins(0, 0, 0, 0);
  buttonRow_->addStretch();
  initHandleBtns(buttons);

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  separator->setContentsMargins(4, 4, 4, 4);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 4);
  layout->setSpacing(4);
  layout->addLayout(textRow);
  layout->addStretch();
  layout->addWidget(separator);
  layout->addLayout(buttonRow_);
  setFixedSize(sizeHint());
}

unsigned VxMessageBox::display() {
  code_ = kClosed;
  VxModal::exec(*this);
  setResult(int(code_));
  return code_;
}

void VxMessageBox::addHandleBtns(unsigned code, QString text) {
  auto* button = new VxMessageButton(code, this);
  button->setText(text);
  // Only the default button takes Enter: a focused button that is not the
  // default must not become it.
  const bool isDefault = code == defaultButton_;
  button->setAutoDefault(isDefault);
  button->setDefault(isDefault);
  connect(button, &QPushButton::clicked, this, &VxMessageBox::messageBtnClicked);
  buttonRow_->addWidget(button);
  // A button added to a built box widens it; the constructor fits its own.
  if (layout()) setFixedSize(sizeHint());
}

void VxMessageBox::initHandleBtns(unsigned const& buttons) {
  for (const ButtonKind& kind : kButtons)
    if (buttons & kind.code) addHandleBtns(kind.code, g_ml ? g_ml->value(kind.textKey) : QString());
}

QString VxMessageBox::text() const { return label_->text(); }

QList<VxMessageButton*> VxMessageBox::buttons() const {
  QList<VxMessageButton*> row;
  for (int i = 0; i < buttonRow_->count(); ++i)
    if (auto* button = qobject_cast<VxMessageButton*>(buttonRow_->itemAt(i)->widget()))
      row.append(button);
  return row;
}

VxMessageButton* VxMessageBox::button(unsigned code) const {
  for (VxMessageButton* button : buttons())
    if (button->code() == code) return button;
  return nullptr;
}

void VxMessageBox::messageBtnClicked() {
  if (auto* button = qobject_cast<VxMessageButton*>(sender())) code_ = button->code();
  accept();
}

VxStatusBarItem::VxStatusBarItem(QString text, QWidget* parent) : QLabel(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setContent(text);
}

void VxStatusBarItem::setContent(QString const& text) {
  // Text first: showing the field lays its bar out at once, at the width
  // of the text it has then.
  setText(text);
  setVisible(!text.isEmpty());
  repaint();
}

void VxStatusBarItem::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  emit itemDoubleClicked();
}
