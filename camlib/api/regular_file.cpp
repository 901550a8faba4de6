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
#include <cstdio>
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

std::atomic<void (*)(const std::string&)> g_before_rename{nullptr};

// What is at `path`, a link not followed: false with the reason when it
// cannot be looked at; `*exists` false when nothing is there.
bool Look(const std::string& path, bool* exists, struct stat* st, std::string* why) {
  *exists = ::lstat(path.c_str(), st) == 0;
  if (*exists || errno == ENOENT) return true;
  *why = ErrnoText("lstat", errno);
  return false;
}

bool IsRegular(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Moves the regular file `from` to `to` when `to` is absent or a regular
// file, deleting what was there; false, with nothing moved, otherwise.  The
// check and the move are one step of the kernel where the file system can:
// onto a regular file by exchanging the two names and undoing it when what
// came out is not a regular file, onto nothing by a rename that replaces
// nothing.  Where it cannot, a plain rename follows the check at once.
bool RenameOntoRegularFile(const std::string& from, const std::string& to, std::string* why) {
  // A destination that keeps changing between look and move is given up.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool exists = false;
    struct stat st {};
    if (!Look(to, &exists, &st, why)) return false;
    if (exists && !S_ISREG(st.st_mode)) {
      *why = kNotRegular;
      return false;
    }
    if (auto hook = g_before_rename.load()) hook(to);
    const unsigned flags = exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) {
      // `from` now names what was at `to`, and `to` what was at `from`.
      const bool displaced_regular = !exists || IsRegular(from);
      if (!displaced_regular || !IsRegular(to)) {
        // Undone: an exchange by another, a move by the move back.
        if (exists)
          ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
        else
          ::renameat2(AT_FDCWD, to.c_str(), AT_FDCWD, from.c_str(), RENAME_NOREPLACE);
        *why = kNotRegular;
        return false;
      }
      if (exists) ::unlink(from.c_str());
      return true;
    }
    // `to` changed since the look (unless `from` is what is missing).
    if (errno == EEXIST || (errno == ENOENT && ::access(from.c_str(), F_OK) == 0)) continue;
    if (errno != EINVAL && errno != ENOSYS) {
      *why = ErrnoText("rename", errno);
      return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    *why = ErrnoText("rename", errno);
    return false;
  }
  *why = "rename: " + to + " keeps changing";
  return false;
}

// The name of kept copy `index` of `file` (0 the newest).
std::string KeptName(const std::string& file, int index) {
  return file + ".broken" + (index == 0 ? "" : "." + std::to_string(index));
}

// Renames `file` to its first kept name after moving the earlier copies
// one place on (the oldest is dropped); false, with the reason, when a
// place holds anything but a regular file or a rename fails.
bool KeepAside(const std::string& file, std::string* why) {
  for (int index = kKeptCopies - 1; index > 0; --index) {
    const std::string older = KeptName(file, index - 1);
    bool exists = false;
    struct stat st {};
    if (!Look(older, &exists, &st, why)) return false;
    if (!exists) continue;
    if (!S_ISREG(st.st_mode)) {
      *why = older + ": " + kNotRegular;
      return false;
    }
    if (!RenameOntoRegularFile(older, KeptName(file, index), why)) return false;
  }
  return RenameOntoRegularFile(file, KeptName(file, 0), why);
}

}  // namespace

std::string ReplaceRegularFile(const std::string& path, const std::string& text,
                               Replaced replaced) {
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
    // An action may give its own reason.
    if (!action() && why.empty()) why = ErrnoText(what, errno != 0 ? errno : EIO);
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
  bool kept = false;
  if (why.empty() && replaced == Replaced::kKept && exists) kept = KeepAside(target, &why);
  step("rename", [&] { return RenameOntoRegularFile(temp, target, &why); });
  if (!why.empty()) {
    ::unlink(temp.c_str());
    // The kept file goes back where it was.
    std::string ignored;
    if (kept) RenameOntoRegularFile(KeptName(target, 0), target, &ignored);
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

void SetBeforeRenameHookForTesting(void (*hook)(const std::string& destination)) {
  g_before_rename = hook;
}

}  // namespace zecam
