// Reading a caller-named file (only a regular file, at most a limit) and
// replacing one whole.

#include "api/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "api/failure_seam.h"

namespace zecam {
namespace {

FailureSeam g_replace_seam;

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

namespace {

// Links followed one after the other before a path counts as a loop.
constexpr int kMaxLinkHops = 40;

std::string ErrnoText(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

std::string FolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The path a chain of links at `path` leads to (a missing end included);
// false with the reason when a link cannot be read or the chain is too long.
bool FollowLinks(const std::string& path, std::string* target, std::string* why) {
  *target = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(target->c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      *why = ErrnoText("lstat", errno);
      return false;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    if (hops == kMaxLinkHops) {
      *why = ErrnoText("readlink", ELOOP);
      return false;
    }
    std::vector<char> link(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 2);
    const ssize_t n = ::readlink(target->c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) {
      *why = ErrnoText("readlink", n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::string to(link.data(), static_cast<size_t>(n));
    *target = to.front() == '/' ? to : FolderOf(*target) + "/" + to;
  }
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A new file next to `target`, created with the usual permissions (0666
// less the process's mask); -1 when none can be made.
int CreateSibling(const std::string& target, std::string* name) {
  static std::atomic<uint64_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint64_t stamp =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    *name = target + ".tmp-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1) ^ (stamp & 0xFFFFF));
    const int fd =
        ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string ReplaceRegularFile(const std::string& path, const std::string& text) {
  std::string target, why;
  if (!FollowLinks(path, &target, &why)) return why;
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return ErrnoText("stat", errno);
  if (exists && !S_ISREG(old.st_mode)) return kNotRegular;

  // One step of the replacement; after a failure the later ones are skipped.
  const auto step = [&why](const char* what, const auto& action) {
    if (!why.empty()) return;
    if (!g_replace_seam.Pass()) {
      why = std::string(what) + ": failed for testing";
      return;
    }
    errno = 0;
    if (!action()) why = ErrnoText(what, errno != 0 ? errno : EIO);
  };
  std::string temp;
  int fd = -1;
  step("create", [&] { return (fd = CreateSibling(target, &temp)) >= 0; });
  if (fd < 0) return why;
  const size_t half = text.size() / 2;
  if (exists && ::fchmod(fd, old.st_mode & 07777) != 0) why = ErrnoText("fchmod", errno);
  step("write", [&] { return WriteAll(fd, text.data(), half); });
  step("write", [&] { return WriteAll(fd, text.data() + half, text.size() - half); });
  step("fsync", [&] { return ::fsync(fd) == 0; });
  if (::close(fd) != 0 && why.empty() && errno != EINTR) why = ErrnoText("close", errno);
  step("rename", [&] { return ::rename(temp.c_str(), target.c_str()) == 0; });
  if (!why.empty()) {
    ::unlink(temp.c_str());
    return why;
  }
  // The new name reaches the disk with its folder.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

void FailFileReplaceStepAfterForTesting(int successes) { g_replace_seam.FailAfter(successes); }

}  // namespace zecam
