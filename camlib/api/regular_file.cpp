// Reading a caller-named file: only a regular file, at most a limit.

#include "api/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zecam {
namespace {

RegularFile Refused(RegularFile::Status status, std::string error) {
  RegularFile file;
  file.status = status;
  file.error = std::move(error);
  return file;
}

RegularFile FromErrno(int error) {
  return Refused(error == ENOENT || error == ENOTDIR ? RegularFile::Status::kMissing
                                                     : RegularFile::Status::kUnreadable,
                 std::strerror(error));
}

RegularFile TooLarge(size_t max_bytes) {
  return Refused(RegularFile::Status::kTooLarge,
                 "larger than " + std::to_string(max_bytes) + " bytes");
}

constexpr const char* kNotRegular = "not a regular file";

// Reads `fd` to its end into `text`, stopping one byte past `max_bytes`
// (a file that grew since it was measured); 0 or the errno of a failed read.
int ReadAtMost(int fd, size_t max_bytes, std::string* text) {
  char chunk[64 * 1024];
  while (text->size() <= max_bytes) {
    const size_t want = std::min(sizeof chunk, max_bytes + 1 - text->size());
    const ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    text->append(chunk, static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

RegularFile ReadRegularFile(const std::string& path, size_t max_bytes) {
  // What the path names, links followed: anything but a regular file is
  // refused before it is opened.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return FromErrno(errno);
  if (!S_ISREG(named.st_mode)) return Refused(RegularFile::Status::kNotRegular, kNotRegular);
  if (static_cast<uint64_t>(named.st_size) > max_bytes) return TooLarge(max_bytes);

  // The path may have changed since: the open neither waits for a FIFO's
  // writer nor takes a terminal, and what was opened is checked again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return FromErrno(errno);
  RegularFile file;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    file = FromErrno(errno);
  } else if (!S_ISREG(opened.st_mode)) {
    file = Refused(RegularFile::Status::kNotRegular, kNotRegular);
  } else if (const int error = ReadAtMost(fd, max_bytes, &file.text); error != 0) {
    file = Refused(RegularFile::Status::kUnreadable, std::strerror(error));
  } else if (file.text.size() > max_bytes) {
    file = TooLarge(max_bytes);
  } else {
    file.status = RegularFile::Status::kRead;
  }
  ::close(fd);
  return file;
}

}  // namespace zecam
