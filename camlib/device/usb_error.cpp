// libusb failures as the library's result codes.

#include "device/usb_error.h"

namespace zecam {

// Reduces libusb failures to result codes in two steps that can be chained: a finished transfer's
// status becomes a libusb error, and that error becomes an HRESULT, so a stall passes through
// LIBUSB_ERROR_PIPE and ends as E_FAIL.
HRESULT UsbErrorToHr(int libusb_error) {
  if (libusb_error >= 0) return S_OK;
  switch (libusb_error) {
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return E_NOTIMPL;
    case LIBUSB_ERROR_NO_MEM:
      return E_OUTOFMEMORY;
    // These four share one code, so a caller holding only the HRESULT cannot tell a time-out from
    // a vanished device.
    case LIBUSB_ERROR_TIMEOUT:
    case LIBUSB_ERROR_NOT_FOUND:
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_IO:
      return E_DEVICE_IO;
    case LIBUSB_ERROR_BUSY:
      return E_BUSY;
    case LIBUSB_ERROR_ACCESS:
      return E_ACCESSDENIED;
    case LIBUSB_ERROR_INVALID_PARAM:
      return E_INVALIDARG;
    default:  // INTERRUPTED, PIPE, OVERFLOW, OTHER and anything unknown
      return E_FAIL;
  }
}

int TransferStatusToUsbError(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return 0;
    case LIBUSB_TRANSFER_TIMED_OUT:
      return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL:
      return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW:
      return LIBUSB_ERROR_OVERFLOW;
    default:  // ERROR, CANCELLED
      return LIBUSB_ERROR_IO;
  }
}

}  // namespace zecam
