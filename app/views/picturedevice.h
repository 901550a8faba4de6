// What Qt's PNG and JPEG readers are given of an opened file: the picture
// and nothing else.  Their libraries keep every text chunk, comment and
// EXIF segment they meet, unpacked, and a 3 MB PNG of compressed text
// unpacks to gigabytes.  The device hands over, of a PNG, the chunks that
// make the picture (header, palette, transparency, pixel data, end) and
// the few small ones that say how to show it (gamma, chromaticities,
// sRGB, significant bits, background, pixel size, offset), and of a JPEG
// the segments its decoder needs (tables, frame, scans, restart interval,
// JFIF and Adobe markers); text, comments, EXIF, XMP and every other
// application segment are skipped unread.  The colour profile is handed
// over when it holds at most kMaxProfileBytes, its PNG form inflated
// without being kept to learn that, and counted in heldBytes(); a larger
// one is skipped.  Unknown critical PNG chunks pass, so that the reader
// refuses them as before.
//
// The structure is walked once by filestructure.h: the file's chunk and
// segment headers, and of a JPEG its entropy-coded data to find where each
// scan ends; a structure that breaks off (a length past the end, a JPEG
// without its next marker) ends what is handed over there, and the reader
// sees a cut file.  A JPEG's scans are counted as they are met: the walk
// ends past filestructure::kMaxJpegScans of them, which no reader is
// given.
#ifndef NELVA_VIEWS_PICTUREDEVICE_H
#define NELVA_VIEWS_PICTUREDEVICE_H

#include <QIODevice>
#include <vector>

#include "views/filestructure.h"

class PictureDevice : public QIODevice {
 public:
  // The largest colour profile handed over.  Real profiles are kilobytes,
  // a few reach a megabyte or two.
  static constexpr qint64 kMaxProfileBytes = 4 << 20;

  // Scans `file`, which is the caller's, open for reading, and outlives
  // the device; it is read from its start.  The device is open once made.
  explicit PictureDevice(QIODevice* file);

  // Whether the file is a PNG or a JPEG; of any other file the device
  // hands over nothing, and its readers take the file itself.
  bool isPicture() const { return kind_ != filestructure::Container::kOther; }
  // A JPEG of more than filestructure::kMaxJpegScans scans, which is not
  // to be read.
  bool hasTooManyScans() const { return scans_ > filestructure::kMaxJpegScans; }
  // What Qt's reader keeps of the metadata handed over, and the device's
  // own map of the file: the profile as libpng or libjpeg keeps it, as Qt
  // copies it into its colour space and as that keeps it, and the map.
  qint64 heldBytes() const;

  bool isSequential() const override { return false; }
  qint64 size() const override { return size_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  // Bytes of the file handed over, in order.
  struct Range {
    qint64 at;  // in the file
    qint64 length;
    qint64 start;  // in what is handed over
  };

  void scanPng(const filestructure::Bytes& bytes);
  // Keeps the colour profile's parts only with `profile`.
  void scanJpeg(const filestructure::Bytes& bytes, bool profile);
  // Appends the file's bytes [at, at + length), joined to the last range
  // when it ends where they begin.
  void keep(qint64 at, qint64 length);

  QIODevice* file_;
  filestructure::Container kind_ = filestructure::Container::kOther;
  std::vector<Range> ranges_;
  qint64 size_ = 0;
  qint64 profile_ = 0;
  int scans_ = 0;
};

#endif  // NELVA_VIEWS_PICTUREDEVICE_H
