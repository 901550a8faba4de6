// What libtiff allocates to read a TIFF file's first directory, worked out
// before it reads it.  libtiff reads every entry of the directory, its own
// tags and any other, and keeps each value: a file of a few megabytes
// whose entries all point at the same data claims gigabytes.  Each entry
// is counted as large as it claims, whether or not the file holds it.
#ifndef NELVA_VIEWS_TIFFDIRECTORY_H
#define NELVA_VIEWS_TIFFDIRECTORY_H

#include <QtGlobal>

class QIODevice;

struct TiffDirectory {
  // The entries' values as libtiff reads them (at their type's size) and
  // keeps them (at up to 8 bytes a value), and the entry table itself; 0
  // without a TIFF header, as libtiff then reads nothing.
  qint64 bytes = 0;
  // The size the directory claims (0 when it names none).
  qint64 width = 0;
  qint64 height = 0;
};

// The first directory of the file (read from its start; the file's
// position moves).  Classic and BigTIFF, either byte order.
TiffDirectory readTiffDirectory(QIODevice* file);

#endif  // NELVA_VIEWS_TIFFDIRECTORY_H
