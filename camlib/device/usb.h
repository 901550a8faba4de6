// The USB transport of a camera: `CUsb`, the USB implementation of `ICam`.
//
// Every camera model class derives from it (through the sensor helpers), and
// so do the filter wheel and the short-lived device objects of the name
// exports.  It owns a private libusb context and device handle per opened
// device.  Everything on the control endpoint goes through one primitive,
// `VenReq`; register requests are scrambled with a session word that the
// camera learns during the authentication at open.  The bulk frame path (the
// transfer slots and their buffers, allocated at open) is driven by the frame
// read, which runs on the grab thread.
//
// Derived classes that override SetTEC or SetFan must call CloseUSB from
// their own destructor: by the time the CUsb destructor runs, those
// overrides are gone.
#ifndef ZECAM_DEVICE_USB_H
#define ZECAM_DEVICE_USB_H

#include <libusb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "api/thread_annotations.h"
#include "device/icam.h"
#include "device/usb_bulk.h"
#include "device/usb_flash.h"
#include "device/usb_protocol.h"

namespace zecam {

// One vendor request as its callers describe it.
struct VenReqPacket {
  uint8_t direction;  // 0 host to device, non-zero device to host
  uint8_t request;
  uint16_t value;
  uint16_t index;
};

// An opened device: the private context and handle with the identity read
// from the device descriptor.
struct UsbHandle {
  libusb_context* ctx = nullptr;
  libusb_device_handle* handle = nullptr;
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t revision = 0;  // bcdDevice
};

// Opens the device named by a camera id "vx-<bus>-<address>-<vid>-<pid>".
// The device at that bus and address must carry the id's vendor and product
// id and belong to the model table.  On failure nothing stays open.
HRESULT usb_open(const char* id, UsbHandle* out);

// Resets the device named by `id` (it re-enumerates); S_FALSE on success.
HRESULT replug(const char* id);

// Bytes of the name block at EEPROM address 0, and its marker.
constexpr uint32_t kNameBlockBytes = 192;
constexpr char kNameMarker[] = "$NAMEV1$";
constexpr uint32_t kNameMax = 63;  // characters of a stored name

// Characters of a firmware or hardware version text at most.
constexpr uint32_t kVersionTextMax = 16;

// Bytes of the camera's defect-table block at most.
constexpr uint32_t kDefectBlockMax = 0x20000;

// Samples of one packetiser block on the plain register map: 512 of wide
// samples, 1024 of 8-bit ones.
constexpr uint32_t PlainFrameBlock(bool wide) { return wide ? 512 : 1024; }

class CUsb : public ICam, public FlashPages {
 public:
  // `xfer_size` bytes per bulk transfer (0 for devices that never stream),
  // bulk endpoint number `endpoint` (reads use endpoint | 0x80).  `model`
  // and `cfg` may be null; `id` (at most 4095 characters) may be null.
  CUsb(uint8_t* res_index, uint32_t xfer_size, uint8_t endpoint, const VexocamModelV2* model,
       Implcfg* cfg, const char* id);
  ~CUsb() override;

  // --- ICam operations the transport answers -------------------------------
  bool IsAlive() override;
  HRESULT ResetDevice() override;
  uint32_t ReadDefect(uint8_t* buffer) override;
  HRESULT GetSensorInfo(void* record) override;
  HRESULT bWriteRoi(const Rect* roi) override;
  Rect NormalizeRoi(const Rect& roi) override;
  HRESULT bWriteRoi(const Rect& real, const Rect* list, uint32_t count) override;
  HRESULT SetLEDState(uint16_t led, uint16_t state, uint16_t period) override;
  int32_t ReadEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override;
  int32_t WriteEEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) override;
  uint16_t GetRevision() override;
  // `buffer` receives at most kVersionTextMax characters and a NUL.
  HRESULT GetFwVersion(char* buffer) override;
  HRESULT GetHwVersion(char* buffer) override;
  HRESULT IspSetWB(const int32_t gains[3]) override;
  HRESULT IspSetBB(const uint16_t offsets[3]) override;
  HRESULT IspSetMatrix(const double matrix[9]) override;
  HRESULT IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
  HRESULT IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
  HRESULT IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
  HRESULT IspSetGamma(const uint16_t* table, uint32_t bitdepth) override;
  bool HasIsp() override;
  HRESULT Pause(int pause) override;
  HRESULT DdrFlush() override;
  HRESULT DdrRealtime(int on) override;
  HRESULT Reload(int value) override;
  HRESULT GetSequencer(uint8_t* on) override;
  HRESULT SetSequencerNumber(uint32_t n) override;
  HRESULT GetHeartbeat(int* value) override;
  HRESULT SetHeartbeat(int value) override;
  HRESULT GetEventHardware(uint32_t type) override;
  HRESULT SetEventHardware(uint32_t type, int on) override;
  HRESULT SetTestPattern(int value) override;
  HRESULT bEnableLevelRange(int on) override;
  HRESULT bWriteLevelRange(uint16_t control, const Rect* rect, const uint16_t* low,
                           const uint16_t* high) override;
  HRESULT SetName(const char* name) override;
  HRESULT QueryName(char* name) override;
  HRESULT FeedPipe(uint32_t pipe) override;
  int32_t ReadPipe(uint32_t pipe, void* buffer, uint32_t length,
                   const RunFlag* keep_waiting) override;
  int32_t WritePipe(uint32_t pipe, const void* buffer, uint32_t length) override;
  int32_t WriteUART(const uint8_t* buffer, uint16_t length) override;
  int32_t ReadUART(uint8_t* buffer, uint16_t length) override;
  HRESULT St4Guide(uint32_t direction, uint32_t duration_ms) override;
  int St4GuideState() override;

