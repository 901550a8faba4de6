// Contexts, devices, handles and descriptors of the emulated libusb.

#include <libusb.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "libusb_context.h"

using zecam::usbsim::Bus;
using zecam::usbsim::EmuDevice;

namespace {

// Implements the libusb calls for contexts, devices, handles, descriptors and hot-plug callbacks
// on top of the emulated bus. Each context subscribes to the Bus when it is created; arrivals and
// departures are queued in it under its mutex, and DeliverHotplug later hands them to the
// registered callbacks. A context keeps one counted libusb_device per emulated device, so listings
// return the same pointer while a reference lives, and an open handle holds one such reference. A
// null context stands for the default one, counted under a lock of its own. Context mutexes are
// not recursive, so Unref and user callbacks must run with them released.
std::mutex g_default_mu;
libusb_context* g_default = nullptr;  // guarded by g_default_mu
int g_default_refs = 0;               // guarded by g_default_mu

libusb_context* Resolve(libusb_context* ctx) { return zecam::usbsim::ResolveContext(ctx); }

// The bus is given a raw pointer here, so a context must be unsubscribed before it is deleted, as
// libusb_exit does.
libusb_context* NewContext() {
  auto* ctx = new libusb_context();
  Bus::Get().Subscribe(ctx);
  return ctx;
}

// Used both for queued events and for the enumeration pass at registration. The events field is a
// bit mask: a callback registered for arrivals only has no bit in common with a departure and is
// passed over.
bool Matches(const libusb_context::Hotplug& h, const EmuDevice& emu, libusb_hotplug_event event) {
  if ((h.events & event) == 0) return false;
  if (h.vendor_id != LIBUSB_HOTPLUG_MATCH_ANY && h.vendor_id != emu.vid()) return false;
  if (h.product_id != LIBUSB_HOTPLUG_MATCH_ANY && h.product_id != emu.pid()) return false;
  // Our devices declare their class per interface (device class 0).
  return h.dev_class == LIBUSB_HOTPLUG_MATCH_ANY || h.dev_class == 0;
}

// Descriptors store 16-bit fields low byte first: 0x34, 0x12 gives 0x1234 whatever the host's byte
// order.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// --- Context as bus listener ----------------------------------------------

libusb_device* libusb_context::DeviceForLocked(const std::shared_ptr<EmuDevice>& emu) {
  // The caller must hold mu. For a device not seen before, operator[] inserts a null entry, and
  // the reference to that entry lets the next line fill it in place. The count starts at 0 and is
  // raised at once, so the caller owns one reference. The shared pointer stored in the object
  // keeps the emulated device alive, so the address used as key stays valid as long as the entry.
  libusb_device*& device = devices[emu.get()];
  if (!device) device = new libusb_device{this, emu, 0};
  ++device->refs;
  return device;
}

libusb_device* libusb_context::DeviceFor(const std::shared_ptr<EmuDevice>& emu) {
  std::lock_guard lock(mu);
  return DeviceForLocked(emu);
}

// Takes mu itself, so it must not be called with the lock held. When the last reference goes, the
// entry is erased before the object is deleted, because the key is read from that object; a later
// DeviceFor then creates a fresh libusb_device.
void libusb_context::Unref(libusb_device* device) {
  std::lock_guard lock(mu);
  if (--device->refs > 0) return;
  devices.erase(device->emu.get());
  delete device;
}

void libusb_context::OnArrival(const std::shared_ptr<EmuDevice>& device) {
  std::lock_guard lock(mu);
  // Without a registered callback nothing is queued and no reference is taken. Otherwise the event
  // owns a reference, which DeliverHotplug gives back.
  if (!hotplugs.empty())
    events.push_back({DeviceForLocked(device), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
  cv.notify_all();
}

void libusb_context::OnDeparture(const std::shared_ptr<EmuDevice>& device) {
  std::lock_guard lock(mu);
  // The reference keeps the libusb_device usable by the callbacks even though the device has
  // already left the bus.
  if (!hotplugs.empty())
    events.push_back({DeviceForLocked(device), LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT});
  cv.notify_all();
}

void libusb_context::Wake() {
  // Holding mu while notifying means a thread that tests its condition under mu cannot miss the
  // wake-up between the test and the wait.
  std::lock_guard lock(mu);
  cv.notify_all();
}

// --- Library and contexts -------------------------------------------------

extern "C" {

// A non-null pointer receives a private context. With null, the default context is created by the
// first call, and further calls only raise its count, so each needs its own libusb_exit(nullptr).
int LIBUSB_CALL libusb_init(libusb_context** ctx) {
  if (ctx) {
    *ctx = NewContext();
    return LIBUSB_SUCCESS;
  }
  std::lock_guard lock(g_default_mu);
  if (g_default_refs++ == 0) g_default = NewContext();
  return LIBUSB_SUCCESS;
}

// A context passed explicitly is destroyed at once, while the default one goes only with its last
// user: after two calls of libusb_init(nullptr), the first exit just lowers the count from 2 to 1.
void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
  if (!ctx) {
    libusb_context* gone = nullptr;
    {
      std::lock_guard lock(g_default_mu);
      // An exit without a matching init finds the count at 0 and does nothing, so the count never
      // goes negative.
      if (g_default_refs == 0 || --g_default_refs > 0) return;
      // The pointer is detached under the lock and torn down outside it, so from here on
      // ResolveContext no longer hands this context out.
      gone = g_default;
      g_default = nullptr;
    }
    ctx = gone;
  }
  // This comes before the teardown so that the bus has no further reason to call into a context
  // that is being emptied.
  Bus::Get().Unsubscribe(ctx);
  {
    std::lock_guard lock(ctx->mu);
    for (auto& [emu, device] : ctx->devices) delete device;
    ctx->devices.clear();
    // The list holds only pointers to transfers. They are marked as no longer in flight and
    // dropped without their callbacks being run.
    for (libusb_transfer* t : ctx->in_flight) zecam::usbsim::StateOf(t)->in_flight = false;
    ctx->in_flight.clear();
    // Queued events are dropped without Unref, since the devices they refer to were deleted just
    // above.
    ctx->events.clear();
  }
  // The block above has released the lock by now; mu is a member and must not be destroyed while
  // held.
  delete ctx;
}

void LIBUSB_CALL libusb_set_debug(libusb_context*, int) {}
void LIBUSB_CALL libusb_set_log_cb(libusb_context*, libusb_log_cb, int) {}

// The log level and weak authority options are accepted but have no effect; others are reported as
// unsupported.
int LIBUSB_CALL libusb_set_option(libusb_context*, enum libusb_option option, ...) {
  switch (option) {
    case LIBUSB_OPTION_LOG_LEVEL:
    case LIBUSB_OPTION_WEAK_AUTHORITY:
      return LIBUSB_SUCCESS;
    default:
      return LIBUSB_ERROR_NOT_SUPPORTED;
  }
}

const struct libusb_version* LIBUSB_CALL libusb_get_version(void) {
  // Static, because the caller gets a pointer that has to stay valid after the return.
  static const libusb_version version = {1, 0, 26, 0, "", "usbsim"};
  return &version;
}

int LIBUSB_CALL libusb_has_capability(uint32_t capability) {
  // Hot plug is announced because the callbacks below are supported; other capabilities answer 0.
  return capability == LIBUSB_CAP_HAS_CAPABILITY || capability == LIBUSB_CAP_HAS_HOTPLUG;
}

int LIBUSB_CALL libusb_setlocale(const char*) { return LIBUSB_SUCCESS; }

const char* LIBUSB_CALL libusb_error_name(int code) {
  // Error codes are negative and transfer statuses positive, so one switch can name both kinds.
  // They meet only at 0, where the success name wins.
  switch (code) {
    case LIBUSB_SUCCESS:
      return "LIBUSB_SUCCESS";  // also LIBUSB_TRANSFER_COMPLETED
    case LIBUSB_ERROR_IO:
      return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM:
      return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS:
      return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE:
      return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND:
      return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY:
      return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT:
      return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW:
      return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE:
      return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED:
      return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM:
      return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return "LIBUSB_ERROR_NOT_SUPPORTED";
    case LIBUSB_ERROR_OTHER:
      return "LIBUSB_ERROR_OTHER";
    case LIBUSB_TRANSFER_ERROR:
      return "LIBUSB_TRANSFER_ERROR";
    case LIBUSB_TRANSFER_TIMED_OUT:
      return "LIBUSB_TRANSFER_TIMED_OUT";
    case LIBUSB_TRANSFER_CANCELLED:
      return "LIBUSB_TRANSFER_CANCELLED";
    case LIBUSB_TRANSFER_STALL:
      return "LIBUSB_TRANSFER_STALL";
    case LIBUSB_TRANSFER_NO_DEVICE:
      return "LIBUSB_TRANSFER_NO_DEVICE";
    case LIBUSB_TRANSFER_OVERFLOW:
      return "LIBUSB_TRANSFER_OVERFLOW";
    default:
      return "**UNKNOWN**";
  }
}

// Unlike libusb_error_name, this has texts for error codes only: LIBUSB_ERROR_OTHER, positive
// transfer statuses and unknown values all end in the default.
const char* LIBUSB_CALL libusb_strerror(int code) {
  switch (code) {
    case LIBUSB_SUCCESS:
      return "Success";
    case LIBUSB_ERROR_IO:
      return "Input/Output Error";
    case LIBUSB_ERROR_INVALID_PARAM:
      return "Invalid parameter";
    case LIBUSB_ERROR_ACCESS:
      return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE:
      return "No such device (it may have been disconnected)";
    case LIBUSB_ERROR_NOT_FOUND:
      return "Entity not found";
    case LIBUSB_ERROR_BUSY:
      return "Resource busy";
    case LIBUSB_ERROR_TIMEOUT:
      return "Operation timed out";
    case LIBUSB_ERROR_OVERFLOW:
      return "Overflow";
    case LIBUSB_ERROR_PIPE:
      return "Pipe error";
    case LIBUSB_ERROR_INTERRUPTED:
      return "System call interrupted (perhaps due to signal)";
    case LIBUSB_ERROR_NO_MEM:
      return "Insufficient memory";
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return "Operation not supported or unimplemented on this platform";
    default:
      return "Other error";
  }
}

// --- Device list and device properties ------------------------------------

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
  ctx = Resolve(ctx);
  if (!ctx || !list) return LIBUSB_ERROR_INVALID_PARAM;
  const auto attached = Bus::Get().Attached();
  // The extra slot stays null from calloc and ends the list: three devices take four slots, and an
  // empty bus gives a list of just the terminator with a result of 0.
  auto** out =
      static_cast<libusb_device**>(std::calloc(attached.size() + 1, sizeof(libusb_device*)));
  if (!out) return LIBUSB_ERROR_NO_MEM;
  // Each entry carries its own reference, which the caller returns through libusb_free_device_list
  // with unref_devices set.
  for (size_t i = 0; i < attached.size(); ++i) out[i] = ctx->DeviceFor(attached[i]);
  *list = out;
  return static_cast<ssize_t>(attached.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unref_devices) {
  if (!list) return;
  // With unref_devices 0 only the array goes, and the caller keeps one reference per entry to
  // release later.
  if (unref_devices)
    for (libusb_device** d = list; *d; ++d) (*d)->ctx->Unref(*d);
  std::free(list);
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) {
  // The count is a plain int, so it is changed only under the context's lock, here as in Unref.
  std::lock_guard lock(dev->ctx->mu);
  ++dev->refs;
  return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* dev) {
  if (dev) dev->ctx->Unref(dev);
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* dev) { return dev->emu->config().bus; }

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev) {
  return dev->emu->config().address;
}

// Every device hangs off its bus's root hub at the port of its address.
uint8_t LIBUSB_CALL libusb_get_port_number(libusb_device* dev) {
  return dev->emu->config().address;
}

int LIBUSB_CALL libusb_get_port_numbers(libusb_device* dev, uint8_t* ports, int length) {
  // One port is written and 1 returned, because the path from the root hub is a single step long.
  if (length < 1) return LIBUSB_ERROR_OVERFLOW;
  ports[0] = dev->emu->config().address;
  return 1;
}

int LIBUSB_CALL libusb_get_port_path(libusb_context*, libusb_device* dev, uint8_t* path,
                                     uint8_t length) {
  return libusb_get_port_numbers(dev, path, length);
}

libusb_device* LIBUSB_CALL libusb_get_parent(libusb_device*) { return nullptr; }

int LIBUSB_CALL libusb_get_device_speed(libusb_device* dev) {
  // Full and low speed do not occur: a device that is not USB 3 counts as high speed.
  return dev->emu->usb3() ? LIBUSB_SPEED_SUPER : LIBUSB_SPEED_HIGH;
}

int LIBUSB_CALL libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint) {
  using namespace zecam::usbsim;
  // Only the three known endpoints have a size, and 1024 or 512 are the bulk packet sizes of
  // SuperSpeed and high speed.
  if (endpoint != kFrameEndpoint && endpoint != kEventEndpoint && endpoint != kPipeOutEndpoint)
    return LIBUSB_ERROR_NOT_FOUND;
  return dev->emu->usb3() ? 1024 : 512;
}

int LIBUSB_CALL libusb_get_max_iso_packet_size(libusb_device* dev, unsigned char endpoint) {
  return libusb_get_max_packet_size(dev, endpoint);
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev,
                                             struct libusb_device_descriptor* desc) {
  // Decodes the raw 18-byte descriptor field by field, because the struct's 16-bit members are in
  // host order while the bytes are little-endian.
  const std::vector<uint8_t> d = dev->emu->DeviceDescriptor();
  desc->bLength = d[0];
  desc->bDescriptorType = d[1];
  desc->bcdUSB = Le16(&d[2]);
  desc->bDeviceClass = d[4];
  desc->bDeviceSubClass = d[5];
  desc->bDeviceProtocol = d[6];
  desc->bMaxPacketSize0 = d[7];
  desc->idVendor = Le16(&d[8]);
  desc->idProduct = Le16(&d[10]);
  desc->bcdDevice = Le16(&d[12]);
  desc->iManufacturer = d[14];
  desc->iProduct = d[15];
  desc->iSerialNumber = d[16];
  desc->bNumConfigurations = d[17];
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_config_descriptor(libusb_device* dev, uint8_t config_index,
                                             struct libusb_config_descriptor** config) {
  // There is a single configuration, at index 0; its value is 1, which is what the lookup by value
  // expects.
  if (config_index != 0) return LIBUSB_ERROR_NOT_FOUND;
  const std::vector<uint8_t> raw = dev->emu->ConfigDescriptor();
  // One block: the configuration, its interface, the setting and the endpoints.
  const size_t endpoints = raw[9 + 4];
  // The raw bytes begin with the 9-byte configuration descriptor, followed by the interface
  // descriptor, whose byte 4 is the endpoint count. That count sizes the tail of the block, so a
  // single free releases everything.
  const size_t size = sizeof(libusb_config_descriptor) + sizeof(libusb_interface) +
                      sizeof(libusb_interface_descriptor) +
                      endpoints * sizeof(libusb_endpoint_descriptor);
  // Zeroed memory leaves the structs' extra pointers null and their extra lengths 0, which tells
  // callers that no further descriptors follow.
  auto* block = static_cast<uint8_t*>(std::calloc(1, size));
  if (!block) return LIBUSB_ERROR_NO_MEM;
  auto* c = reinterpret_cast<libusb_config_descriptor*>(block);
  // Each part starts right behind the one before, in the same order as the sum above; a change to
  // one must be matched in the other.
  auto* iface = reinterpret_cast<libusb_interface*>(c + 1);
  auto* alt = reinterpret_cast<libusb_interface_descriptor*>(iface + 1);
  auto* eps = reinterpret_cast<libusb_endpoint_descriptor*>(alt + 1);
  c->bLength = raw[0];
  c->bDescriptorType = raw[1];
  c->wTotalLength = Le16(&raw[2]);
  c->bNumInterfaces = raw[4];
  c->bConfigurationValue = raw[5];
  c->iConfiguration = raw[6];
  c->bmAttributes = raw[7];
  c->MaxPower = raw[8];
  c->interface = iface;
  iface->altsetting = alt;
  iface->num_altsetting = 1;
  // The interface descriptor starts after the 9 bytes of the configuration.
  const uint8_t* a = &raw[9];
  alt->bLength = a[0];
  alt->bDescriptorType = a[1];
  alt->bInterfaceNumber = a[2];
  alt->bAlternateSetting = a[3];
  alt->bNumEndpoints = a[4];
  alt->bInterfaceClass = a[5];
  alt->bInterfaceSubClass = a[6];
  alt->bInterfaceProtocol = a[7];
  alt->iInterface = a[8];
  alt->endpoint = eps;
  for (size_t i = 0; i < endpoints; ++i) {
    // Endpoint descriptors are 7 bytes each and start at 9 + 9 = 18, so the third one (i = 2) is
    // read from 18 + 14 = 32.
    const uint8_t* e = &raw[18 + 7 * i];
    eps[i].bLength = e[0];
    eps[i].bDescriptorType = e[1];
    eps[i].bEndpointAddress = e[2];
    eps[i].bmAttributes = e[3];
    eps[i].wMaxPacketSize = Le16(&e[4]);
    eps[i].bInterval = e[6];
  }
  *config = c;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device* dev,
                                                    struct libusb_config_descriptor** config) {
  return libusb_get_config_descriptor(dev, 0, config);
}

int LIBUSB_CALL libusb_get_config_descriptor_by_value(libusb_device* dev, uint8_t value,
                                                      struct libusb_config_descriptor** config) {
  return value == 1 ? libusb_get_config_descriptor(dev, 0, config) : LIBUSB_ERROR_NOT_FOUND;
}

void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor* config) {
  // Frees the interface, setting and endpoints too, since they lie in the same block.
  std::free(config);
}

// --- Handles --------------------------------------------------------------

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  if (!dev || !handle) return LIBUSB_ERROR_INVALID_PARAM;
  // A libusb_device can outlive its place on the bus as long as references remain, so attachment
  // is checked again when opening.
  if (!dev->emu->attached()) return LIBUSB_ERROR_NO_DEVICE;
  // The non-throwing form lets a lack of memory come back as an error code instead of an exception
  // crossing the C interface.
  auto* h = new (std::nothrow) libusb_device_handle();
  if (!h) return LIBUSB_ERROR_NO_MEM;
  // The handle's own reference keeps the device valid after the caller has freed the list it came
  // from. libusb_close returns it.
  h->dev = libusb_ref_device(dev);
  *handle = h;
  return LIBUSB_SUCCESS;
}

