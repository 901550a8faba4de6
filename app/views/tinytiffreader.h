// A small reader of the baseline structure of TIFF files: the chain of
// image file directories (IFDs) in either byte order, the tags of each
// frame kept in a record, and the raw bytes of a frame's strips.  It
// decodes no pixels; the application uses it to recover files whose strips
// Qt's reader cannot decode (JPEG data in a TIFF container).
//
// The file is outside input: its structure is walked by filestructure.h,
// which checks every directory, entry and table against the file before
// anything is allocated or read, and strips are checked alike, so a
// damaged file gives an error, never a huge allocation, a read past its
// end or an endless walk.  Errors are a flag and a text.
#ifndef NELVA_VIEWS_TINYTIFFREADER_H
#define NELVA_VIEWS_TINYTIFFREADER_H

#include <cstdint>
#include <string>
#include <vector>

class QIODevice;

// The current frame's fields, at their defaults until its IFD sets them.
struct TinyTIFFReaderFrame {
  uint32_t width = 0;
  uint32_t imageLength = 0;
  uint32_t height = 0;  // the image length once the IFD is read
  uint32_t bitsPerSample = 0;
  uint16_t compression = 1;
  uint32_t photometricInterpretation = 1;
  uint8_t fillOrder = 1;
  std::string description;
  std::vector<uint32_t> stripOffsets;
  uint8_t orientation = 1;
  uint16_t samplesPerPixel = 1;
  uint32_t rowsPerStrip = 0;
  std::vector<uint32_t> stripByteCounts;
  float xResolution = 1.0f;
  float yResolution = 1.0f;
  uint16_t planarConfiguration = 1;
  uint16_t resolutionUnit = 1;
  bool isTiled = false;
  uint16_t sampleFormat = 1;
  uint32_t stripCount = 0;  // entries of the strip tables (the smaller)
};

struct TinyTIFFReaderFile;

// Opens the file and reads its header and first frame; null when it cannot
// be opened, is empty or has no classic TIFF header.  A first frame that
// cannot be read still gives a reader, with the error raised.
TinyTIFFReaderFile* TinyTIFFReader_open(const char* path);
// The same on a device open for reading (a file or memory), which the
// reader takes over and deletes; null does nothing.
TinyTIFFReaderFile* TinyTIFFReader_openDevice(QIODevice* device);
// Releases the reader, its file and its tables; null does nothing.
void TinyTIFFReader_close(TinyTIFFReaderFile* reader);
// The error flag; a null reader counts as an error.
bool TinyTIFFReader_wasError(const TinyTIFFReaderFile* reader);
// The last error's text ("" without one).
const char* TinyTIFFReader_getLastError(const TinyTIFFReaderFile* reader);
// The number of IFDs in the chain, each counted once, at most
// filestructure::Tiff::kMaxDirectories; 0 for null.
uint32_t TinyTIFFReader_countFrames(TinyTIFFReaderFile* reader);
// Reads the next IFD of the chain; false (error raised) at its end.
bool TinyTIFFReader_readNextFrame(TinyTIFFReaderFile* reader);
// The file's size in bytes; 0 for null.
uint64_t TinyTIFFReader_getFileSize(const TinyTIFFReaderFile* reader);
// The current frame's fields; null for a null reader.
const TinyTIFFReaderFrame* TinyTIFFReader_frame(const TinyTIFFReaderFile* reader);
// The sum of the current frame's strip byte counts; 0 without strips or
// when a strip lies outside the file (an error is then raised).
uint64_t TinyTIFFReader_getFrameDataSize(TinyTIFFReaderFile* reader);
// Copies the frame's strips one after the other into buffer, exactly
// TinyTIFFReader_getFrameDataSize bytes; true when all of them were read.
bool TinyTIFFReader_getFrameData(TinyTIFFReaderFile* reader, uint8_t* buffer);

#endif  // NELVA_VIEWS_TINYTIFFREADER_H
