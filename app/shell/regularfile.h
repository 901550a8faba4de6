// Reading files that anyone able to write a folder may have put there: the
// settings file, the language files, the libraries and the icon beside the
// program.  Only a regular file is read.  Opening a FIFO blocks until some
// writer comes, which may be never; a device such as /dev/zero feeds a read
// without end; a folder holds nothing to read.  Symbolic links count as
// what they point at.  Any thread.
#ifndef NELVA_SHELL_REGULARFILE_H
#define NELVA_SHELL_REGULARFILE_H

#include <QByteArray>
#include <QString>

// True when the path names a regular file.
bool isRegularFile(const QString& path);
// True when a regular file is at the path, or nothing that could be
// opened (nothing at all, a dangling link, a path that cannot be searched).
bool isRegularFileOrAbsent(const QString& path);

// Reads the whole file at `path` into *content when it is a regular file of
// at most `limit` bytes.  A file that is missing or cannot be opened gives
// false with *refusal empty; any other kind of file, or a larger one, gives
// false with *refusal saying why, without blocking and without reading it.
bool readRegularFile(const QString& path, qint64 limit, QByteArray* content, QString* refusal);

#endif  // NELVA_SHELL_REGULARFILE_H
