// Modal dialogs and file dialogs, answered by the user or by a test.
#include "shell/vxmodal.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTimer>

#include "shell/filedialogfit.h"
#include "shell/filetypes.h"

namespace VxModal {
namespace {

// Runs dialogs modally, or lets an installed answer act in place of the user. The getters for file
// and folder names build a request that askFile gives to the file answer or to showFileDialog,
// whose dialog goes through exec like the others. exec keeps the running dialogs in a list shared
// with dismissAll, which rejects them all and has its callback run once the list is empty.
DialogAnswer& dialogAnswer() {
  static DialogAnswer answer;
  return answer;
}

constexpr QSize kFileDialogSize(800, 500);

// The dialogs being run, the outermost first, and what runs once none is.
struct Running {
  // Guarded pointers, since a dialog may be deleted while its entry is still in the list.
  QList<QPointer<QDialog>> dialogs;
  // Stays true once set: from then on exec refuses new dialogs.
  bool dismissed = false;
  std::function<void()> afterDismissal;
};

Running& running() {
  static Running state;
  return state;
}

void runAfterDismissal() {
  Running& state = running();
  if (!state.afterDismissal || !state.dialogs.isEmpty()) return;
  // Run from the event loop instead of directly, so that the callers of the outermost exec can
  // first return. The check above lets nested dialogs finish: with two running, the inner one's
  // end leaves one entry and nothing is scheduled yet.
  QTimer::singleShot(0, qApp, std::move(state.afterDismissal));
  // A moved-from function has no specified state; clearing it makes sure the callback is scheduled
  // once.
  state.afterDismissal = nullptr;
}

int run(QDialog& dialog);

FileAnswer& fileAnswer() {
  static FileAnswer answer;
  return answer;
}

QString askFile(FileRequest request, QString* selectedFilter) {
  if (selectedFilter) request.selectedFilter = *selectedFilter;
  const QString name = fileAnswer() ? fileAnswer()(request) : showFileDialog(request);
  // Written back after a cancel as well; showFileDialog then leaves the filter as it was passed
  // in.
  if (selectedFilter) *selectedFilter = request.selectedFilter;
  return name;
}

FileRequest makeRequest(FileRequest::Kind kind, QWidget* parent, const QString& caption,
                        const QString& directory, const QString& filter,
                        QFileDialog::Options options) {
  FileRequest request;
  request.kind = kind;
  request.parent = parent;
  request.caption = caption;
  request.directory = directory;
  request.filter = filter;
  request.options = options;
  return request;
}

}  // namespace

int exec(QDialog& dialog) {
  Running& state = running();
  if (state.dismissed) return QDialog::Rejected;
  state.dialogs << &dialog;
  const int result = run(dialog);
  // Nested calls return innermost first, so the last entry is this dialog's, even if the dialog
  // itself is gone.
  state.dialogs.removeLast();
  runAfterDismissal();
  return result;
}

void dismissAll(std::function<void()> then) {
  Running& state = running();
  // Set before the rejections, so that a dialog opened in response to one is refused and the list
  // does not change during the loop. reject only ends a dialog's event loop; each exec removes its
  // own entry as it returns.
  state.dismissed = true;
  state.afterDismissal = std::move(then);
  for (const QPointer<QDialog>& dialog : qAsConst(state.dialogs))
    if (dialog) dialog->reject();
  runAfterDismissal();
}

namespace {

int run(QDialog& dialog) {
  if (!dialogAnswer()) return dialog.exec();
  // As exec does, with the answer acting instead of an event loop.
  QPointer<QDialog> guard = &dialog;
  const bool deleteOnClose = dialog.testAttribute(Qt::WA_DeleteOnClose);
  // Closing must not delete the dialog before its result is read; the deletion is made up for
  // below.
  dialog.setAttribute(Qt::WA_DeleteOnClose, false);
  dialog.setResult(0);
  dialog.show();
  dialogAnswer()(dialog);
  // The answer may have deleted the dialog, which must not be touched then.
  if (guard.isNull()) return QDialog::Rejected;
  // An answer that leaves the dialog open counts as a cancel.
  if (dialog.isVisible()) dialog.reject();
  const int result = dialog.result();
  if (deleteOnClose) delete guard.data();
  return result;
}

}  // namespace

QString showFileDialog(FileRequest& request) {
  QFileDialog dialog(request.parent, request.caption, request.directory, request.filter);
  switch (request.kind) {
    case FileRequest::OpenFile:
      dialog.setFileMode(QFileDialog::ExistingFile);
      break;
    case FileRequest::SaveFile:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      break;
    case FileRequest::ExistingDirectory:
      dialog.setFileMode(QFileDialog::Directory);
      break;
  }
  dialog.setOptions(request.options);
  fitFileDialog(dialog, kFileDialogSize);
  if (request.kind != FileRequest::ExistingDirectory && !request.selectedFilter.isEmpty())
    dialog.selectNameFilter(request.selectedFilter);
  if (request.kind == FileRequest::SaveFile) {
    // A name typed without an extension takes the chosen type's before
    // the dialog asks whether to replace the file of that name.
    const auto extensionOf = [](const QString& entry) {
      return patternExtension(entryPattern(entry));
    };
    // Comes after the filter is selected, so that the first suffix belongs to the preset type; the
    // connection below follows later changes.
    dialog.setDefaultSuffix(extensionOf(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, extensionOf](const QString& entry) {
                       dialog.setDefaultSuffix(extensionOf(entry));
                     });
  }
  // Through exec, so that dismissAll reaches file dialogs too. A cancel gives an empty name and
  // leaves the request's filter alone.
  if (exec(dialog) != QDialog::Accepted) return QString();
  if (request.kind != FileRequest::ExistingDirectory)
    request.selectedFilter = dialog.selectedNameFilter();
  return dialog.selectedFiles().value(0);
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                        const QString& filter, QString* selectedFilter,
                        QFileDialog::Options options) {
  return askFile(makeRequest(FileRequest::OpenFile, parent, caption, directory, filter, options),
                 selectedFilter);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                        const QString& filter, QString* selectedFilter,
                        QFileDialog::Options options) {
  return askFile(makeRequest(FileRequest::SaveFile, parent, caption, directory, filter, options),
                 selectedFilter);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory,
                             QFileDialog::Options options) {
  return askFile(
      makeRequest(FileRequest::ExistingDirectory, parent, caption, directory, QString(), options),
      nullptr);
}

// An empty answer brings back the real dialogs, since run and askFile test it on each call.
void setDialogAnswer(DialogAnswer answer) { dialogAnswer() = std::move(answer); }
void setFileAnswer(FileAnswer answer) { fileAnswer() = std::move(answer); }

}  // namespace VxModal
