// Hot-plug notification against the emulated bus: the quiet time that turns
// a burst of plug events into one call, devices that are not reported,
// registration rules, stopping and registering again (also from inside the
// caller's callback), and a libusb that refuses the registration.
//
// libusb's registration, init and exit are wrapped here (the program's own
// definitions come first for the library objects linked into it), so a test
// can make the registration fail and count the contexts made and released.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "api/clock.h"
#include "api/hotplug.h"
#include "api/zecam.h"
#include "eventually.h"
#include "usbsim.h"

namespace {

std::atomic<int> g_registration_result{LIBUSB_SUCCESS};
std::atomic<int> g_contexts_made{0};
std::atomic<int> g_contexts_released{0};
// Plug events the library's callback has seen, and passes of event
// handling begun (the notification loop's passes).
std::atomic<libusb_hotplug_callback_fn> g_library_callback{nullptr};
std::atomic<int> g_plug_events{0};
std::atomic<int> g_event_passes{0};

int LIBUSB_CALL CountPlugEvent(libusb_context* ctx, libusb_device* device,
                               libusb_hotplug_event event, void* user_data) {
  const int ret = g_library_callback.load()(ctx, device, event, user_data);
  ++g_plug_events;
  return ret;
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int LIBUSB_CALL
libusb_hotplug_register_callback(libusb_context* ctx, int events, int flags, int vendor_id,
                                 int product_id, int dev_class, libusb_hotplug_callback_fn cb_fn,
                                 void* user_data, libusb_hotplug_callback_handle* callback_handle) {
  if (g_registration_result != LIBUSB_SUCCESS) return g_registration_result;
  static const auto next = Next<decltype(&libusb_hotplug_register_callback)>(__func__);
  g_library_callback = cb_fn;
  return next(ctx, events, flags, vendor_id, product_id, dev_class, CountPlugEvent, user_data,
              callback_handle);
}

extern "C" int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* ctx,
                                                                  struct timeval* tv,
                                                                  int* completed) {
  static const auto next = Next<decltype(&libusb_handle_events_timeout_completed)>(__func__);
  ++g_event_passes;
  return next(ctx, tv, completed);
}

extern "C" int LIBUSB_CALL libusb_init(libusb_context** ctx) {
  static const auto next = Next<decltype(&libusb_init)>(__func__);
  const int ret = next(ctx);
  if (ret == LIBUSB_SUCCESS) ++g_contexts_made;
  return ret;
}

extern "C" void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
  static const auto next = Next<decltype(&libusb_exit)>(__func__);
  ++g_contexts_released;
  next(ctx);
}

namespace zecam {
namespace {

namespace sim = usbsim;

// Library time that no callback of a settled bus may arrive in.
constexpr int64_t kSettleMs = 1500;

// The calls a callback received, in library milliseconds.
class Recorder {
 public:
  void Record() {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(clk::NowMs());
    cv_.notify_all();
  }
  // Waits until `n` calls came (bounded in real time only against hangs).
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, test::kPatience, [&] { return calls_.size() >= n; });
  }
  std::vector<int64_t> Calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  size_t Count() { return Calls().size(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int64_t> calls_;
};

void RecordCall(void* context) { static_cast<Recorder*>(context)->Record(); }
void RecordOtherCall(void* context) { static_cast<Recorder*>(context)->Record(); }

// A callback that stops notification from inside, and optionally registers
// `next` with its recorder right away.
struct Stopper {
  Recorder calls;
  Recorder* next = nullptr;
};

void StopFromInside(void* context) {
  auto* stopper = static_cast<Stopper*>(context);
  stopper->calls.Record();
  Zecam_HotPlug(nullptr, nullptr);
  if (stopper->next != nullptr) Zecam_HotPlug(RecordOtherCall, stopper->next);
}

class HotPlugTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::RemoveAllDevices();
    clk::SetSpeedupForTesting(5);
  }
  void TearDown() override {
    Zecam_HotPlug(nullptr, nullptr);
    sim::RemoveAllDevices();
    g_registration_result = LIBUSB_SUCCESS;
    clk::SetSpeedupForTesting(1);
  }

  // Plugs a QM01 at the next free address.
  sim::DeviceId PlugCamera() {
    sim::DeviceConfig config;
    config.model = "QM01";
    config.bus = 7;
    config.address = next_address_++;
    const sim::DeviceId id = sim::AddDevice(config);
    EXPECT_NE(id, sim::kNoDevice);
    return id;
  }

  uint8_t next_address_ = 1;
};

// Waits until the notification loop has begun two more passes, so that at
// least one whole pass (events, then the quiet-time check) ran after this
// call.
void AwaitTwoPasses() {
  const int passes = g_event_passes;
  ASSERT_TRUE(test::Eventually([&] { return g_event_passes >= passes + 2; }));
}

// Library time stands still while the test moves it, so every event has an
// exact time however loaded the machine is: two arrivals 300 ms apart are
// reported once, exactly the quiet time after the second.
TEST_F(HotPlugTest, TwoArrivalsCloseTogetherAreReportedOnceAfterTheQuietTime) {
  Recorder calls;
  Zecam_HotPlug(RecordCall, &calls);
  clk::FreezeForTesting();
  const int events = g_plug_events;
  PlugCamera();
  ASSERT_TRUE(test::Eventually([&] { return g_plug_events >= events + 1; }));
  clk::AdvanceForTesting(300);
  const int64_t second = clk::NowMs();
  PlugCamera();
  ASSERT_TRUE(test::Eventually([&] { return g_plug_events >= events + 2; }));

  clk::AdvanceForTesting(499);
  AwaitTwoPasses();
  EXPECT_EQ(calls.Count(), 0u) << "reported before the quiet time";
  clk::AdvanceForTesting(1);
  ASSERT_TRUE(calls.WaitFor(1)) << "not reported at the end of the quiet time";
  clk::AdvanceForTesting(kSettleMs);
  AwaitTwoPasses();
  const std::vector<int64_t> seen = calls.Calls();
  ASSERT_EQ(seen.size(), 1u) << "one report for both";
  EXPECT_EQ(seen[0] - second, 500);
}

