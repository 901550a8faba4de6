// The one place where the application waits for the user: modal dialogs
// (message boxes included) and the file dialogs.
//
// The application runs every modal dialog through `VxModal::exec` and asks
// for every file or folder name through the three `get...` functions.  They
// behave like QDialog::exec and the QFileDialog functions of the same names
// (the save dialog also appends the extension of the chosen type to a name
// typed without one, before it asks about replacing a file) unless a test
// has set an answer:
// - with a dialog answer, `exec` shows the dialog without entering an event
//   loop and hands it to the answer, which acts on it as a user would
//   (clicks a button, presses a key, fills a field, closes it); a dialog the
//   answer leaves open is closed, as by its window's close button;
// - with a file answer, the file functions hand the request to the answer,
//   which returns the name (empty: cancelled) and may change the selected
//   filter, or shows the dialog after all (`showFileDialog`).
// So no test waits on a timer to click a dialog.
//
// `dismissAll` ends the program's waiting on the user for good, as a quit
// without questions needs: every dialog on show is rejected, and from then
// on `exec` shows none and returns Rejected at once.  GUI thread only.
#ifndef NELVA_SHELL_VXMODAL_H
#define NELVA_SHELL_VXMODAL_H

#include <QFileDialog>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace VxModal {

// What a file dialog was asked for.
struct FileRequest {
  enum Kind { OpenFile, SaveFile, ExistingDirectory };
  Kind kind = OpenFile;
  QWidget* parent = nullptr;
  QString caption;
  QString directory;
  QString filter;          // empty for a folder
  QString selectedFilter;  // in and out
  QFileDialog::Options options;
};

using DialogAnswer = std::function<void(QDialog& dialog)>;
using FileAnswer = std::function<QString(FileRequest& request)>;

// Runs the dialog modally; returns its result code.
int exec(QDialog& dialog);

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                        const QString& filter, QString* selectedFilter = nullptr,
                        QFileDialog::Options options = QFileDialog::Options());
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                        const QString& filter, QString* selectedFilter = nullptr,
                        QFileDialog::Options options = QFileDialog::Options());
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory,
                             QFileDialog::Options options = QFileDialog::ShowDirsOnly);

// Qt's file dialog for a request, as the file functions show it without a
// file answer: run through `exec`, so a dialog answer acts on it.  Returns
// the name chosen (empty: cancelled) and sets the request's selected filter
// (not for a folder).
QString showFileDialog(FileRequest& request);

// Rejects every dialog `exec` runs and refuses all later ones; `then` runs
// from the event loop once the outermost `exec` has returned (at once when
// none runs).
void dismissAll(std::function<void()> then);

// Test side: an empty function restores the real dialogs.
void setDialogAnswer(DialogAnswer answer);
void setFileAnswer(FileAnswer answer);

}  // namespace VxModal

#endif  // NELVA_SHELL_VXMODAL_H
