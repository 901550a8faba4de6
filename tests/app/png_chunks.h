// PNG files with chunks of the test's own: a PNG Qt wrote, with chunks put
// before its pixel data, and compressed text chunks and raw profiles that
// unpack to much more than they hold.
//
//   QByteArray file = withChunks(png, {zTxtChunk("Comment", zlibOf(8 << 20))});
#ifndef NELVA_TESTS_APP_PNG_CHUNKS_H
#define NELVA_TESTS_APP_PNG_CHUNKS_H

#include <zlib.h>

#include <QByteArray>
#include <QList>
#include <algorithm>

namespace nelva::test {

inline QByteArray bigEndian32(quint32 v) {
  QByteArray out;
  for (int shift : {24, 16, 8, 0}) out += char(v >> shift);
  return out;
}

// A chunk of `type` holding `data`, its CRC computed.
inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
  const QByteArray body = type + data;
  const quint32 crc =
      quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
  return bigEndian32(quint32(data.size())) + body + bigEndian32(crc);
}

// `head` and then `unpacked` bytes of `pattern` repeated as a zlib stream
// (the repeats take about a thousandth of their size).
inline QByteArray zlibOfRepeats(const QByteArray& head, const QByteArray& pattern,
                                qint64 unpacked) {
  z_stream stream{};
  deflateInit(&stream, 9);
  QByteArray block;
  while (block.size() < (1 << 16)) block += pattern;
  block.truncate((1 << 16) / pattern.size() * pattern.size());
  QByteArray out;
  QByteArray buffer(1 << 16, Qt::Uninitialized);
  for (qint64 left = unpacked, first = 1;; first = 0) {
    const QByteArray& in = first ? head : block;
    const qint64 n = first ? in.size() : std::min<qint64>(left, block.size());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    stream.avail_in = uInt(n);
    if (!first) left -= n;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = uInt(buffer.size());
      status = deflate(&stream, flush);
      out += buffer.left(buffer.size() - int(stream.avail_out));
    } while (stream.avail_out == 0);
    if (flush == Z_FINISH || status == Z_STREAM_END) break;
  }
  deflateEnd(&stream);
  return out;
}

// `unpacked` bytes of one letter as a zlib stream (about a thousandth of
// it).
inline QByteArray zlibOf(qint64 unpacked, char letter = 'A') {
  return zlibOfRepeats(QByteArray(), QByteArray(1, letter), unpacked);
}

// A compressed Latin-1 text and a compressed international text, `packed`
// a zlib stream.
inline QByteArray zTxtChunk(const QByteArray& keyword, const QByteArray& packed) {
  return pngChunk("zTXt", keyword + QByteArray(2, '\0') + packed);
}
inline QByteArray iTxtChunk(const QByteArray& keyword, const QByteArray& packed) {
  // Compressed (1), with zlib (0), no language, no translated keyword.
  return pngChunk("iTXt", keyword + QByteArray("\0\1\0\0\0", 5) + packed);
}
// The start of a raw profile's text, as "Raw profile type exif" chunks
// hold EXIF: its name and the bytes it claims, their hex digits to follow.
inline QByteArray rawProfileHead(qint64 claimed) {
  return "\nexif\n" + QByteArray::number(claimed) + "\n";
}

// A colour profile chunk whose profile is `profile` packed.
inline QByteArray iccpChunk(const QByteArray& packed) {
  return pngChunk("iCCP", QByteArray("icc\0\0", 5) + packed);
}

// The PNG `png` (as Qt writes it: signature, header, ..., pixel data, end)
// with `chunks` before its first pixel data chunk.
inline QByteArray withChunks(const QByteArray& png, const QList<QByteArray>& chunks) {
  QByteArray out = png;
  const int idat = out.indexOf("IDAT") - 4;
  for (int i = chunks.size() - 1; i >= 0; --i) out.insert(idat, chunks[i]);
  return out;
}

// A 64 x 48 PNG with `chunks` text chunks of `unpacked` bytes each,
// zTXt, or zTXt and iTXt in turn.
inline QByteArray textChunksPng(const QByteArray& png, int chunks, qint64 unpacked,
                                bool international) {
  const QByteArray packed = zlibOf(unpacked);
  QList<QByteArray> texts;
  // Each chunk has a name of its own, so that no reader takes them as one.
  for (int i = 0; i < chunks; ++i) {
    const QByteArray keyword = "Comment" + QByteArray::number(i);
    texts += international && i % 2 ? iTxtChunk(keyword, packed) : zTxtChunk(keyword, packed);
  }
  return withChunks(png, texts);
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_PNG_CHUNKS_H
