// Finding network cameras: which interfaces are adapters, discovery of
// emulated cameras on loopback through injected adapters (one record and
// one callback per camera, names, payload sizes, shared model rows), the
// replies a hostile network may send, a flood of replies that must starve
// neither commands nor broadcasts, silence, registration while other
// threads read the model table, and DllGigeEnable.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api/clock.h"
#include "api/gige_enable.h"
#include "api/hresult.h"
#include "api/model_table.h"
#include "api/zecam.h"
#include "device/gige_adapter.h"
#include "device/gige_manager.h"
#include "device/gige_model.h"
#include "device/gige_protocol.h"
#include "device/gige_socket.h"
#include "eventually.h"
#include "gigesim.h"

namespace zecam::gige {
namespace {

using test::Eventually;

// --- The adapter rules ------------------------------------------------------

InterfaceEntry Entry(const char* name, const char* ip, unsigned flags = IFF_UP | IFF_BROADCAST,
                     int mtu = 1500, bool ether = true, bool wireless = false) {
  InterfaceEntry e;
  e.name = name;
  e.flags = flags;
  e.addr = MakeSockAddr(ip, 0);
  e.mtu = mtu;
  // The last character of the name doubles as the last MAC byte and the interface index, so "eth0"
  // yields '0' in both. An empty name has no last character to read and takes 0.
  const uint8_t last = e.name.empty() ? 0 : static_cast<uint8_t>(e.name.back());
  if (ether) e.ether = std::array<uint8_t, 6>{0, 1, 2, 3, 4, last};
  e.wireless = wireless;
  e.ifindex = last;
  return e;
}

// Most entries break a single rule, so a rule that stops working lets its own entry through and
// changes the count. Three pass: eth0 once and eth4 twice, because selection yields one adapter
// per address, not per interface name.
TEST(GigeAdapters, OnlyWiredFullSizeIpv4InterfacesThatAreUpAreAdapters) {
  std::vector<InterfaceEntry> entries = {
      Entry("eth0", "10.0.0.5"),
      Entry("lo00", "127.0.0.1", IFF_UP | IFF_LOOPBACK, 65536),
      Entry("eth1", "10.0.1.5", IFF_BROADCAST),                       // down
      Entry("wlan", "10.0.2.5", IFF_UP, 1500, true, true),            // wireless
      Entry("eth2", "10.0.3.5", IFF_UP, 1499),                        // frames too small
      Entry("tun0", "10.0.4.5", IFF_UP | IFF_POINTOPOINT, 1500, false),  // not Ethernet
      Entry("eth3", "0.0.0.0"),
      Entry("eth4", "192.168.1.2", IFF_UP, 9000),
      Entry("eth4", "192.168.2.2", IFF_UP, 9000),  // a second address
      Entry("eth5", "::1"),                        // not IPv4
      Entry("", "10.0.5.5"),                       // no name
  };
  // Entry always fills in an MTU, so an interface whose MTU is unknown has to be made by clearing
  // the field afterwards. It must be refused just like one whose MTU is too small.
  InterfaceEntry noMtu = Entry("eth6", "10.0.6.5");
  noMtu.mtu.reset();
  entries.push_back(noMtu);
  // Only eth0 gets a broadcast address of its own; it has to come out as the adapter's directed
  // address, separate from the general one in bcast.
  entries[0].broadaddr = MakeSockAddr("10.0.0.255", 0);
  const std::vector<GAdapter> adapters = SelectAdapters(entries);
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].name, "eth0");
  EXPECT_EQ(SockAddrToString(adapters[0].addr), "10.0.0.5");
  EXPECT_EQ(SockAddrToString(adapters[0].directed), "10.0.0.255");
  EXPECT_EQ(adapters[0].mac[5], '0');
  EXPECT_EQ(adapters[0].mtu, 1500);
  EXPECT_EQ(adapters[1].name, "eth4");
  EXPECT_EQ(SockAddrToString(adapters[1].addr), "192.168.1.2");
  EXPECT_EQ(SockAddrToString(adapters[2].addr), "192.168.2.2");
  EXPECT_EQ(adapters[2].mtu, 9000);
  // Whatever an interface's own broadcast address is, bcast is the limited broadcast address with
  // the discovery port already filled in, in network byte order.
  for (const GAdapter& a : adapters) {
    EXPECT_EQ(SockAddrToString(a.bcast), "255.255.255.255");
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in&>(a.bcast).sin_port), kDiscoveryPort);
    EXPECT_TRUE(a.bindToDevice);
  }
}