TEST_F(HotPlugTest, DepartureIsReported) {
  const sim::DeviceId camera = PlugCamera();
  Recorder calls;
  Zecam_HotPlug(RecordCall, &calls);
  clk::SleepMs(kSettleMs);
  EXPECT_EQ(calls.Count(), 0u);  // no report of what was there before
  sim::RemoveDevice(camera);
  EXPECT_TRUE(calls.WaitFor(1));
}

TEST_F(HotPlugTest, DevicesOutsideTheModelTableAreNotReported) {
  Recorder calls;
  Zecam_HotPlug(RecordCall, &calls);
  sim::DeviceConfig foreign;
  foreign.vid = 0x1234;
  foreign.pid = 0x0001;
  foreign.bus = 7;
  foreign.address = 50;
  const sim::DeviceId id = sim::AddDevice(foreign);
  ASSERT_NE(id, sim::kNoDevice);
  sim::RemoveDevice(id);
  clk::SleepMs(kSettleMs);
  EXPECT_EQ(calls.Count(), 0u);
}

TEST_F(HotPlugTest, SecondCallbackWhileOneIsRegisteredChangesNothing) {
  Recorder first, second;
  Zecam_HotPlug(RecordCall, &first);
  Zecam_HotPlug(RecordOtherCall, &second);
  PlugCamera();
  ASSERT_TRUE(first.WaitFor(1));
  clk::SleepMs(kSettleMs);
  EXPECT_EQ(second.Count(), 0u);
}

TEST_F(HotPlugTest, StopThenRegisterAnotherCallbackAndContext) {
  Recorder first, second;
  Zecam_HotPlug(RecordCall, &first);
  Zecam_HotPlug(nullptr, &first);
  PlugCamera();
  clk::SleepMs(kSettleMs);
  EXPECT_EQ(first.Count(), 0u);

  Zecam_HotPlug(RecordOtherCall, &second);
  PlugCamera();
  ASSERT_TRUE(second.WaitFor(1));
  EXPECT_EQ(first.Count(), 0u);
}

TEST_F(HotPlugTest, CallbackMayStopNotification) {
  Stopper stopper;
  Zecam_HotPlug(StopFromInside, &stopper);
  PlugCamera();
  ASSERT_TRUE(stopper.calls.WaitFor(1));
  PlugCamera();
  clk::SleepMs(kSettleMs);
  EXPECT_EQ(stopper.calls.Count(), 1u);

  // The stopped loop's thread is joined by the next registration.
  Recorder calls;
  Zecam_HotPlug(RecordCall, &calls);
  PlugCamera();
  EXPECT_TRUE(calls.WaitFor(1));
}

TEST_F(HotPlugTest, CallbackMayStopAndRegisterAnew) {
  Recorder next;
  Stopper stopper;
  stopper.next = &next;
  Zecam_HotPlug(StopFromInside, &stopper);
  PlugCamera();
  ASSERT_TRUE(stopper.calls.WaitFor(1));
  PlugCamera();
  ASSERT_TRUE(next.WaitFor(1));
  EXPECT_EQ(stopper.calls.Count(), 1u);
}

// The caller stops notification while its callback runs and stops it too:
// neither waits for the other.
TEST_F(HotPlugTest, StopFromOutsideWhileTheCallbackStops) {
  std::promise<void> entered;
  struct Context {
    std::promise<void>* entered;
  } context{&entered};
  Zecam_HotPlug(
      [](void* c) {
        static_cast<Context*>(c)->entered->set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Zecam_HotPlug(nullptr, nullptr);
      },
      &context);
  PlugCamera();
  ASSERT_EQ(entered.get_future().wait_for(test::kPatience), std::future_status::ready);
  Zecam_HotPlug(nullptr, nullptr);
}

TEST_F(HotPlugTest, RefusedRegistrationKeepsNothing) {
  Recorder refused, later;
  const int made = g_contexts_made, released = g_contexts_released;
  g_registration_result = LIBUSB_ERROR_NOT_SUPPORTED;
  Zecam_HotPlug(RecordCall, &refused);
  EXPECT_EQ(g_contexts_made - made, 1);
  EXPECT_EQ(g_contexts_released - released, 1);

  // The refused callback was forgotten: a later call registers its own.
  g_registration_result = LIBUSB_SUCCESS;
  Zecam_HotPlug(RecordOtherCall, &later);
  PlugCamera();
  ASSERT_TRUE(later.WaitFor(1));
  EXPECT_EQ(refused.Count(), 0u);
}

// The unload's stop ends notification but keeps the callback registered:
// only Zecam_HotPlug (NULL) forgets it.
TEST_F(HotPlugTest, UnloadStopKeepsTheCallback) {
  Recorder first, second;
  Zecam_HotPlug(RecordCall, &first);
  const int released = g_contexts_released;
  HotPlugStop();
  EXPECT_EQ(g_contexts_released - released, 1);
  Zecam_HotPlug(RecordOtherCall, &second);
  PlugCamera();
  clk::SleepMs(kSettleMs);
  EXPECT_EQ(first.Count() + second.Count(), 0u);

  Zecam_HotPlug(nullptr, nullptr);
  Zecam_HotPlug(RecordOtherCall, &second);
  PlugCamera();
  EXPECT_TRUE(second.WaitFor(1));
}

}  // namespace
}  // namespace zecam
