// Regular files only: checked by stat, read through a descriptor that was
// opened without waiting and checked itself, so the file read is the file
// checked.
#include "shell/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace {

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

}  // namespace

bool isRegularFile(const QString& path) {
  struct stat status;
  return ::stat(nativePath(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isRegularFileOrAbsent(const QString& path) {
  struct stat status;
  // What stat cannot reach, an open cannot either: nothing there waits.
  if (::stat(nativePath(path).constData(), &status) != 0) return true;
  return S_ISREG(status.st_mode);
}

bool readRegularFile(const QString& path, qint64 limit, QByteArray* content, QString* refusal) {
  content->clear();
  refusal->clear();
  // Without O_NONBLOCK the open of a FIFO itself waits for a writer.
  const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool complete = false;
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    // Nothing known of it: as a file that cannot be opened.
  } else if (!S_ISREG(status.st_mode)) {
    *refusal = QStringLiteral("not a regular file");
  } else {
    // The size is checked as the bytes come too: the file may grow.
    QByteArray bytes;
    bytes.reserve(int(qBound<qint64>(0, status.st_size, limit)));
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        complete = got == 0;
        break;
      }
      if (bytes.size() + got > limit) {
        *refusal = QStringLiteral("larger than %1 bytes").arg(limit);
        break;
      }
      bytes.append(buffer, int(got));
    }
    if (complete) *content = bytes;
  }
  ::close(fd);
  return complete;
}