// The system's own listing, on whatever this machine has: loopback is
// listed with its flags and never taken.
TEST(GigeAdapters, TheSystemListingSeesLoopbackAndNeverTakesIt) {
  const std::vector<InterfaceEntry> entries = ListInterfaces();
  bool loopback = false;
  for (const InterfaceEntry& e : entries)
    if (e.flags & IFF_LOOPBACK) {
      loopback = true;
      EXPECT_FALSE(e.ether.has_value()) << e.name;
      EXPECT_GT(e.ifindex, 0);
    }
  EXPECT_TRUE(loopback);
  for (const GAdapter& a : SelectAdapters(entries)) {
    EXPECT_GE(a.mtu, 1500) << a.name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: a
    // result of 0 would mean the address begins with "127.".
    EXPECT_NE(SockAddrToString(a.addr).rfind("127.", 0), 0u) << a.name;
  }
}

// --- Discovery on loopback --------------------------------------------------

gigesim::CameraConfig Camera(const std::string& name, const std::string& ip) {
  gigesim::CameraConfig c;
  c.name = name;
  c.ip = ip;
  c.product = "GX20 Camera";
  c.model = "GX20";
  return c;
}

// Runs a real manager thread against an emulator while library time stands still. A test adds its
// cameras, calls Run, and then moves the clock itself, so broadcasts and timeouts happen only when
// it asks for them. Waits for the other threads use real time through Eventually or short sleeps.
class GigeDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    clk::FreezeForTesting();
    gigesim::EmulatorOptions options;
    // Port 0 leaves the choice of a free port to the system, so tests do not collide on a fixed
    // one. Run reads the chosen port back after the emulator has started.
    options.discovery_port = 0;
    options.notify_period_ms = 0;
    // The emulator reads the library's clock, so both sides agree on the time and advance
    // together.
    options.now_ms = [] { return clk::NowMs(); };
    emulator_ = std::make_unique<gigesim::Emulator>(options);
  }
  // The manager goes first, so its loop is no longer running when the emulator and the adapters
  // are taken away. It is null if the test failed before Run created it. The adapters and the
  // clock are settings outside the fixture and must not leak into another test.
  void TearDown() override {
    if (manager_) manager_->Stop();
    emulator_->Stop();
    SetAdaptersForTesting(std::nullopt);
    clk::SetSpeedupForTesting(1);
  }
  void Add(const gigesim::CameraConfig& config) {
    std::string error;
    ASSERT_TRUE(emulator_->AddCamera(config, &error)) << error;
  }
  // A manager on 127.0.0.1 with `mtu`, discovering at the emulator's port.
  void Run(int mtu = 1500) {
    // The order matters: the emulator must be running before its port is read, and the adapters
    // must be injected before the manager is constructed, since they are expected to be there as
    // soon as the constructor returns.
    emulator_->Start();
    AdapterSeam seam;
    seam.adapters = {{"127.0.0.1", mtu, "lo"}};
    seam.destination_ip = "127.255.255.255";
    seam.destination_port = emulator_->discovery_port();
    SetAdaptersForTesting(seam);
    manager_ = std::make_unique<GMngr>([this] { ++callbacks_; });
    ASSERT_EQ(manager_->adapters().size(), 1u);
    manager_->Start();
  }
  // Counts the discovery datagrams the emulator received. Its own replies are in the same journal,
  // marked as outgoing, and are left out.
  size_t Requests() {
    size_t n = 0;
    for (const auto& e : emulator_->Journal())
      if (e.socket == "discovery" && !e.out) ++n;
    return n;
  }
  // One broadcast (library time moves a second) and its replies handled.
  void Broadcast(size_t cameras) {
    // The argument is the total number of cameras expected, not the number of new ones. If that
    // many are already known, the wait ends at once and proves nothing about this broadcast; tests
    // that repeat broadcasts watch Requests instead.
    clk::AdvanceForTesting(kBroadcastPeriodMs);
    ASSERT_TRUE(Eventually([&] { return manager_->CameraCount() >= cameras; }));
  }

  std::unique_ptr<gigesim::Emulator> emulator_;
  std::unique_ptr<GMngr> manager_;
  // Atomic because the manager's thread increments it while the test's thread reads it.
  std::atomic<int> callbacks_{0};
};

