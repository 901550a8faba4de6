// Reading and replacing a file that the caller names.
//
// A path that comes from outside the library (a settings file named in the
// open parameters) may name anything: a device that never ends (/dev/zero),
// a FIFO that blocks the open until a writer comes, a folder, a file far
// larger than any settings file.  Only a regular file is read, a link being
// followed only to one, and never more than a limit; everything else is
// refused without reading, and a device or FIFO is not even opened.
//
// A file is replaced as a whole: the new text goes to a new file in the
// same folder, reaches the disk and is renamed over the old one, so a crash
// or a reader in the middle sees the old file or the new, never a mix.
// What is at the path is checked at the moment of the rename, which lands
// only where nothing is or a regular file was: a path that became a device
// or a FIFO since it was looked at is left as it is.
#ifndef ZECAM_API_REGULAR_FILE_H
#define ZECAM_API_REGULAR_FILE_H

#include <cstddef>
#include <string>

namespace zecam {

struct RegularFile {
  enum class Status {
    kRead,        // `text` holds the whole file
    kMissing,     // nothing at the path
    kNotRegular,  // a device, FIFO, socket or folder
    kTooLarge,    // a regular file above the limit
    kUnreadable,  // a regular file that cannot be opened or read
  };
  Status status = Status::kMissing;
  std::string text;
  // Why the file was not read, for the log.
  std::string error;
};

// Reads the regular file at `path` if it holds at most `max_bytes`.
RegularFile ReadRegularFile(const std::string& path, size_t max_bytes);

// Copies of a replaced file kept beside it: "<file>.broken", the newest,
// then ".broken.1" up to ".broken.3", the oldest.
constexpr int kKeptCopies = 4;

// How a replacement treats the file it replaces.
enum class Replaced {
  kDropped,
  // Renamed (never copied) to "<file>.broken", the earlier copies moving
  // one place on and the oldest dropped; a place held by anything but a
  // regular file stops the replacement before the file is touched.
  kKept,
};

// Replaces the regular file at `path` (created when missing) with `text`.
// The replaced file's permission bits are kept; a link is written through
// (the file it leads to is replaced, the link stays).  Anything there that
// is not a regular file is refused.  An empty answer on success, else the
// reason; a failure leaves the old file as it was and no new file behind.
std::string ReplaceRegularFile(const std::string& path, const std::string& text,
                               Replaced replaced = Replaced::kDropped);

// The replacement's steps (create, first and second half of the text,
// flush, rename) pass `successes` times, then fail; -1 disarms.
void FailFileReplaceStepAfterForTesting(int successes);
// Called with the destination of every rename the replacement makes,
// after what is there was checked and before the rename; null removes it.
void SetBeforeRenameHookForTesting(void (*hook)(const std::string& destination));

}  // namespace zecam

#endif  // ZECAM_API_REGULAR_FILE_H
