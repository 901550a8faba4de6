// Modal dialogs and file dialogs, answered by the user or by a test.
#include "shell/vxmodal.h"

#include <QDialog>
#include <QPointer>

namespace VxModal {
namespace {

DialogAnswer& dialogAnswer() {
  static DialogAnswer answer;
  return answer;
}

FileAnswer& fileAnswer() {
  static FileAnswer answer;
  return answer;
}

QString askFile(FileRequest request, QString* selectedFilter) {
  if (selectedFilter) request.selectedFilter = *selectedFilter;
  QString name;
  if (fileAnswer()) {
    name = fileAnswer()(request);
  } else {
    switch (request.kind) {
      case FileRequest::OpenFile:
        name = QFileDialog::getOpenFileName(request.parent, request.caption, request.directory,
                                            request.filter, &request.selectedFilter,
                                            request.options);
        break;
      case FileRequest::SaveFile:
        name = QFileDialog::getSaveFileName(request.parent, request.caption, request.directory,
                                            request.filter, &request.selectedFilter,
                                            request.options);
        break;
      case FileRequest::ExistingDirectory:
        name = QFileDialog::getExistingDirectory(request.parent, request.caption,
                                                 request.directory, request.options);
        break;
    }
  }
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
  if (!dialogAnswer()) return dialog.exec();
  // As exec does, with the answer acting instead of an event loop.
  QPointer<QDialog> guard = &dialog;
  const bool deleteOnClose = dialog.testAttribute(Qt::WA_DeleteOnClose);
  dialog.setAttribute(Qt::WA_DeleteOnClose, false);
  dialog.setResult(0);
  dialog.show();
  dialogAnswer()(dialog);
  if (guard.isNull()) return QDialog::Rejected;
  if (dialog.isVisible()) dialog.reject();
  const int result = dialog.result();
  if (deleteOnClose) delete guard.data();
  return result;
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

void setDialogAnswer(DialogAnswer answer) { dialogAnswer() = std::move(answer); }
void setFileAnswer(FileAnswer answer) { fileAnswer() = std::move(answer); }

}  // namespace VxModal