TEST_F(GigeDiscovery, ACameraAnsweringEverySecondIsOneRecordAndOneCallback) {
  Add(Camera("gd1", "127.0.0.31"));
  Run();
  // Nothing goes out before the first second.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The clock is frozen, so the real sleep only gives the loop a chance to send too early.
  EXPECT_EQ(Requests(), 0u);
  Broadcast(1);
  for (int i = 0; i < 3; ++i) {
    // Waiting for each request before the next advance keeps the steps apart; otherwise several
    // advances could be seen by the loop as one and cause a single broadcast.
    const size_t before = Requests();
    clk::AdvanceForTesting(kBroadcastPeriodMs);
    ASSERT_TRUE(Eventually([&] { return Requests() > before; }));
  }
  const auto journal = emulator_->Journal();
  for (const auto& e : journal)
    if (e.socket == "discovery" && !e.out) {
      EXPECT_EQ(e.len, 30u);
    }
  // Four replies are due: one to the broadcast above and three to those in the loop.
  ASSERT_TRUE(Eventually([&] {
    size_t replies = 0;
    for (const auto& e : emulator_->Journal())
      replies += e.socket == "discovery" && e.out;
    return replies >= 4;
  }));
  // The journal shows that a reply was sent, not that the manager has handled it. The pause gives
  // repeated replies time to do damage before the counts are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(manager_->CameraCount(), 1u);
  EXPECT_EQ(callbacks_.load(), 1);
  const std::shared_ptr<GCam> cam = manager_->Find("gd1");
  ASSERT_TRUE(cam);
  EXPECT_STREQ(cam->device().id, "~gd1");
  EXPECT_STREQ(cam->device().displayname, "GX20 Camera");
  ASSERT_NE(cam->device().model, nullptr);
  EXPECT_STREQ(cam->device().model->name, "GX20 Camera");
  EXPECT_EQ(cam->info().ip, "127.0.0.31");
  EXPECT_GE(cam->cmdSock(), 0);
  // The camera points at the manager's own adapter entry, not at a copy, so the adapter list must
  // not move its elements while cameras refer to it.
  EXPECT_EQ(cam->adapter(), &manager_->adapters()[0]);
}

TEST_F(GigeDiscovery, AnEmptyNameIsTheSendersAddress) {
  gigesim::CameraConfig c = Camera("gd2", "127.0.0.32");
  // The camera is added under a name first because the emulator looks up its ports by that name.
  // Only then is its reply block replaced by one with the name blanked, before the manager can ask
  // for it.
  Add(c);
  gigesim::BlockFields fields =
      gigesim::BlockOf(c, emulator_->ctrlport("gd2"), emulator_->dataport("gd2"));
  fields.name.clear();
  emulator_->SetBlock("gd2", gigesim::WriteBlock(fields));
  Run();
  Broadcast(1);
  const std::shared_ptr<GCam> cam = manager_->Find("127.0.0.32");
  ASSERT_TRUE(cam);
  EXPECT_STREQ(cam->device().id, "~127.0.0.32");
}

// One adapter MTU and header kind with the sizes expected from them. The payload excludes the
// stream header of hsize bytes; the packet size is the sum of both.
struct PayloadCase {
  int mtu;
  uint8_t hdrkind;
  uint32_t payload;
  int hsize;
};

class GigePayload : public GigeDiscovery, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(GigePayload, TheAdaptersMtuAndTheHeaderKindSizeTheStreamPackets) {
  gigesim::CameraConfig c = Camera("gp", "127.0.0.33");
  c.hdrkind = GetParam().hdrkind;
  Add(c);
  Run(GetParam().mtu);
  Broadcast(1);
  const std::shared_ptr<GCam> cam = manager_->Find("gp");
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->payloadSize(), GetParam().payload);
  EXPECT_EQ(cam->hsize(), GetParam().hsize);
  EXPECT_EQ(cam->packetSize(), GetParam().payload + GetParam().hsize);
}