  // --- Operations of the transport, in their fixed order ---------------------
  // Stops the camera and frees the transfers; the handle stays open.
  virtual void CloseUSB();
  virtual HRESULT bLegacyInit(uint8_t value);
  virtual void Reserved118();
  virtual uint8_t GetStatusByte();
  virtual HRESULT ReadFpgaVersion(uint16_t* version);
  virtual HRESULT GetTECTarget(int* target);
  // Checks a completed read of slot `slot` and copies it into the frame at
  // the place of the read the slot carried; 1 accepted, 0 rejected.
  virtual int OnGrabPacket(BulkFrameCtx& frame, uint32_t slot, uint64_t unused);
  // Request codes of the EEPROM operations; the sentinels -18 and -17 mean
  // the built-in codes.
  virtual int EepromWriteRequest();
  virtual int EepromReadRequest();
  virtual HRESULT bLegacyFini();
  // Authentication at open: the ready poll, then the challenge.
  virtual HRESULT bCheckSelf();
  virtual HRESULT bCheckCRC();
  // Sends `challenge` and reads the camera's answer.
  virtual HRESULT SendCheck(const usbproto::Challenge& challenge, usbproto::Challenge* answer);
  // Writes the region registers of the model.
  virtual HRESULT WriteRoiRegs(const Rect& roi);
  virtual HRESULT WriteRoiListRegs(const Rect& real, const Rect* list, uint32_t count);
  // Register addresses of the 17 level-range pairs (monochrome models);
  // colour models leave `addresses` as given.
  virtual void GetDefaultLevels(uint16_t addresses[17]);

  // --- Open and close --------------------------------------------------------
  // Opens the transport: handle, transfers and buffers, authentication, the
  // start request (the legacy one only when `legacy`).
  HRESULT bOpenUSB(bool legacy);
  HRESULT OpenInternalHandle();
  void CloseInternalHandle();

  // --- Bulk frame read --------------------------------------------------------
  // Reads one raw frame of `frame_bytes` (payload and trailer) into `dst`,
  // which holds `dst_bytes`.  Waits at most `timeout_ms` (kWaitForever:
  // until `running` turns 0); in video mode the no-packet time-out shortens
  // the wait.  Unless `quiet_ms` is kWaitForever the read also ends, as
  // timed out, once no data came for that long (since it began or since its
  // last data), while a frame still coming in keeps it going.  Returns 1 for
  // a complete frame, 0 when none arrived (stopped, timed out or quiet,
  // retries exhausted), -3 when the no-packet time-out expired,
  // -2 when the device is gone, or a negative HRESULT when the read cannot
  // start: E_UNEXPECTED without open transfer slots (and on a transport of
  // transfer size 0), E_POINTER, or E_INVALIDARG for a frame larger than
  // `dst_bytes`.  Runs on one thread per device (the grab thread); no
  // transfer of the read is in flight when it returns.
  int32_t BulkReadFrame(uint8_t* dst, size_t dst_bytes, const RunFlag* running,
                        uint32_t frame_bytes, uint32_t timeout_ms,
                        uint32_t quiet_ms = kWaitForever);
  // Wakes a read waiting in the transport's event handling, which looks at
  // its running flag only between events: a read of a camera between
  // frames would otherwise see a cleared flag a whole slice late.
  void WakeFrameRead();

