// Writes an interleaved image buffer as the primary image of a new FITS
// file, one image plane per channel (NAXIS 3: width, height, channels; a
// single channel is a plain two-axis image).  Only pixels are written: no
// watermark, no measurement layer.
//
// Rows are stored as the buffer holds them, the top row first, and the
// header says so (ROWORDER = 'TOP-DOWN'), as capture programs write it:
// viewers that draw FITS row 1 at the bottom then turn the image upright.
//
// A path is taken literally (no extended file-name syntax), an existing
// file is never replaced, and a failed write leaves no partial file.
#ifndef NELVA_VIEWS_CFITS_H
#define NELVA_VIEWS_CFITS_H

class CFits {
 public:
  // The bit depth of unsigned 16-bit samples (CFITSIO's USHORT_IMG).
  static constexpr int kUnsigned16 = 20;

  static CFits& io();

  // data: width x height pixels of `channels` (1 to 4) samples of the
  // bit depth (FITS BITPIX: 8, 16, 32, 64, -32, -64; or kUnsigned16 for
  // unsigned 16-bit samples, BITPIX 16 with BZERO 32768), each row rowBytes
  // long (0: packed).  True when the whole file was written; otherwise
  // *error (when given) receives the system's error number of the failure
  // (EEXIST for an existing file, EINVAL for a refused shape, EIO when the
  // library failed without one).
  bool write(const char* path, int width, int height, void* data, int channels, int bitDepth,
             long long rowBytes = 0, int* error = nullptr);
  // The library's data type of a bit depth (bytes for any unknown one).
  int bitpix2type(const int& bitDepth) const;

 private:
  CFits() = default;
};

#endif  // NELVA_VIEWS_CFITS_H