// The cases sit on the edges of the choice. A payload fits if it, the stream header and 28 bytes
// of IPv4 and UDP headers stay within the MTU: 8000 + 16 + 28 = 8044 still fits, while 8043 drops
// to 4000. With an 18-byte header 8046 would be needed, so 8045 drops as well. Likewise 4044 is
// the least for 4000, and 4043 falls to 1408.
INSTANTIATE_TEST_SUITE_P(Mtus, GigePayload,
                         ::testing::Values(PayloadCase{9000, 0, 8000, 16},
                                           PayloadCase{1500, 0, 1408, 16},
                                           PayloadCase{9000, 1, 8000, 18},
                                           PayloadCase{8044, 0, 8000, 16},
                                           PayloadCase{8043, 0, 4000, 16},
                                           PayloadCase{8045, 1, 4000, 18},
                                           PayloadCase{4044, 0, 4000, 16},
                                           PayloadCase{4043, 0, 1408, 16}));

// Four cameras report the same product and model. Two are otherwise alike and share a row; one
// differs in its resolutions and one in its gain range, and either difference is enough for a row
// of its own.
TEST_F(GigeDiscovery, CamerasOfOneKindShareARowAndOthersGetTheirOwn) {
  Add(Camera("same1", "127.0.0.41"));
  Add(Camera("same2", "127.0.0.42"));
  gigesim::CameraConfig res = Camera("res", "127.0.0.43");
  res.resolutions = {{800, 600}, {320, 240}};
  Add(res);
  gigesim::CameraConfig gain = Camera("gain", "127.0.0.44");
  // Parameter 12 is the gain range, given as minimum, maximum and default; the maximum of 3200
  // must turn up as gain_max in the row.
  gain.paras[12] = {100, 3200, 100};
  Add(gain);
  Run();
  Broadcast(4);
  const VexocamModelV2* a = manager_->Find("same1")->device().model;
  EXPECT_EQ(manager_->Find("same2")->device().model, a);
  EXPECT_NE(manager_->Find("res")->device().model, a);
  EXPECT_NE(manager_->Find("gain")->device().model, a);
  EXPECT_NE(manager_->Find("gain")->device().model, manager_->Find("res")->device().model);
  const ModelDesc* row = ModelRowOf(manager_->Find("gain")->device().model);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->gain_max, 3200);
  EXPECT_EQ(row->factory, nullptr);
  EXPECT_EQ(row->pub.res[0].width, 640u);
  ASSERT_NE(row->gige_res, nullptr);
  EXPECT_EQ(row->gige_res[1].width, 320u);
  // USB lookups never find a network camera's row.
  EXPECT_EQ(Zecam_get_Model(kVendorId, 0), nullptr);
  bool listed = false;
  // The list ends with a null pointer, and its entries are the same pointers the cameras hold, so
  // comparing addresses is enough.
  for (const VexocamModelV2** m = Zecam_all_Model(); *m; ++m) listed |= *m == a;
  EXPECT_TRUE(listed);
}

