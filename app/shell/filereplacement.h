// Saving a file whole or not at all.
//
// A save must never destroy the file it replaces, whatever fails on the
// way (a full disk, a file-size limit, an encoder that gives up).  So every
// file the program saves is written into a new file beside its target, in
// the target's folder and so on its file system, synced to the disk, and
// renamed over the target only once every step succeeded.  On any failure
// the new file is removed and the target is as it was.
//
// A save cut short (the process killed, the machine off) leaves its new
// file behind, hidden: ".<name>.<process id>.<n>.part", and what a writer
// that changes the new file by its path made beside it (Qt's settings
// writer: its lock "<new file>.lock" and "<new file>.<6 letters>", the
// file it renames over the new one).  The next save into that folder
// removes such files of processes that no longer run; nothing else is
// touched: not another name, not a link or a folder, not another user's
// file, not one of a process that runs (its save may be under way).
//
// The replacement keeps the permissions of the file it replaces (a new file
// gets those the umask leaves of rw-rw-rw-).  A symbolic link is followed:
// the file it names is replaced and the link stays.  An existing target
// that may not be written is refused, as writing it in place would be.
// Any thread; one save of a target at a time.
#ifndef NELVA_SHELL_FILEREPLACEMENT_H
#define NELVA_SHELL_FILEREPLACEMENT_H

#include <QString>
#include <functional>

class QIODevice;

// The outcome of a save: written, or why not.
class WriteResult {
 public:
  // Written.
  WriteResult() = default;
  // Failed with the system's error number `code` (an errno value).
  static WriteResult systemError(int code);
  // Failed for a reason given in words, shown as it stands.
  static WriteResult failure(const QString& reason);

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Why it failed, as the user reads it after the file's name: the
  // system's words for its error, or the writer's own; empty when written.
  const QString& reason() const { return reason_; }

 private:
  bool failed_ = false;
  QString reason_;
};

// Saves `target` through `write`, which is handed the path of the new file
// with nothing there yet.  It creates the file at that path (writeNewFile,
// or a writer of its own that refuses an existing file) and may then
// change it by its path.  Its result is the save's unless a later step
// (syncing, renaming) fails.
WriteResult replaceFile(const QString& target,
                        const std::function<WriteResult(const QString& temporary)>& write);

// Removes from `folder` the new files that saves of processes no longer
// running left there (see above); the number removed.
int removeLeftovers(const QString& folder);

// Creates the file `path`, where nothing may exist yet, and lets `fill`
// write into it through a device that writes at once (no buffer) and may
// seek and read back.  The result is the file's first error, the cause
// even when `fill` gave up because of it or went on regardless, else
// `fill`'s.
WriteResult writeNewFile(const QString& path, const std::function<WriteResult(QIODevice&)>& fill);

#endif  // NELVA_SHELL_FILEREPLACEMENT_H
