// libusb failures as the library's result codes.
//
// Every USB operation of the library reports a libusb failure through this
// one mapping, so a vanished camera always reads 0x8007001F and a busy one
// 0x800700AA, whichever request met the failure.
#ifndef ZECAM_DEVICE_USB_ERROR_H
#define ZECAM_DEVICE_USB_ERROR_H

#include <libusb.h>

#include "api/hresult.h"

namespace zecam {

// A negative libusb error code as an HRESULT; any other negative value
// (LIBUSB_ERROR_OTHER included) is E_FAIL, and values from 0 up are S_OK.
HRESULT UsbErrorToHr(int libusb_error);

// The libusb error a synchronous transfer would report for a completion
// status (LIBUSB_TRANSFER_COMPLETED gives 0).
int TransferStatusToUsbError(libusb_transfer_status status);

}  // namespace zecam

#endif  // ZECAM_DEVICE_USB_ERROR_H
