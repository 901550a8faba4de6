// Reading a file that the caller names.
//
// A path that comes from outside the library (a settings file named in the
// open parameters) may name anything: a device that never ends (/dev/zero),
// a FIFO that blocks the open until a writer comes, a folder, a file far
// larger than any settings file.  Only a regular file is read, a link being
// followed only to one, and never more than a limit; everything else is
// refused without reading, and a device or FIFO is not even opened.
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

}  // namespace zecam

#endif  // ZECAM_API_REGULAR_FILE_H
