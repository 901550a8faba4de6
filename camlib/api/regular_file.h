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

// Replaces the regular file at `path` (created when missing) with `text`.
// The replaced file's permission bits are kept; a link is written through
// (the file it leads to is replaced, the link stays).  Anything there that
// is not a regular file is refused.  An empty answer on success, else the
// reason; a failure leaves the old file as it was and no new file behind.
std::string ReplaceRegularFile(const std::string& path, const std::string& text);

// The replacement's steps (create, first and second half of the text,
// flush, rename) pass `successes` times, then fail; -1 disarms.
void FailFileReplaceStepAfterForTesting(int successes);

}  // namespace zecam

#endif  // ZECAM_API_REGULAR_FILE_H
