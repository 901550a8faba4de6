// Saving a file through a new file beside it, synced and renamed into place.
#include "shell/filereplacement.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <atomic>
#include <limits>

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
// says whose it was (removeLeftovers).  A name too long to take the
// additions is left out.
QString temporaryBeside(const QString& destination) {
  static std::atomic<unsigned> serial{0};
  const QFileInfo info(destination);
  const QString name =
      QFile::encodeName(info.fileName()).size() > 200 ? QStringLiteral("nelva") : info.fileName();
  for (;;) {
    const QString candidate = info.absolutePath() + QStringLiteral("/.") + name +
                              QStringLiteral(".%1.%2.part").arg(::getpid()).arg(++serial);
    // Nothing there, or a folder that cannot be searched or is missing,
    // which the writer's own creation then reports.
    struct stat existing;
    if (::lstat(QFile::encodeName(candidate).constData(), &existing) != 0) return candidate;
  }
}

// A file being written, as the writers' device.  Its first error stays
// and is the result: a writer that seeks (TIFF) would clear the error of
// a QFile, and some go on after a failed write as if all was well.  Once a
// write has failed, later ones are taken without being made, so every
// encoder runs to its end (Qt's PNG writer leaks a row when a write fails
// under it).
class NewFile : public QIODevice {
 public:
  explicit NewFile(int fd) : fd_(fd) { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
  ~NewFile() override { finish(); }

  bool isSequential() const override { return false; }
  qint64 size() const override {
    struct stat status;
    return ::fstat(fd_, &status) == 0 ? qint64(status.st_size) : 0;
  }
  // Closes the file; the system's error number of the first failure, or 0.
  int finish() {
    if (fd_ >= 0) {
      if (::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
      fd_ = -1;
      QIODevice::close();
    }
    return error_;
  }

 protected:
  qint64 readData(char* data, qint64 length) override {
    for (;;) {
      const ssize_t read = ::pread(fd_, data, size_t(length), off_t(pos()));
      if (read >= 0 || errno != EINTR) return read;
    }
  }
  qint64 writeData(const char* data, qint64 length) override {
    if (error_ != 0) return length;
    for (qint64 done = 0; done < length;) {
      const ssize_t written =
          ::pwrite(fd_, data + done, size_t(length - done), off_t(pos() + done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = written < 0 ? errno : EIO;
        return length;
      }
      done += written;
    }
    return length;
  }

 private:
  int fd_;
  int error_ = 0;
};

// Syncs the written file, gives it the replaced file's permissions and
// renames it over the destination; then syncs the folder, so the new name
// survives a crash too (a failure there changes nothing that was saved).
WriteResult moveIntoPlace(const QByteArray& temporary, const QByteArray& destination,
                          const struct stat* replaced) {
  const int fd = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return WriteResult::systemError(errno);
  if (replaced) (void)::fchmod(fd, replaced->st_mode & 0777);
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return WriteResult::systemError(error);
  }
  ::close(fd);
  if (::rename(temporary.constData(), destination.constData()) != 0)
    return WriteResult::systemError(errno);
  const QByteArray folder =
      QFile::encodeName(QFileInfo(QFile::decodeName(destination)).absolutePath());
  const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return WriteResult();
}

// Whether the process `pid` has ended: no process of that number exists.
// One that exists but is not ours to signal still runs.
bool hasEnded(qint64 pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

int removeLeftovers(const QString& folder) {
  // temporaryBeside's names: ".", a name, the process, the running number;
  // then what a writer that works on the new file by its path (Qt's
  // settings) makes beside it and removes once done: its lock ".lock", and
  // where the system has no unnamed files, the file it renames over the
  // new one (six letters or digits).
  static const QRegularExpression kLeftover(QStringLiteral(
      "^\\..+\\.([1-9][0-9]{0,18})\\.[1-9][0-9]{0,9}\\.part(\\.lock|\\.[A-Za-z0-9]{6})?$"));
  int removed = 0;
  const QStringList names =
      QDir(folder).entryList({QStringLiteral(".*.part"), QStringLiteral(".*.part.*")},
                             QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const QRegularExpressionMatch match = kLeftover.match(name);
    if (!match.hasMatch() || !hasEnded(match.captured(1).toLongLong())) continue;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
    struct stat status;
    if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::getuid())
      continue;
    if (::unlink(path.constData()) == 0) ++removed;
  }
  return removed;
}

WriteResult WriteResult::systemError(int code) { return failure(qt_error_string(code)); }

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
  removeLeftovers(QFileInfo(destination).absolutePath());
  const QString temporary = temporaryBeside(destination);
  const QByteArray temporaryName = QFile::encodeName(temporary);
  WriteResult result = write(temporary);
  if (result) result = moveIntoPlace(temporaryName, destinationName, exists ? &replaced : nullptr);
  if (!result) ::unlink(temporaryName.constData());
  return result;
}

WriteResult writeNewFile(const QString& path, const std::function<WriteResult(QIODevice&)>& fill) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return WriteResult::systemError(errno);
  NewFile file(fd);
  const WriteResult filled = fill(file);
  const int error = file.finish();
  if (error != 0) return WriteResult::systemError(error);
  return filled;
}
