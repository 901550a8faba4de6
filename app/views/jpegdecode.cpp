// libjpeg reading from a device: the header's working bytes and the
// decode, both through one source that a stop flag ends.
#include "views/jpegdecode.h"

#include <QColorSpace>
#include <QIODevice>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h wants FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// A decompressor reading a device.  Plain data: libjpeg's fatal errors,
// a stop among them, jump back past whatever reads it.
struct Decompressor {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  std::jmp_buf exit;
  QIODevice* device;
  const std::atomic<bool>* stop;
  JOCTET buffer[1 << 14];
};

Decompressor& decompressorOf(j_decompress_ptr info) {
  return *static_cast<Decompressor*>(info->client_data);
}

[[noreturn]] void leave(j_common_ptr info) {
  std::longjmp(static_cast<Decompressor*>(info->client_data)->exit, 1);
}
void quiet(j_common_ptr) {}

void startInput(j_decompress_ptr) {}
void endInput(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
  Decompressor& d = decompressorOf(info);
  if (d.stop && d.stop->load(std::memory_order_relaxed)) ERREXIT(info, JERR_INPUT_EOF);
  qint64 n = d.device->read(reinterpret_cast<char*>(d.buffer), qint64(sizeof d.buffer));
  if (n <= 0) {
    // A cut stream ends as libjpeg asks: with an end of image, after a
    // warning.
    WARNMS(info, JWRN_JPEG_EOF);
    d.buffer[0] = 0xFF;
    d.buffer[1] = JPEG_EOI;
    n = 2;
  }
  d.source.next_input_byte = d.buffer;
  d.source.bytes_in_buffer = size_t(n);
  return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
  jpeg_source_mgr& source = decompressorOf(info).source;
  while (count > long(source.bytes_in_buffer)) {
    count -= long(source.bytes_in_buffer);
    fillInput(info);
  }
  source.next_input_byte += count;
  source.bytes_in_buffer -= size_t(count);
}

// Runs read(info) on a decompressor of `device`; false when it returns
// false or libjpeg ends it by a fatal error.  `read` keeps nothing with a
// destructor of its own across libjpeg's calls: a fatal error leaves it
// by a jump.
template <typename Read>
bool withDecompressor(QIODevice& device, const std::atomic<bool>* stop, Read read) {
  Decompressor d{};
  d.device = &device;
  d.stop = stop;
  d.info.client_data = &d;
  d.info.err = jpeg_std_error(&d.errors);
  d.errors.error_exit = leave;
  d.errors.output_message = quiet;
  d.source.init_source = startInput;
  d.source.fill_input_buffer = fillInput;
  d.source.skip_input_data = skipInput;
  d.source.resync_to_restart = jpeg_resync_to_restart;
  d.source.term_source = endInput;
  volatile bool done = false;
  if (setjmp(d.exit) == 0) {
    jpeg_create_decompress(&d.info);
    d.info.src = &d.source;
    done = read(&d.info);
  }
  jpeg_destroy_decompress(&d.info);
  return done;
}

}  // namespace

qint64 jpegWorkingBytes(QIODevice& stream) {
  qint64 bytes = -1;
  withDecompressor(stream, nullptr, [&bytes](j_decompress_ptr info) {
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
    // The coefficient buffer libjpeg keeps for such streams, in blocks
    // rounded up to whole sampling units per component; a frame of at most
    // 65535 x 65535 pixels and 255 components keeps it far within 64 bits.
    qint64 coefficients = 0;
    if (jpeg_has_multiple_scans(info)) {
      for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        const auto roundUp = [](qint64 value, qint64 step) {
          return step > 0 ? (value + step - 1) / step * step : value;
        };
        coefficients += roundUp(component.width_in_blocks, component.h_samp_factor) *
                        roundUp(component.height_in_blocks, component.v_samp_factor) *
                        qint64(sizeof(JBLOCK));
      }
    }
    bytes = coefficients;
    return true;
  });
  return bytes;
}

QImage decodeJpeg(QIODevice& stream, const std::atomic<bool>* stop, bool* decoded) {
  *decoded = true;
  QImage image;
  QByteArray profile;
  const bool read = withDecompressor(stream, stop, [&](j_decompress_ptr info) {
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
    QImage::Format format;
    if (info->num_components == 1) {
      info->out_color_space = JCS_GRAYSCALE;
      format = QImage::Format_Grayscale8;
    } else if (info->num_components == 3) {
      // Straight into the 32-bit pixels, their unused byte set to 0xFF.
      info->out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
      format = QImage::Format_RGB32;
    } else {
      *decoded = false;
      return false;
    }
    jpeg_calc_output_dimensions(info);
    image = QImage(int(info->output_width), int(info->output_height), format);
    if (image.isNull()) return false;
    // As Qt's reader takes the profile: its parts in the order met.
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker; marker = marker->next) {
      if (marker->marker == JPEG_APP0 + 2 && marker->data_length > 128 + 4 + 14 &&
          std::memcmp(marker->data, "ICC_PROFILE", 12) == 0)
        profile.append(reinterpret_cast<const char*>(marker->data) + 14,
                       int(marker->data_length) - 14);
    }
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
      if (stop && stop->load(std::memory_order_relaxed)) return false;
      JSAMPROW row = image.scanLine(int(info->output_scanline));
      jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    if (info->density_unit == 1) {
      image.setDotsPerMeterX(int(100. * info->X_density / 2.54));
      image.setDotsPerMeterY(int(100. * info->Y_density / 2.54));
    } else if (info->density_unit == 2) {
      image.setDotsPerMeterX(int(100. * info->X_density));
      image.setDotsPerMeterY(int(100. * info->Y_density));
    }
    return true;
  });
  if (!read) return QImage();
  if (!profile.isEmpty()) image.setColorSpace(QColorSpace::fromIccProfile(profile));
  return image;
}
