// Saving a file through a new file beside it, synced and renamed into place.
#include "shell/filereplacement.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <atomic>

namespace {

// The file a save replaces: the one a symbolic link names, the link stays.
QString destinationOf(const QString& target) {
  const QFileInfo info(target);
  if (!info.isSymLink()) return target;
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// A hidden name beside the destination that nothing has: the file's own
// name with the process and a running number, so a file left by a crash
// says whose it was.  A name too long to take the additions is left out.
QString temporaryBeside(const QString& destination) {
  static std::atomic<unsigned> serial{0};
  const QFileInfo info(destination);
  const QString name = QFile::encodeName(info.fileName()).size() > 200
                           ? QStringLiteral("nelva")
                           : info.fileName();
  for (;;) {
    const QString candidate = info.absolutePath() + QStringLiteral("/.") + name +
                              QStringLiteral(".%1.%2.part").arg(::getpid()).arg(++serial);
    // Nothing there, or a folder that cannot be searched or is missing,
    // which the writer's own creation then reports.
    struct stat existing;
    if (::lstat(QFile::encodeName(candidate).constData(), &existing) != 0) return candidate;
  }
}

// Syncs the written file, gives it the replaced file's permissions and
// renames it over the destination; then syncs the folder, so the new name
// survives a crash too (a failure there changes nothing that was saved).
WriteResult moveIntoPlace(const QByteArray& temporary, const QByteArray& destination,
                          const struct stat* replaced) {
  const int fd = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return WriteResult::systemError(errno);
  if (replaced) (void)::fchmod(fd, replaced->st_mode & 07777);
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return WriteResult::systemError(error);
  }
  ::close(fd);
  if (::rename(temporary.constData(), destination.constData()) != 0)
    return WriteResult::systemError(errno);
  const QByteArray folder = QFile::encodeName(
      QFileInfo(QFile::decodeName(destination)).absolutePath());
  const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return WriteResult();
}

}  // namespace

WriteResult WriteResult::systemError(int code) {
  return failure(qt_error_string(code));
}

WriteResult WriteResult::failure(const QString& reason) {
  WriteResult result;
  result.failed_ = true;
  result.reason_ = reason;
  return result;
}

WriteResult replaceFile(const QString& target,
                        const std::function<WriteResult(const QString& temporary)>& write) {
  const QString destination = destinationOf(target);
  const QByteArray destinationName = QFile::encodeName(destination);
  struct stat replaced;
  const bool exists = ::stat(destinationName.constData(), &replaced) == 0;
  if (exists && !S_ISDIR(replaced.st_mode) && ::access(destinationName.constData(), W_OK) != 0)
    return WriteResult::systemError(errno);
  const QString temporary = temporaryBeside(destination);
  const QByteArray temporaryName = QFile::encodeName(temporary);
  WriteResult result = write(temporary);
  if (result) result = moveIntoPlace(temporaryName, destinationName, exists ? &replaced : nullptr);
  if (!result) ::unlink(temporaryName.constData());
  return result;
}

WriteResult writeNewFile(const QString& path, const std::function<WriteResult(QIODevice&)>& fill) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return WriteResult::failure(file.errorString());
  const WriteResult filled = fill(file);
  if (file.error() != QFileDevice::NoError) return WriteResult::failure(file.errorString());
  if (!filled) return filled;
  if (!file.flush()) return WriteResult::failure(file.errorString());
  file.close();
  if (file.error() != QFileDevice::NoError) return WriteResult::failure(file.errorString());
  return WriteResult();
}
