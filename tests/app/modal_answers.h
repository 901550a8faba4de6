// Answers the application's modal dialogs and file dialogs in a test.
//
// While a ModalAnswers lives, every dialog run through VxModal (every
// VxMessageBox::display included) is shown without an event loop and
// answered by the next queued action, in order; every file dialog returns
// the next queued name.  What was shown and asked is recorded, so a test
// checks the texts, buttons and default of each message box.  A dialog
// with no answer left is closed, as by its window's close button, and
// counted in `unanswered()`.  A file request may also show its dialog
// (`showFileDialog`), which the next queued action answers.
//
//   nelva::test::ModalAnswers answers;
//   answers.pressButton(0x02);            // the next box: Yes
//   window.closeTab(0);
//   QCOMPARE(answers.boxes().at(0).codes, (QList<unsigned>{2, 1, 0x40}));
#ifndef NELVA_TESTS_APP_MODAL_ANSWERS_H
#define NELVA_TESTS_APP_MODAL_ANSWERS_H

#include <QDialog>
#include <QList>
#include <QQueue>
#include <QStringList>
#include <QtTest>
#include <functional>

#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"

namespace nelva::test {

class ModalAnswers {
 public:
  // A message box as it was shown.
  struct ShownBox {
    QString title;
    QString text;
    QList<unsigned> codes;  // buttons, left to right
    QStringList buttonTexts;
    unsigned defaultCode = 0;
    unsigned defaultShown = 0;  // code of the button that is the default, 0: none
  };

  ModalAnswers() {
    VxModal::setDialogAnswer([this](QDialog& dialog) { answer(dialog); });
    VxModal::setFileAnswer(
        [this](VxModal::FileRequest& request) { return respondToFile(request); });
  }
  ~ModalAnswers() {
    VxModal::setDialogAnswer({});
    VxModal::setFileAnswer({});
  }
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  // Queues an answer for the next dialog.
  void act(std::function<void(QDialog&)> action) { actions_.enqueue(std::move(action)); }
  // Clicks the message box button with this code.
  void pressButton(unsigned code) {
    act([code](QDialog& dialog) {
      auto* box = qobject_cast<VxMessageBox*>(&dialog);
      QVERIFY2(box && box->button(code), "no such button");
      box->button(code)->click();
    });
  }
  // Presses a key where the dialog has its focus.
  void pressKey(Qt::Key key) {
    act([key](QDialog& dialog) {
      QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
      QTest::keyClick(target, key);
    });
  }
  // Closes the dialog with its window's close button.
  void closeWindow() {
    act([](QDialog& dialog) { dialog.close(); });
  }

  // Queues the answer of the next file dialog (empty: cancelled).
  void answerFile(const QString& name, const QString& selectedFilter = QString()) {
    files_.enqueue({name, selectedFilter, false});
  }
  // Lets the next file request show its dialog: Qt's own (never the
  // desktop's), answered by the next queued action as any dialog.
  void showFileDialog() { files_.enqueue({QString(), QString(), true}); }

  const QList<ShownBox>& boxes() const { return boxes_; }
  // Class names of every dialog shown, message boxes included.
  const QStringList& dialogs() const { return dialogs_; }
  const QList<VxModal::FileRequest>& fileRequests() const { return fileRequests_; }
  int unanswered() const { return unanswered_; }

 private:
  void answer(QDialog& dialog) {
    dialogs_ << QString::fromLatin1(dialog.metaObject()->className());
    if (auto* box = qobject_cast<VxMessageBox*>(&dialog)) {
      ShownBox shown;
      shown.title = box->windowTitle();
      shown.text = box->text();
      shown.defaultCode = box->defaultButton();
      for (VxMessageButton* button : box->buttons()) {
        shown.codes << button->code();
        shown.buttonTexts << button->text();
        if (button->isDefault()) shown.defaultShown = button->code();
      }
      boxes_ << shown;
    }
    if (actions_.isEmpty()) {
      ++unanswered_;
      return;
    }
    actions_.dequeue()(dialog);
  }

  struct FileReply {
    QString name;
    QString selectedFilter;
    bool showDialog;
  };

  QString respondToFile(VxModal::FileRequest& request) {
    fileRequests_ << request;
    if (files_.isEmpty()) return QString();
    const FileReply file = files_.dequeue();
    if (file.showDialog) {
      request.options |= QFileDialog::DontUseNativeDialog;
      return VxModal::showFileDialog(request);
    }
    if (!file.selectedFilter.isNull()) request.selectedFilter = file.selectedFilter;
    return file.name;
  }

  QQueue<std::function<void(QDialog&)>> actions_;
  QQueue<FileReply> files_;
  QList<ShownBox> boxes_;
  QStringList dialogs_;
  QList<VxModal::FileRequest> fileRequests_;
  int unanswered_ = 0;
};

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_MODAL_ANSWERS_H