// Opens the first attached device with these ids. One that matches but cannot be opened is passed
// over and the search goes on; null means that none was opened or that the listing failed.
libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context* ctx,
                                                                  uint16_t vendor_id,
                                                                  uint16_t product_id) {
  libusb_device** list = nullptr;
  if (libusb_get_device_list(ctx, &list) < 0) return nullptr;
  libusb_device_handle* handle = nullptr;
  for (libusb_device** d = list; *d && !handle; ++d) {
    if ((*d)->emu->vid() == vendor_id && (*d)->emu->pid() == product_id &&
        libusb_open(*d, &handle) != LIBUSB_SUCCESS)
      handle = nullptr;
  }
  // Dropping the list's references leaves the opened device alive through the one its handle
  // holds.
  libusb_free_device_list(list, 1);
  return handle;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
  if (!handle) return;
  libusb_context* ctx = handle->dev->ctx;
  {
    // Transfers still in flight end as cancelled rather than touch a dead handle.
    std::lock_guard lock(ctx->mu);
    for (libusb_transfer* t : ctx->in_flight)
      if (t->dev_handle == handle) zecam::usbsim::StateOf(t)->cancelled = true;
    // Wakes a thread waiting in event handling so that the cancelled marks are noticed without
    // delay.
    ctx->cv.notify_all();
  }
  // Must stay outside the block above: Unref locks the same mutex and would deadlock. The handle
  // is deleted only after its device pointer has been used.
  libusb_unref_device(handle->dev);
  delete handle;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* handle) { return handle->dev; }

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle* handle, int* config) {
  if (!handle->dev->emu->attached()) return LIBUSB_ERROR_NO_DEVICE;
  *config = 1;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* handle, int configuration) {
  if (!handle->dev->emu->attached()) return LIBUSB_ERROR_NO_DEVICE;
  // Setting -1 is libusb's way to ask for the unconfigured state. It is accepted like 1, but
  // neither changes anything here.
  return configuration == 1 || configuration == -1 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
  if (!handle->dev->emu->attached()) return LIBUSB_ERROR_NO_DEVICE;
  if (interface_number != 0) return LIBUSB_ERROR_NOT_FOUND;
  // Bit 0 stands for interface 0, the only one. Setting it again is harmless, so a repeated claim
  // succeeds.
  handle->claimed |= 1u;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interface_number) {
  // fetch_and clears the bit and returns the old mask in one atomic step, so of two concurrent
  // releases only one finds it set and the other gets NOT_FOUND. The claim is dropped even when
  // the device has gone, which the next statement then reports.
  if (interface_number != 0 || (handle->claimed.fetch_and(~1u) & 1u) == 0)
    return LIBUSB_ERROR_NOT_FOUND;
  return handle->dev->emu->attached() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_set_interface_alt_setting(libusb_device_handle* handle, int interface_number,
                                                 int alternate_setting) {
  if (!handle->dev->emu->attached()) return LIBUSB_ERROR_NO_DEVICE;
  if (interface_number != 0 || alternate_setting != 0) return LIBUSB_ERROR_NOT_FOUND;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
  if (!handle->dev->emu->attached()) return LIBUSB_ERROR_NO_DEVICE;
  const bool ok = handle->dev->emu->ClearHalt(endpoint);
  // The endpoint's state may have changed, so waiting contexts are woken to look again.
  Bus::Get().WakeAll();
  return ok ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle* handle) {
  if (!handle->dev->emu->attached()) return LIBUSB_ERROR_NO_DEVICE;
  handle->dev->emu->PortReset();
  // As after clearing a halt, waiters must look again at a device whose state the reset may have
  // changed.
  Bus::Get().WakeAll();
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* handle, int) {
  // No kernel driver is ever bound to an emulated device, so the answer is 0 while it is attached,
  // and detaching or attaching one finds nothing.
  return handle->dev->emu->attached() ? 0 : LIBUSB_ERROR_NO_DEVICE;
}
int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle*, int) {
  return LIBUSB_ERROR_NOT_FOUND;
}
int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle*, int) {
  return LIBUSB_ERROR_NOT_FOUND;
}
int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) {
  // Succeeds because there is no driver to detach, so callers that switch this on as routine can
  // carry on.
  return LIBUSB_SUCCESS;
}

