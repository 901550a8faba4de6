// Fuzz target: an image file opened as the window opens it (the header's
// cost, then Qt's reader or the TIFF fallback), with a budget of 16 MB so
// that what the check lets through decodes at once.  The check must refuse
// whatever would take more than the budget before it is decoded, and what
// it lets through must fit in what it counted.  The input is a file in
// memory, opened by its /proc/self/fd path, as libtiff and libjpeg read
// the header from a path.

#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

#include "views/imagefile.h"

namespace {

constexpr qint64 kBudget = 16 << 20;

// Silences what Qt's readers and their libraries say of damaged files.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QtMessageHandler installed = qInstallMessageHandler(quiet);
  (void)installed;
  static const int fd = memfd_create("image", 0);
  static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) __builtin_trap();
  if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)) __builtin_trap();
  ImageRefusal refusal;
  const QImage image = readImageFile(path, &refusal, kBudget);
  if (image.isNull() == (refusal.reason == ImageRefusal::None)) __builtin_trap();
  if (refusal.reason == ImageRefusal::TooLarge && refusal.bytes <= kBudget) __builtin_trap();
  if (image.sizeInBytes() > kBudget) __builtin_trap();
  return 0;
}
