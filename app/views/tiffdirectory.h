// What libtiff allocates to read a TIFF file's first directory, worked out
// before it reads it.  libtiff reads every entry of the directory, its own
// tags and any other, and keeps each value: a file of a few megabytes
// whose entries all point at the same data claims gigabytes.  Each entry
// is counted as large as it claims, whether or not the file holds it.
#ifndef NELVA_VIEWS_TIFFDIRECTORY_H
#define NELVA_VIEWS_TIFFDIRECTORY_H

#include <QtGlobal>

class QIODevice;

// The first directory's entries as libtiff reads them (at their type's
// size) and keeps them (at up to 8 bytes a value), and the entry table
// itself; 0 without a TIFF header or a directory libtiff can read, as it
// then keeps nothing.  Classic and BigTIFF, either byte order.
qint64 tiffDirectoryBytes(QIODevice& file);

#endif  // NELVA_VIEWS_TIFFDIRECTORY_H
