// The text dialog: its layout and the rule that an empty text is refused.
#include "measure/texteditdialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "shell/maploader.h"

// Shows a small plain-text editor above Cancel and OK and turns the user's choice into a dialog
// result. The constructor fills the editor and connects OK to onAccept, which reads the text back
// through getTextString before it settles the result. The editor stays filled after closing, so a
// caller can fetch the text the same way.
TextEditDialog::TextEditDialog(QString text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(MapLoader::text("ids_text"));
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint);

  auto* group = new QGroupBox(this);
  edit_ = new QTextEdit(group);
  edit_->setAcceptRichText(false);
  edit_->setLineWrapMode(QTextEdit::NoWrap);
  edit_->setMaximumHeight(80);
  edit_->setMinimumWidth(120);
  edit_->setPlainText(text);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(edit_);

  cancel_ = new QPushButton(MapLoader::text("ids_cancel"), this);
  cancel_->setAutoDefault(false);
  ok_ = new QPushButton(MapLoader::text("ids_ok"), this);
  connect(cancel_, &QPushButton::released, this, &QDialog::reject);
  connect(ok_, &QPushButton::released, this, &TextEditDialog::onAccept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(ok_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  // The size hint counts the editor and the buttons only once both layouts hold them, so this
  // comes last.
  setFixedSize(sizeHint());
  edit_->setFocus();
}

QString TextEditDialog::getTextString() const { return edit_ ? edit_->toPlainText() : QString(); }

void TextEditDialog::setTextString(const QString& text) {
  if (edit_) edit_->setPlainText(text);
}

void TextEditDialog::onAccept() {
  // Nothing is trimmed: a single space or line break counts as text and is accepted.
  if (getTextString().isEmpty()) {
    reject();
  } else {
    accept();
  }
}
