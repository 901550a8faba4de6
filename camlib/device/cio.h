// The I/O-line interface of cameras with trigger and strobe lines.
//
// A camera whose device class has I/O lines (the network cameras) also
// implements `CIo`; the camera instance finds it by a dynamic cast of its
// device and reaches the lines only through it.  USB cameras do not have it.
#ifndef ZECAM_DEVICE_CIO_H
#define ZECAM_DEVICE_CIO_H

#include <cstdint>

#include "api/hresult.h"

namespace zecam {

class CIo {
 public:
  // Performs (even type) or queries (odd type, into `result`) one I/O
  // setting of `line`.
  virtual HRESULT IoControl(uint32_t line, uint32_t type, int32_t value, int32_t* result) = 0;
  // Whether the device has the I/O types 47 to 54.
  virtual bool HasIoControl(uint32_t line, uint32_t type, int32_t value, int32_t* result) = 0;
  virtual HRESULT ReadUART(uint8_t* buffer, int32_t length) = 0;
  virtual HRESULT WriteUART(const uint8_t* buffer, int32_t length) = 0;
  // The camera's I/O command 8286 with one byte.
  virtual HRESULT SetIoCmd8286(uint8_t value) = 0;

 protected:
  ~CIo() = default;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_CIO_H