// Needs two control requests: string index 0 gives the list of languages, and the wanted string is
// then read in the first of them. The UTF-16 text is reduced to ASCII and the result is its length
// without the terminator.
int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t desc_index,
                                                   unsigned char* data, int length) {
  // In a descriptor, index 0 means that there is no string; on the wire it is the language list,
  // so it is not a text that could be returned.
  if (desc_index == 0) return LIBUSB_ERROR_INVALID_PARAM;
  unsigned char buffer[255];
  int r = libusb_control_transfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                  LIBUSB_DT_STRING << 8, 0, buffer, sizeof buffer, 1000);
  if (r < 0) return r;
  // Two header bytes and one language id make 4; a shorter answer names no language.
  if (r < 4) return LIBUSB_ERROR_IO;
  const uint16_t language = Le16(&buffer[2]);
  r = libusb_control_transfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                              static_cast<uint16_t>((LIBUSB_DT_STRING << 8) | desc_index), language,
                              buffer, sizeof buffer, 1000);
  if (r < 0) return r;
  // The reply must be a string descriptor whose stated length was really received, since the loop
  // below trusts buffer[0] as its limit.
  if (r < 2 || buffer[1] != LIBUSB_DT_STRING || buffer[0] > r) return LIBUSB_ERROR_IO;
  int out = 0;
  // Each character takes two bytes after the 2-byte header, so buffer[0] = 10 gives four, at i =
  // 2, 4, 6 and 8. One output byte is kept for the terminator: with length 4 at most three are
  // copied. Anything outside ASCII becomes '?'.
  for (int i = 2; i + 1 < buffer[0] && out < length - 1; i += 2)
    data[out++] = (buffer[i + 1] != 0 || (buffer[i] & 0x80)) ? '?' : buffer[i];
  // A length of 0 writes nothing at all, not even the terminator.
  if (length > 0) data[out] = 0;
  return out;
}