  // --- Control requests ------------------------------------------------------
  // One vendor request on endpoint 0 (1000 ms time-out): 0 or a negative
  // HRESULT; the bytes moved go to `transferred` when given.
  HRESULT VenReq(const VenReqPacket& packet, void* data, uint16_t length, uint32_t* transferred);
  // A request without data from revision 256 on, else an IN request whose
  // one-byte answer is dropped.
  HRESULT SendRegRequest(uint8_t request, uint16_t index, uint16_t value);
  HRESULT SendFlushRequest();
  HRESULT ResetHW();
  HRESULT WriteReg(uint16_t address, uint16_t value);
  HRESULT WriteSensorReg(uint16_t address, uint16_t value);
  // One command of the filter wheel (request 13), scrambled as a register
  // write: the command in place of the address, its argument as the value.
  HRESULT WheelCommand(uint16_t command, uint16_t argument);
  // Read twice; the second answer is the value.
  HRESULT ReadReg(uint16_t address, uint16_t* value);
  // (address, value) pairs; address 0xFFFF is a pause of value ms.
  HRESULT WriteRegTable(const uint16_t* words, size_t count);
  HRESULT WriteSensorTable(const uint16_t* words, size_t count);
  HRESULT bWriteRegBulk(uint32_t bytes, const uint16_t* pairs);
  HRESULT bWriteHwBulk(uint32_t bytes, const uint16_t* triples);
  // Rewrites the current region and clears the pending mark.
  HRESULT ApplyRoiSize(uint32_t width, uint32_t height);
  // The packetiser geometry for a readout window of `width` x `height`
  // samples moved in blocks of `block_samples` (a multiple of 64; the plain
  // register map's are PlainFrameBlock): blocks per line and per frame
  // (registers 0x5A00, 0x5C00, 0x5E00).  The last write's result;
  // E_INVALIDARG for a block the rule cannot describe.
  HRESULT WriteFrameGeometry(uint32_t width, uint32_t height, uint32_t block_samples);
  // A sample-width flag is no block length.
  HRESULT WriteFrameGeometry(uint32_t width, uint32_t height, bool wide) = delete;
  // Reads `size` bytes of the defect area at `address`: the count, 0 on
  // failure or when the device sent more than asked.
  uint32_t bEEPROMRead(uint8_t* buffer, uint32_t size, uint32_t address);
  // SPI read request (50): the count, 0 on failure or overlong answers.
  uint32_t SpiRead(uint8_t* buffer, uint32_t length, uint16_t index);

  // --- Flash pages (the firmware update) -------------------------------------
  HRESULT FlashWritePage(const void* data, uint32_t length, uint16_t page) override;
  int32_t FlashReadPage(void* buffer, uint32_t length, uint16_t page) override;
  HRESULT FlashEraseSector(uint32_t sector) override;
  HRESULT FlashQueryBusy() override;
  HRESULT FlashSetMode(uint8_t mode);

  // The word XORed into scrambled requests.
  uint16_t ScrambleWord() const { return usbproto::ScrambleWord(session_); }
  uint16_t Vid() const { return vid_; }
  uint16_t Pid() const { return pid_; }
  const char* Id() const { return id_; }
  bool HasHandle() const { return handle_ != nullptr; }
  uint32_t PacketCount() const { return packets_.load(std::memory_order_relaxed); }

  // The last level the cooler writers wrote (0 after construction).
  uint8_t cooler = 0;
  // Hardware generation read by models that ask for it; above 55 the camera
  // has an ISP, above 50 it takes the ISP rectangles in one bulk request.
  uint8_t hw_generation = 0;

 protected:
  // The frame-memory flush of DdrFlush without its log line: the camera
  // drops the frames it holds.
  HRESULT FlushFrameMemory();
  // The camera speaks the new protocol (its revision says so).
  bool NewProtocol() const { return revision_ >= usbproto::kNewProtocolRevision; }

  // Serialises submission and cancellation of the bulk transfers.
  std::mutex xfer_mutex_;
  // Frame-path statistics kept by the completion side.
  std::atomic<uint32_t> frame_counters_[4] = {};
  const uint32_t xfer_size_;
  const uint8_t endpoint_;
  uint8_t status_byte_ = 0;

  // Bulk transfer slots, allocated by bOpenUSB and freed by CloseUSB.
  libusb_transfer* xfer_[kTransferCount] = {};
  uint8_t* buf_[kTransferCount] = {};
  bool dev_mem_[kTransferCount] = {};

  // Packets received, retries (frame restarts), failed packets.
  std::atomic<uint32_t> packets_{0};
  std::atomic<uint32_t> retries_{0};
  std::atomic<uint32_t> failed_packets_{0};

 private:
  HRESULT ScrambledRequest(uint8_t request, uint16_t address, uint16_t value);
  HRESULT WriteTable(const uint16_t* words, size_t count,
                     HRESULT (CUsb::*write)(uint16_t, uint16_t));
  HRESULT ReadVersion(uint8_t request, char* buffer);
  int32_t EepromTransfer(bool write, uint32_t address, uint8_t* buffer, uint32_t length);
  HRESULT WriteRegionWith(const std::function<HRESULT()>& write_region);
  HRESULT WriteIspRect(uint16_t base, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  HRESULT AllocateTransfers();
  void FreeTransfers();
  void StopCamera();
  // The bulk frame read's steps (usb_bulk.cpp).
  void submit_transfer(BulkFrameCtx& frame);
  static void LIBUSB_CALL grab_callback(libusb_transfer* transfer);
  bool RestartFrame(BulkFrameCtx& frame);
  void CancelBusyTransfers(BulkFrameCtx& frame);
  void ResetPipe();

  char id_[4096] = {};
  uint16_t session_ = 0;
  uint16_t vid_ = 0;
  uint16_t pid_ = 0;
  uint16_t revision_ = 0;
  libusb_context* ctx_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  Mutex pipe_mutex_;
  // Pre-allocated for ReadPipe on models with hardware events; one reader
  // at a time, and freed only between reads.
  libusb_transfer* pipe_xfer_ ZECAM_GUARDED_BY(pipe_mutex_) = nullptr;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_USB_H
