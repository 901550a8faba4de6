// Reading an image file the user opens.  Before anything is decoded, what
// the decode will allocate is worked out from the file's header: the pixels
// at the depth Qt's reader gives them, the decoder's own buffers and the
// metadata its library keeps (see picturedevice.h and tiffdirectory.h).  A
// file that would take more than the budget is refused, and every file that
// gives no image says why, in words the main window shows with its name;
// a reader that fails by an exception, an allocation that fails among
// them, is one such refusal.
//
// Reading is thread-safe: the window reads on a worker thread, as a large
// image takes seconds to decode, and a read is stopped by a flag (see
// stoppablefile.h).  Only ImageRefusal::text() needs the GUI thread (the
// text table).
#ifndef NELVA_VIEWS_IMAGEFILE_H
#define NELVA_VIEWS_IMAGEFILE_H

#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>

// The most one open may allocate, in bytes: 2 GB.  It counts the decoded
// image, which the view takes over and so holds once, and the decoder's
// working buffers: the whole-image coefficients of a progressive or
// multi-scan JPEG, one decoded TIFF strip or tile (one a sample for planar
// files), the TIFF fallback's JPEG stream, the first TIFF directory's
// values and a PNG's or JPEG's colour profile.  PNG and BMP decode row by
// row into the image; other PNG and JPEG metadata never reaches the
// reader.  Pages of the file that Qt's TIFF reader maps are the
// file's own and not counted.
//
// Chosen from the largest camera images: a 3 x 3 mosaic of QM19's
// 8176 x 5616 frames in 8 bits is 1.65 GB as the 32-bit pixels Qt decodes
// colour to, with room left for its decoder (a PNG, a baseline JPEG or a
// TIFF of strips of it opens; a progressive JPEG of it or a single
// compressed strip does not), and a 16-bit colour QM19 frame is 0.37 GB at
// 64 bits a pixel (a 3 x 3 mosaic of those, 3.3 GB, does not open).
// Nothing a camera makes needs more.
constexpr qint64 kImageOpenBudget = 2000000000;

// The bytes of a decoded image, its rows padded as QImage pads them; the
// largest qint64 when they overflow it.  An invalid format (a header that
// names none) counts as the widest, 64 bits a pixel.
qint64 decodedImageBytes(QImage::Format format, qint64 width, qint64 height);

// Why a file gave no image.
struct ImageRefusal {
  // MetadataTooLarge: a TIFF directory whose values alone are over the
  // budget; TooManyScans: a JPEG (or a TIFF's JPEG stream) of more than
  // filestructure::kMaxJpegScans scans; NoRoom: within an open's budget,
  // beyond what the images open leave; OutOfMemory: an allocation of a
  // reader failed.
  enum Reason {
    None,
    Unreadable,
    UnknownType,
    Damaged,
    TooLarge,
    MetadataTooLarge,
    TooManyScans,
    NoRoom,
    OutOfMemory
  };
  Reason reason = None;
  qint64 width = 0;  // TooLarge: the size the file claims
  qint64 height = 0;
  // TooLarge, MetadataTooLarge, NoRoom: what opening it would allocate.
  qint64 bytes = 0;
  qint64 left = 0;   // NoRoom: what the images open leave of
  qint64 shared = 0;  // what they may take together

  // The reason in the user's language, as "cannot be opened: <reason>"
  // ends.
  QString text() const;
};

// The image of a regular, readable file of a type nelva shows (BMP, PNG,
// JPEG, TIFF): Qt's reader, and for TIFF files whose strips Qt cannot
// decode the fallback of tifimage.h.  A null image with *refusal filled
// when there is none.  `budget` is the open's (the fuzz target's is
// smaller).  Once `stop` is set the file's reads fail: the read ends soon,
// with no image.
QImage readImageFile(const QString& path, ImageRefusal* refusal,
                     qint64 budget = kImageOpenBudget,
                     const std::atomic<bool>* stop = nullptr);

// The same beside the images open, which hold `held` of the `shared`
// bytes they may take together: within the open's budget and what they
// leave, refused as NoRoom when it needs more than they leave.
QImage openImageFile(const QString& path, ImageRefusal* refusal, qint64 held, qint64 shared,
                     const std::atomic<bool>* stop = nullptr);

// What the images open may take together: half the machine's memory, the
// other half left to the system, the camera's buffers and other programs.
qint64 openImagesBudget();

#endif  // NELVA_VIEWS_IMAGEFILE_H