TEST_F(GigeDiscovery, ASilentCameraIsReportedOnceAndAgainOnlyAfterItCameBack) {
  Add(Camera("quiet", "127.0.0.51"));
  Run();
  Broadcast(1);
  std::shared_ptr<GCam> cam = manager_->Find("quiet");
  std::atomic<int> silent{0};
  cam->SetEventHook([&](int32_t event, int32_t) { silent += event == kEventSilent; });
  // The emulator is silenced before the clock moves; otherwise its reply to the next broadcast
  // would count as a sign of life and put off the report.
  emulator_->SetSilent("quiet", true);
  clk::AdvanceForTesting(kSilenceMs + 1);
  ASSERT_TRUE(Eventually([&] { return silent.load() == 1; }));
  // Three more broadcasts go unanswered. The camera is still silent, but the event must not be
  // repeated.
  for (int i = 0; i < 3; ++i) {
    clk::AdvanceForTesting(kBroadcastPeriodMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(silent.load(), 1);
  emulator_->SetSilent("quiet", false);
  // Time is frozen, so lastRx changes only once a reply has been handled at the advanced time.
  // That proves the camera was heard again, which is what allows a second report.
  const uint32_t before = cam->lastRx();
  clk::AdvanceForTesting(kBroadcastPeriodMs);
  ASSERT_TRUE(Eventually([&] { return cam->lastRx() != before; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  emulator_->SetSilent("quiet", true);
  clk::AdvanceForTesting(kSilenceMs + 1);
  ASSERT_TRUE(Eventually([&] { return silent.load() == 2; }));
  EXPECT_EQ(manager_->Find("quiet"), cam);  // the same record throughout
}

// --- Hostile replies, handled on the test's thread -------------------------

class HostileReplies : public ::testing::Test {
 protected:
  // The manager is constructed but not started, so no loop runs and nothing is sent to the
  // destination given here. Deliver calls the reply handler directly, which makes every outcome
  // visible as soon as it returns.
  void SetUp() override {
    SetAdaptersForTesting(AdapterSeam{{{"127.0.0.1", 1500, "lo"}}, "127.0.0.1", 9});
    manager_ = std::make_unique<GMngr>([this] { ++callbacks_; });
    config_ = Camera("hostile", "127.0.0.61");
    // No emulator assigns ports here, so the block needs fixed ones.
    config_.ctrlport = 40001;
    config_.dataport = 40002;
  }
  void TearDown() override { SetAdaptersForTesting(std::nullopt); }
  // Builds a complete datagram: the four-byte message header followed by the camera's block.
  std::vector<uint8_t> Reply(const gigesim::BlockFields& fields) {
    std::vector<uint8_t> msg = {kMagic0, kMagic1, 0, kMsgDiscovery};
    const std::vector<uint8_t> block = gigesim::WriteBlock(fields);
    msg.insert(msg.end(), block.begin(), block.end());
    return msg;
  }
  gigesim::BlockFields Fields(const std::string& name) {
    gigesim::CameraConfig c = config_;
    c.name = name;
    return gigesim::BlockOf(c, c.ctrlport, c.dataport);
  }
  void Deliver(const std::vector<uint8_t>& msg, const char* from = "127.0.0.61") {
    // A copy exactly as long as the datagram, so a read past it is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[msg.size()]);
    std::memcpy(exact.get(), msg.data(), msg.size());
    manager_->OnDiscoveryReply(manager_->adapters()[0], exact.get(), msg.size(),
                               MakeSockAddr(from, 40001), clk::NowMs());
  }

  gigesim::CameraConfig config_;
  std::unique_ptr<GMngr> manager_;
  // A plain int suffices, since the callback runs on the test's own thread inside Deliver.
  int callbacks_ = 0;
};

TEST_F(HostileReplies, ShortRepliesAndNamesPastTheEndAreDropped) {
  const std::vector<uint8_t> good = Reply(Fields("cam"));
  // Lengths 4 to 6 keep the header whole but leave a block of zero to two bytes.
  for (size_t n = 4; n <= 6; ++n) Deliver({good.begin(), good.begin() + n});
  // The block announces a name far longer than the two characters that follow it.
  std::vector<uint8_t> longName = {kMagic0, kMagic1, 0, kMsgDiscovery, 1, 40, 30, 'a', 'b'};
  Deliver(longName);
  std::vector<uint8_t> cut(good.begin(), good.begin() + 20);
  Deliver(cut);
  EXPECT_EQ(manager_->CameraCount(), 0u);
  // The uncut reply is accepted, so the earlier ones were refused for their length and not for
  // what they contain.
  Deliver(good);
  EXPECT_EQ(manager_->CameraCount(), 1u);
  EXPECT_EQ(callbacks_, 1);
}

// The datagram itself is valid; only the sender is wrong. The unspecified address, two multicast
// addresses and the limited broadcast address cannot belong to one camera.
TEST_F(HostileReplies, SourcesThatCannotBeACameraAreRefused) {
  const std::vector<uint8_t> good = Reply(Fields("cam"));
  for (const char* from : {"0.0.0.0", "224.0.0.251", "239.1.2.3", "255.255.255.255"})
    Deliver(good, from);
  EXPECT_EQ(manager_->CameraCount(), 0u);
}

TEST_F(HostileReplies, ACameraIsAddressedWhereItsReplyCameFrom) {
  gigesim::BlockFields fields = Fields("elsewhere");
  fields.ips[0] = {10, 9, 9, 9};
  Deliver(Reply(fields), "127.0.0.62");
  const std::shared_ptr<GCam> cam = manager_->Find("elsewhere");
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->info().ip, "127.0.0.62");
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  // getpeername succeeds only on a connected socket, so this also shows that the command socket is
  // already tied to the sender.
  ASSERT_EQ(getpeername(cam->cmdSock(), reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_EQ(SockAddrToString(peer), "127.0.0.62");
}

TEST_F(HostileReplies, TheTableHoldsWhatEnumerationCanList) {
  // The loop includes kMaxCameras itself and so delivers one camera too many. With a limit of 128,
  // c0 to c127 fit and c128 is refused; the name looked up below has to follow the constant if
  // that changes.
  for (size_t i = 0; i <= kMaxCameras; ++i) Deliver(Reply(Fields("c" + std::to_string(i))));
  EXPECT_EQ(manager_->CameraCount(), kMaxCameras);
  EXPECT_EQ(callbacks_, static_cast<int>(kMaxCameras));
  EXPECT_FALSE(manager_->Find("c128"));
  // Known cameras are still heard.
  Deliver(Reply(Fields("c5")));
  EXPECT_EQ(callbacks_, static_cast<int>(kMaxCameras));
}

// --- A flood of replies ----------------------------------------------------

TEST_F(GigeDiscovery, AFloodOfRepliesStarvesNeitherCommandsNorBroadcasts) {
  gigesim::CameraConfig c = Camera("busy", "127.0.0.71");
  // The emulator journals command 11 but does not answer it, so the command can end only by
  // running through its retransmissions to the timeout.
  c.faults.drop_commands = {11};
  Add(c);
  Run();
  Broadcast(1);
  const std::shared_ptr<GCam> cam = manager_->Find("busy");
  // The adapter socket's port, bound by the first broadcast.
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  ASSERT_EQ(getsockname(manager_->adapters()[0].sock, reinterpret_cast<sockaddr*>(&local), &len),
            0);
  const uint16_t port = ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
  std::atomic<bool> flooding{true};
  // Sends bursts of 20 valid replies about every millisecond, each under a new name, straight to
  // the manager's adapter socket. New names make each one a candidate for a new record, not a
  // refresh of a known one.
  std::thread flood([&] {
    const int sock = socknew(MakeSockAddr("127.0.0.72", 0));
    const sockaddr_storage to = MakeSockAddr("127.0.0.1", port);
    gigesim::CameraConfig f = Camera("f", "127.0.0.72");
    uint32_t i = 0;
    while (flooding.load()) {
      for (int k = 0; k < 20; ++k, ++i) {
        f.name = "f" + std::to_string(i);
        const std::vector<uint8_t> block = gigesim::WriteBlock(gigesim::BlockOf(f, 1, 2));
        std::vector<uint8_t> msg = {kMagic0, kMagic1, 0, kMsgDiscovery};
        msg.insert(msg.end(), block.begin(), block.end());
        sendto(sock, msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(sockaddr_in));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(sock);
  });
  // A full table shows that the flood is really being received before anything is measured under
  // it.
  ASSERT_TRUE(Eventually([&] { return manager_->CameraCount() == kMaxCameras; }));
  // Counts how often a command with this code reached the camera, retransmissions included.
  auto requests = [&](uint32_t code) {
    size_t n = 0;
    for (const auto& e : emulator_->Journal("busy"))
      n += e.socket == "ctrl" && !e.out && e.kind == 'P' && e.code == code;
    return n;
  };
  // PutParams blocks until it is answered or times out, and the test's thread is needed to move
  // the clock, so the call runs on another thread.
  auto waiting = std::async(std::launch::async, [&] { return cam->PutParams(11, {1}, true); });
  ASSERT_TRUE(Eventually([&] { return requests(11) == 1; }));
  // Each step advances one share of the timeout and must cause exactly one more transmission.
  // Waiting for it keeps two steps from merging. After the third transmission, one further step
  // uses up the timeout.
  for (size_t sends = 2; sends <= 3; ++sends) {
    clk::AdvanceForTesting(kCommandTimeoutMs / kMaxTransmissions);
    ASSERT_TRUE(Eventually([&] { return requests(11) == sends; })) << sends;
  }
  clk::AdvanceForTesting(kCommandTimeoutMs / kMaxTransmissions);
  EXPECT_EQ(waiting.get(), E_TIMEOUT);
  const size_t before = Requests();
  clk::AdvanceForTesting(kBroadcastPeriodMs);
  EXPECT_TRUE(Eventually([&] { return Requests() > before; }));
  // The flag must be cleared before the join, since the thread sends until it sees it.
  flooding = false;
  flood.join();
  // Timing out must not have caused a fourth transmission.
  EXPECT_EQ(requests(11), 3u);
}

// --- Registration while others read the table ------------------------------

// Two readers walk the table while rows are added.  The writer adds its
// rows in batches and, after each, waits until both readers finished a pass
// begun after it, so every reader provably read the table between
// registrations and saw rows that were new to it.
TEST(GigeRegistration, RowsAppearWholeWhileOtherThreadsReadTheTable) {
  // Written by one reader thread and polled by the writer, hence the atomics.
  struct Reader {
    std::atomic<uint64_t> passes{0};
    std::atomic<size_t> most{0};  // the longest list seen
  };
  std::atomic<bool> done{false};
  auto read = [&](Reader* reader) {
    while (!done.load()) {
      const VexocamModelV2** list = Zecam_all_Model();
      size_t n = 0;
      // Rows are added during the walk, so each slot is loaded with acquire ordering: a pointer
      // that is seen brings the row's contents with it. The null slot ends the list.
      for (const VexocamModelV2* m; (m = __atomic_load_n(&list[n], __ATOMIC_ACQUIRE)); ++n) {
        // A listed row is complete.
        ASSERT_NE(m->name, nullptr);
        if (std::strcmp(m->name, "reg") == 0) {
          ASSERT_EQ(m->res[0].width, 320u);
        }
      }
      // The count is taken once before the loop, so rows added meanwhile wait for the next pass.
      // For each row, the public part must lead back to the same row.
      const size_t count = ModelRowCount();
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(ModelRowOf(&ModelRow(i).pub), &ModelRow(i));
      EXPECT_EQ(FindModelRow(kVendorId, 0), nullptr);
      // Load and store are separate steps here, which is fine because only this reader writes its
      // own maximum. The pass is counted afterwards, so a counted pass has its result in place.
      reader->most = std::max(reader->most.load(), n);
      ++reader->passes;
    }
  };
  Reader a, b;
  // A reader that fails stops passing; the writer's wait then ends the test.
  const auto bothReadSinceNow = [&] {
    // Two more passes are required, because the first may have begun before this call. With 7
    // passes done, the wait ends at 9: pass 8 may have been under way already, but pass 9 began
    // later.
    const uint64_t fromA = a.passes.load() + 1, fromB = b.passes.load() + 1;
    return Eventually([&] { return a.passes.load() > fromA && b.passes.load() > fromB; });
  };
  const size_t start = ModelRowCount();
  std::thread readerA(read, &a);
  std::thread readerB(read, &b);
  GCamInfo info;
  info.product = "reg";
  info.flag = uint64_t{1} << 45;
  info.res = {GResolution{320, 240}};
  constexpr int32_t kRows = 200, kBatch = 20;
  bool readersKeptUp = true;
  for (int32_t i = 0; i < kRows && readersKeptUp; ++i) {
    // The gain maximum runs from 200 to 399, which makes each row differ from the others and
    // forces a new one.
    info.para = {GPara{12, 100, 200 + i, 100}};
    ASSERT_NE(RegisterGigeCamera(info), nullptr);
    // Registering the same description again must return the row just added, so the table grows by
    // one row per turn, not two.
    ASSERT_EQ(RegisterGigeCamera(info), &ModelRow(ModelRowCount() - 1).pub);  // shared
    // Holds at i = 19, 39 and so on up to 199. As kRows is a multiple of kBatch, the last rows are
    // waited for too, and the checks of the longest list rely on that.
    if (i % kBatch == kBatch - 1) readersKeptUp = bothReadSinceNow();
  }
  done = true;
  readerA.join();
  readerB.join();
  // Checked only after both joins, because returning early would destroy threads that are still
  // joinable.
  ASSERT_TRUE(readersKeptUp) << "a reader stopped reading the table";
  EXPECT_EQ(ModelRowCount(), start + kRows);
  // Each saw the rows of the last batch.
  EXPECT_GE(a.most.load(), start + kRows);
  EXPECT_GE(b.most.load(), start + kRows);
}

// --- The export ---------------------------------------------------------------
// The manager is one per process: ctest runs each of these in its own.

void CountCallback(void* context) { ++*static_cast<std::atomic<int>*>(context); }

// Even the failing first call leaves a manager behind. The second call therefore reports S_FALSE,
// not the missing adapters, and does not replace it.
TEST(GigeEnable, WithoutAdaptersNoThreadRunsAndLaterCallsKeepTheFirstManager) {
  SetAdaptersForTesting(AdapterSeam{});
  std::atomic<int> calls{0};
  EXPECT_EQ(DllGigeEnable(CountCallback, &calls), E_NOINTERFACE);
  GMngr* manager = GigeManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(DllGigeEnable(CountCallback, &calls), S_FALSE);
  EXPECT_EQ(GigeManager(), manager);
  GigeFini();
  SetAdaptersForTesting(std::nullopt);
}

TEST(GigeEnable, AnEnabledManagerFindsCamerasAndStopsAtUnload) {
  clk::FreezeForTesting();
  gigesim::EmulatorOptions options;
  options.discovery_port = 0;
  options.notify_period_ms = 0;
  gigesim::Emulator emulator(options);
  std::string error;
  ASSERT_TRUE(emulator.AddCamera(Camera("en1", "127.0.0.81"), &error)) << error;
  gigesim::CameraConfig other = Camera("en2", "127.0.0.82");
  // A different product needs a second row, so both names must show up in the model list.
  other.product = "GX30 Camera";
  ASSERT_TRUE(emulator.AddCamera(other, &error)) << error;
  emulator.Start();
  SetAdaptersForTesting(
      AdapterSeam{{{"127.0.0.1", 1500, "lo"}}, "127.255.255.255", emulator.discovery_port()});
  std::atomic<int> calls{0};
  ASSERT_EQ(DllGigeEnable(CountCallback, &calls), S_OK);
  clk::AdvanceForTesting(kBroadcastPeriodMs);
  ASSERT_TRUE(Eventually([&] { return calls.load() == 2; }));
  std::vector<std::string> names;
  for (const VexocamModelV2** m = Zecam_all_Model(); *m; ++m) names.push_back((*m)->name);
  EXPECT_NE(std::find(names.begin(), names.end(), "GX20 Camera"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "GX30 Camera"), names.end());
  GigeFini();
  // The emulator is still listening, so any broadcast sent after GigeFini would lengthen the
  // journal. Ten periods of library time give a surviving loop ample cause to send one.
  const size_t before = emulator.Journal().size();
  clk::AdvanceForTesting(10 * kBroadcastPeriodMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(emulator.Journal().size(), before);  // the loop no longer runs
  emulator.Stop();
  SetAdaptersForTesting(std::nullopt);
  clk::SetSpeedupForTesting(1);
}

// Last, as it fills the model table (ctest runs each test in a process of
// its own).
class FullModelTable : public HostileReplies {};

TEST_F(FullModelTable, ACameraNeedingANewRowIsDropped) {
  GCamInfo info;
  info.product = "filler";
  info.res = {GResolution{64, 64}};
  // Each gain maximum takes a new row until the table is full. The loop tests the row count and
  // does not assume how many rows were there at the start.
  for (uint16_t gain = 1; ModelRowCount() < kModelTableRows; ++gain) {
    info.para = {GPara{12, 0, gain, 0}};
    ASSERT_NE(RegisterGigeCamera(info), nullptr);
  }
  // 9999 has to differ from the gains used by the loop; a known value would find its existing row
  // and succeed even in a full table.
  info.para = {GPara{12, 0, 9999, 0}};
  EXPECT_EQ(RegisterGigeCamera(info), nullptr);
  gigesim::BlockFields late = Fields("late");
  late.product = "a kind of its own";
  Deliver(Reply(late));
  // Without a row the camera is dropped altogether: no record is kept and the callback is not
  // called.
  EXPECT_EQ(manager_->CameraCount(), 0u);
  EXPECT_EQ(callbacks_, 0);
}

}  // namespace
}  // namespace zecam::gige