// --- Descriptors and features the cameras do not have ---------------------

int LIBUSB_CALL libusb_get_bos_descriptor(libusb_device_handle*, struct libusb_bos_descriptor**) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
void LIBUSB_CALL libusb_free_bos_descriptor(struct libusb_bos_descriptor*) {}
int LIBUSB_CALL libusb_get_usb_2_0_extension_descriptor(
    libusb_context*, struct libusb_bos_dev_capability_descriptor*,
    struct libusb_usb_2_0_extension_descriptor**) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
void LIBUSB_CALL
libusb_free_usb_2_0_extension_descriptor(struct libusb_usb_2_0_extension_descriptor*) {}
int LIBUSB_CALL libusb_get_ss_usb_device_capability_descriptor(
    libusb_context*, struct libusb_bos_dev_capability_descriptor*,
    struct libusb_ss_usb_device_capability_descriptor**) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
void LIBUSB_CALL libusb_free_ss_usb_device_capability_descriptor(
    struct libusb_ss_usb_device_capability_descriptor*) {}
int LIBUSB_CALL libusb_get_container_id_descriptor(libusb_context*,
                                                   struct libusb_bos_dev_capability_descriptor*,
                                                   struct libusb_container_id_descriptor**) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
void LIBUSB_CALL libusb_free_container_id_descriptor(struct libusb_container_id_descriptor*) {}
int LIBUSB_CALL libusb_get_ss_endpoint_companion_descriptor(
    libusb_context*, const struct libusb_endpoint_descriptor*,
    struct libusb_ss_endpoint_companion_descriptor**) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
