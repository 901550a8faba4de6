// The dialog that asks for a text: the text of a new text box, or a new
// text for one in the measurement list or the property dialog.
//
// A plain-text edit without line wrapping (Enter starts a new line) in a
// group box, with "Cancel" and "OK" below; OK accepts only a text that is
// not empty, and rejects an empty one.  Run it through VxModal.  GUI
// thread only.
#ifndef NELVA_MEASURE_TEXTEDITDIALOG_H
#define NELVA_MEASURE_TEXTEDITDIALOG_H

#include <QDialog>
#include <QString>

class QPushButton;
class QTextEdit;

class TextEditDialog : public QDialog {
  Q_OBJECT

 public:
  TextEditDialog(QString text, QWidget* parent);

  // The plain text; null without the edit.
  QString getTextString() const;
  void setTextString(const QString& text);

  QTextEdit* textEdit() const { return edit_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private slots:
  void onAccept();

 private:
  QTextEdit* edit_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

#endif  // NELVA_MEASURE_TEXTEDITDIALOG_H
