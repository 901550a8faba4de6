// The application's message and question box, its buttons, and the fields
// of the main window's status bar.
//
// A box shows a text the caller has already looked up and a row of buttons
// chosen by a flag word; `display` runs it modally (through VxModal, so
// tests answer it) and returns the code of the button pressed, or 64 when
// the box was closed otherwise.  Flags, in the order the buttons stand,
// right-aligned:
//   0x02 "ids_yes"  0x01 "ids_no"  0x08 "IDD_PROMTSAVE.yes" (yes for all)
//   0x04 "IDD_PROMTSAVE.no" (no for all)  0x10 "IDD_SFT.con" (continue)
//   0x40 "ids_cancel"  0x80 "ids_ok"  0x20 "IDD_SFT.res" (choose again)
// Only the low eight bits count.  The button whose code is the default code
// is the default (Enter presses it); a default that matches no shown button
// leaves Enter without effect.
#ifndef NELVA_SHELL_VXMESSAGEBOX_H
#define NELVA_SHELL_VXMESSAGEBOX_H

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>

class QHBoxLayout;
class QMouseEvent;

// A push button that carries a result code.
class VxMessageButton : public QPushButton {
  Q_OBJECT

 public:
  VxMessageButton(unsigned code, QWidget* parent);

  unsigned code() const { return code_; }

 private:
  unsigned code_;
};

class VxMessageBox : public QDialog {
  Q_OBJECT

 public:
  // The box closed without a button returns this.
  static constexpr unsigned kClosed = 0x40;

  VxMessageBox(QWidget* parent, QString text, unsigned buttons, unsigned defaultButton);

  // Runs the box modally; the code of the button pressed, or 64.  The code
  // is also the dialog's result.
  unsigned display();

  // Adds a button with that code and text to the row (a box with other
  // words than the flags' texts: built with no flags, then its buttons).
  void addHandleBtns(unsigned code, QString text);
  // Adds the buttons of the flag word, in the row's order.
  void initHandleBtns(unsigned const& buttons);

  // What the box shows, for whoever answers it in place of the user.
  QString text() const;
  QList<VxMessageButton*> buttons() const;
  VxMessageButton* button(unsigned code) const;  // null when not shown
  unsigned defaultButton() const { return defaultButton_; }

 private slots:
  void messageBtnClicked();

 private:
  QHBoxLayout* buttonRow_ = nullptr;
  QLabel* label_ = nullptr;
  unsigned code_ = kClosed;
  unsigned defaultButton_;
};

// One field of the status bar: hidden while it has no text; a double click
// emits `itemDoubleClicked`.
class VxStatusBarItem : public QLabel {
  Q_OBJECT

 public:
  VxStatusBarItem(QString text, QWidget* parent);

  void setContent(QString const& text);

 signals:
  void itemDoubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

#endif  // NELVA_SHELL_VXMESSAGEBOX_H