void LIBUSB_CALL
libusb_free_ss_endpoint_companion_descriptor(struct libusb_ss_endpoint_companion_descriptor*) {}
int LIBUSB_CALL libusb_wrap_sys_device(libusb_context*, intptr_t, libusb_device_handle**) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
int LIBUSB_CALL libusb_alloc_streams(libusb_device_handle*, uint32_t, unsigned char*, int) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}
int LIBUSB_CALL libusb_free_streams(libusb_device_handle*, unsigned char*, int) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

// Zero-copy device memory does not exist here; callers fall back to the heap.
unsigned char* LIBUSB_CALL libusb_dev_mem_alloc(libusb_device_handle*, size_t) { return nullptr; }
int LIBUSB_CALL libusb_dev_mem_free(libusb_device_handle*, unsigned char* buffer, size_t) {
  // The allocator above only ever returns null, so a non-null buffer cannot have come from it.
  return buffer ? LIBUSB_ERROR_INVALID_PARAM : LIBUSB_SUCCESS;
}

// --- Hot plug -------------------------------------------------------------

int LIBUSB_CALL libusb_hotplug_register_callback(libusb_context* ctx, int events, int flags,
                                                 int vendor_id, int product_id, int dev_class,
                                                 libusb_hotplug_callback_fn cb_fn, void* user_data,
                                                 libusb_hotplug_callback_handle* callback_handle) {
  ctx = Resolve(ctx);
  const int known = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
  // At least one known event is required, and each filter is either the match-any value or must
  // fit its USB field: a vendor id of 0x12345 has a bit above the low 16 and is refused.
  if (!ctx || !cb_fn || events == 0 || (events & ~known) != 0 ||
      (vendor_id != LIBUSB_HOTPLUG_MATCH_ANY && (vendor_id & ~0xFFFF)) ||
      (product_id != LIBUSB_HOTPLUG_MATCH_ANY && (product_id & ~0xFFFF)) ||
      (dev_class != LIBUSB_HOTPLUG_MATCH_ANY && (dev_class & ~0xFF)))
    return LIBUSB_ERROR_INVALID_PARAM;
  libusb_context::Hotplug entry{0, events, vendor_id, product_id, dev_class, cb_fn, user_data};
  {
    std::lock_guard lock(ctx->mu);
    // Handles are drawn from a counter under the lock and start at 1, so each callback in a
    // context gets a different one.
    entry.handle = ctx->next_hotplug++;
    ctx->hotplugs.push_back(entry);
  }
  // Written before the enumeration pass, so a callback run from it can already find its own handle
  // there.
  if (callback_handle) *callback_handle = entry.handle;
  if ((flags & LIBUSB_HOTPLUG_ENUMERATE) == 0) return LIBUSB_SUCCESS;
  // The enumeration pass reports the devices already attached, on this thread.
  for (const auto& emu : Bus::Get().Attached()) {
    if (!Matches(entry, *emu, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)) continue;
    // The reference keeps the device valid during the callback. A callback that wants the device
    // for longer must take its own, because this one is returned right afterwards.
    libusb_device* dev = ctx->DeviceFor(emu);
    const int done = cb_fn(ctx, dev, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, user_data);
    ctx->Unref(dev);
    // A nonzero result means the callback wants no more events: it is removed and the remaining
    // devices are not reported, yet the registration still counts as successful.
    if (done) {
      libusb_hotplug_deregister_callback(ctx, entry.handle);
      break;
    }
  }
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_hotplug_deregister_callback(libusb_context* ctx,
                                                    libusb_hotplug_callback_handle handle) {
  ctx = Resolve(ctx);
  if (!ctx) return;
  std::lock_guard lock(ctx->mu);
  auto& list = ctx->hotplugs;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->handle == handle) {
      // Erasing invalidates the iterator, hence the immediate break; handles are unique, so there
      // is no second match. An unknown handle is simply ignored.
      list.erase(it);
      break;
    }
  }
  // Wakes waiting event handlers, so that one waiting in another thread can notice the change.
  ctx->cv.notify_all();
}

void* LIBUSB_CALL libusb_hotplug_get_user_data(libusb_context* ctx,
                                               libusb_hotplug_callback_handle handle) {
  ctx = Resolve(ctx);
  if (!ctx) return nullptr;
  std::lock_guard lock(ctx->mu);
  // An unknown handle gives null, which looks the same as a callback registered with null user
  // data.
  for (const auto& h : ctx->hotplugs)
    if (h.handle == handle) return h.user_data;
  return nullptr;
}

}  // extern "C"

namespace zecam::usbsim {

libusb_context* ResolveContext(libusb_context* ctx) {
  if (ctx) return ctx;
  // The lock covers only the reading of the pointer and takes no count, so the default context
  // lives on only through its libusb_init calls.
  std::lock_guard lock(g_default_mu);
  return g_default;
}

// Consumes the event: the reference it holds is given up at the end, so each queued event may be
// delivered only once.
void DeliverHotplug(libusb_context* ctx, const libusb_context::HotplugEvent& event) {
  std::vector<libusb_context::Hotplug> callbacks;
  {
    std::lock_guard lock(ctx->mu);
    // Callbacks run from a copy with mu released, because they may register, deregister or open
    // devices, all of which lock mu and could otherwise deadlock or change the vector during the
    // loop.
    callbacks = ctx->hotplugs;
  }
  for (const auto& h : callbacks) {
    if (!Matches(h, *event.device->emu, event.event)) continue;
    // As in the enumeration pass, a nonzero result removes the callback, but the others still get
    // this event.
    if (h.callback(ctx, event.device, event.event, h.user_data))
      libusb_hotplug_deregister_callback(ctx, h.handle);
  }
  // Comes after the last callback, since it may delete the device when the queue held the final
  // reference.
  ctx->Unref(event.device);
}

}  // namespace zecam::usbsim
