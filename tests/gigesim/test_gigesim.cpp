// The emulated network cameras, seen by a plain UDP client: discovery
// blocks, open and command replies, stream packets per size class and
// header kind carrying the scene, resends, faults, and the cameras file.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/gige_protocol.h"
#include "eventually.h"
#include "gigesim.h"
#include "temp_dir.h"

namespace zecam::gigesim {
namespace {

using namespace gige;

// A UDP socket on 127.0.0.1 that sends to the emulator and reads what comes
// back, with the sender's address.
class Client {
 public:
  // Leaves the port at 0, so the kernel picks a free one; the emulator answers to whatever address
  // and port a request came from, which is how replies find this socket.
  Client() {
    sock_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Asks for 8 MiB (8 << 20 = 8388608 bytes), which the kernel may cap. The cameras here send
    // their frames unpaced, and packets that arrive faster than a test reads them have to wait in
    // this buffer.
    const int buffer = 8 << 20;
    setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Without this option Linux refuses a sendto to a broadcast address such as 127.255.255.255.
    const int one = 1;
    setsockopt(sock_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  }
  ~Client() { close(sock_); }

  void SendTo(const std::string& ip, uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
    sendto(sock_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  // The next datagram, or none within the patience.
  std::optional<std::vector<uint8_t>> Receive(std::string* from = nullptr) {
    pollfd fd{sock_, POLLIN, 0};
    // Ten seconds is the patience. It is spent in full only when nothing comes, so a passing test
    // does not wait for it, and a missing datagram turns into nullopt rather than a hang.
    if (poll(&fd, 1, 10000) != 1) return std::nullopt;
    // Larger than any UDP payload over IPv4, so a datagram is not cut short and its size can be
    // checked exactly.
    std::vector<uint8_t> buffer(65536);
    sockaddr_in src{};
    socklen_t len = sizeof src;
    const ssize_t n = recvfrom(sock_, buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&src), &len);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    if (from) {
      char ip[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &src.sin_addr, ip, sizeof ip);
      *from = ip;
    }
    return buffer;
  }

 private:
  int sock_ = -1;
};

// Every byte but the magic and the kind starts at zero, so a field that a test leaves alone is
// sent as 0. The default length is the 30 bytes that the journal test expects of a command.
std::vector<uint8_t> Message(uint8_t kind, size_t length = kMinMessage) {
  std::vector<uint8_t> m(length, 0);
  m[0] = kMagic0;
  m[1] = kMagic1;
  m[3] = kind;
  return m;
}

// Bytes 4 to 6 choose the resolution index, 16-bit samples and the packet size class; the region
// follows as four little-endian 16-bit words from byte 8. A region of all zeros asks for the whole
// picture, as the frame tests rely on.
std::vector<uint8_t> StartMessage(uint8_t res, uint8_t wide, uint8_t size_class,
                                  uint16_t left = 0, uint16_t top = 0, uint16_t width = 0,
                                  uint16_t height = 0) {
  std::vector<uint8_t> m = Message(kMsgStart);
  m[4] = res;
  m[5] = wide;
  m[6] = size_class;
  PutLe16(&m[8], left);
  PutLe16(&m[10], top);
  PutLe16(&m[12], width);
  PutLe16(&m[14], height);
  return m;
}

// Small pictures keep a frame to a few packets: 64 x 48 bytes plus the 16-byte trailer are 3088
// bytes, three packets of 1408. Both ports stay 0, so tests running side by side can use the same
// address.
CameraConfig Camera(const std::string& name, const std::string& ip) {
  CameraConfig c;
  c.name = name;
  c.ip = ip;
  c.resolutions = {{64, 48}, {32, 24}};
  c.rate = 0;
  return c;
}

class Gigesim : public ::testing::Test {
 protected:
  // Has to return void because ASSERT_TRUE returns from the function it stands in. A failed
  // AddCamera therefore ends only this helper, before Start, and the calling test goes on.
  void Serve(std::vector<CameraConfig> cameras) {
    EmulatorOptions options;
    options.discovery_port = 0;
    // Without temperature notifications, what a client receives is only what the test itself
    // provoked.
    options.notify_period_ms = 0;
    emulator_ = std::make_unique<Emulator>(options);
    for (const CameraConfig& c : cameras) {
      std::string error;
      ASSERT_TRUE(emulator_->AddCamera(c, &error)) << error;
    }
    emulator_->Start();
  }

  // Collects the packets of frame `fno` (by packet number) and what the
  // camera sent after them.
  struct Frame {
    // Whole datagrams, headers included, so that a resent packet can be compared byte for byte;
    // `payload` holds the same packets without their headers, frame trailer included.
    std::map<uint32_t, std::vector<uint8_t>> packets;
    uint32_t tot = 0;
    std::vector<uint8_t> payload;  // packets in order
  };
  // Reads until as many distinct packet numbers have come as the packets themselves announce. A
  // repeated packet overwrites its entry and is not counted twice. When the patience runs out the
  // frame is returned incomplete, and the caller's check of the payload size catches it.
  Frame ReadFrame(Client& client, uint32_t fno, size_t hsize) {
    Frame frame;
    while (frame.tot == 0 || frame.packets.size() < frame.tot) {
      auto d = client.Receive();
      if (!d) break;
      // The last 16 bytes of either header kind have the same layout, so an 18-byte header is read
      // from its third byte on: frame number at 4, packet number at 8, packet total at 12.
      const uint8_t* h = d->data() + (hsize - 16);
      // The size is tested first, which keeps the header reads inside the datagram and skips short
      // messages such as the 8-byte "A". Packets of other frames are dropped here, not kept for a
      // later call.
      if (d->size() <= hsize || !HasMagic(h, 2) || GetLe32(h + 4) != fno) continue;
      frame.tot = GetLe32(h + 12);
      frame.packets[GetLe32(h + 8)] = *d;
    }
    // The map is ordered by packet number, so the payload comes out in order whatever order the
    // packets arrived in.
    for (auto& [pno, p] : frame.packets) frame.payload.insert(frame.payload.end(), p.begin() + hsize, p.end());
    return frame;
  }

  std::unique_ptr<Emulator> emulator_;
};

// The local addresses of this process's UDP sockets on `port`.
std::set<std::string> UdpAddressesOnPort(uint16_t port) {
  std::set<std::string> addresses;
  // This table covers the IPv4 UDP sockets of the whole network namespace, so a socket of another
  // process on the same port would be listed too.
  std::ifstream table("/proc/self/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    unsigned slot = 0, address = 0, local_port = 0;
    if (std::sscanf(line.c_str(), " %u: %8X:%4X", &slot, &address, &local_port) != 3) continue;
    if (local_port != port) continue;
    in_addr a{};
    a.s_addr = address;  // as the kernel holds it
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    addresses.insert(text);
  }
  return addresses;
}

// Discovery listens on loopback alone, for requests sent to 127.0.0.1 and
// broadcasts to the loopback network, never on every address.
TEST_F(Gigesim, DiscoveryListensOnlyOnLoopbackAndHearsItsBroadcasts) {
  Serve({Camera("a", "127.0.0.2")});
  EXPECT_EQ(UdpAddressesOnPort(emulator_->discovery_port()),
            (std::set<std::string>{"127.0.0.1", "127.255.255.255"}));
  Client client;
  std::vector<uint8_t> request = Message(kMsgDiscovery);
  client.SendTo("127.255.255.255", emulator_->discovery_port(), request);
  std::string from;
  ASSERT_TRUE(client.Receive(&from));
  // The reply has to come from the camera's address, not from the loopback address on which
  // discovery was heard.
  EXPECT_EQ(from, "127.0.0.2");
}

// Whether a socket that allows reuse, as another emulator's does, can bind
// `ip`:`port`.
bool ReusableBinds(const std::string& ip, uint16_t port) {
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  const int one = 1;
  // On Linux two UDP sockets may share an address and port when both set this option. A refused
  // bind therefore shows that the emulator's own socket does not allow sharing; without the option
  // here, the bind would fail in either case and prove nothing.
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  const bool bound = bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(sock);
  return bound;
}

// Tests run side by side, each with an emulator on any free discovery port
// and cameras of the same names: one test's broadcast must never reach
// another's emulator, so no other socket may share the port.
TEST_F(Gigesim, AFreeDiscoveryPortIsTheEmulatorsAlone) {
  Serve({Camera("a", "127.0.0.2")});
  const uint16_t port = emulator_->discovery_port();
  // Discovery holds one socket on each of these addresses, and sharing either would let another
  // emulator take part in this one's traffic.
  for (const char* ip : {"127.0.0.1", "127.255.255.255"})
    EXPECT_FALSE(ReusableBinds(ip, port)) << ip;
}

// A camera is bound only where this machine alone reaches it.
TEST(GigesimAddresses, ACameraOffLoopbackIsRefusedUnbound) {
  EmulatorOptions options;
  options.discovery_port = 0;
  Emulator emulator(options);
  // The wire's address has its own message because it is a valid place for a camera when
  // `namespace_wire` is set; the other two are refused by the general rule.
  const std::pair<const char*, std::string> refused[] = {
      {"0.0.0.0", std::string("ip: 0.0.0.0") + kAddressRule},
      {"192.0.2.2", std::string("ip: 192.0.2.2") + kAddressRule},
      {"10.77.0.2", "ip: 10.77.0.2 is on netns-run's wire, served only inside its namespace"},
  };
  for (const auto& [ip, expected] : refused) {
    std::string error;
    // The address doubles as the camera's name, so no refusal can come from a name already taken.
    EXPECT_FALSE(emulator.AddCamera(Camera(ip, ip), &error)) << ip;
    EXPECT_EQ(error, expected);
    // A port of 0 shows that the refused camera was not kept under its name.
    EXPECT_EQ(emulator.ctrlport(ip), 0) << ip;
  }
  std::string error;
  // Refusals leave the emulator usable: a proper address is still accepted afterwards.
  EXPECT_TRUE(emulator.AddCamera(Camera("a", "127.0.0.2"), &error)) << error;
}

TEST_F(Gigesim, EveryCameraAnswersDiscoveryWithItsBlockFromItsOwnAddress) {
  Serve({Camera("a", "127.0.0.2"), Camera("b", "127.0.0.3")});
  Client client;
  std::vector<uint8_t> request = Message(kMsgDiscovery);
  request[3] = kMsgDiscovery;
  client.SendTo("127.0.0.1", emulator_->discovery_port(), request);
  // Keyed by sender because the two cameras may answer in either order. Two replies from one
  // camera would fill a single entry, and the lookup of the other address below would fail.
  std::map<std::string, std::vector<uint8_t>> replies;
  for (int i = 0; i < 2; ++i) {
    std::string from;
    auto reply = client.Receive(&from);
    ASSERT_TRUE(reply);
    replies[from] = *reply;
  }
  for (const auto& [ip, name] : {std::pair<std::string, std::string>{"127.0.0.2", "a"}, {"127.0.0.3", "b"}}) {
    ASSERT_TRUE(replies.count(ip)) << ip;
    const std::vector<uint8_t>& reply = replies[ip];
    ASSERT_GT(reply.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 4),
              (std::vector<uint8_t>{0x58, 0x57, 0, 0x42}));
    // The expected block is built from the same configuration but with the ports really bound,
    // since the configuration only says 0. This shows that the emulator sends what WriteBlock
    // makes; it does not check the block's layout by itself.
    const std::vector<uint8_t> block = WriteBlock(BlockOf(
        Camera(name, ip), emulator_->ctrlport(name), emulator_->dataport(name)));
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 4, reply.end()), block);
  }
}

TEST_F(Gigesim, OpenAndCommandsAreAnswered) {
  Serve({Camera("a", "127.0.0.2")});
  Client client;
  client.SendTo("127.0.0.2", emulator_->ctrlport("a"), Message(kMsgOpen));
  // The open reply is taken off the socket first, so that the next Receive yields the command's
  // reply.
  auto open = client.Receive();
  ASSERT_TRUE(open);
  EXPECT_EQ((*open)[3], kMsgOpen);

  std::vector<uint8_t> command = Message(kMsgCommand);
  // Sequence number 7, code 12, value 400; the reply must carry all three back at the same
  // offsets. 400 lies within the default range of code 12 (100 to 1600) and differs from its
  // default of 100, so the register check at the end proves that the value was stored.
  PutLe32(&command[4], 7);
  PutLe32(&command[8], 12);
  PutLe32(&command[12], 400);
  client.SendTo("127.0.0.2", emulator_->ctrlport("a"), command);
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  ASSERT_GE(reply->size(), 28u);
  EXPECT_EQ((*reply)[3], kMsgReply);
  EXPECT_EQ(GetLe32(&(*reply)[4]), 7u);
  EXPECT_EQ(GetLe32(&(*reply)[8]), 12u);
  EXPECT_EQ(GetLe32(&(*reply)[12]), 400u);
  EXPECT_EQ(emulator_->Register("a", 12), 400);
}

// `payload` is the most bytes a packet of this size class carries after its header. `bits` is set
// on the camera, while `wide` is what the start message asks for.
struct StreamCase {
  uint8_t size_class;
  uint8_t hdrkind;
  uint32_t bits;
  uint8_t wide;
  uint32_t payload;
};

TEST_F(Gigesim, FramesArePacketsOfTheSizeClassCarryingTheScene) {
  // A 320 x 240 frame is 76800 bytes plus 16 of trailer, 76816 in all: 55 packets of 1408, 20 of
  // 4000 or 10 of 8000. With 16-bit samples it is 153616 bytes, 110 packets of 1408.
  const StreamCase cases[] = {{1, 0, 8, 0, 1408}, {2, 0, 8, 0, 4000}, {0, 1, 8, 0, 8000},
                              {1, 1, 12, 1, 1408}};
  for (const StreamCase& sc : cases) {
    SCOPED_TRACE(::testing::Message() << "class " << int(sc.size_class) << " hdrkind "
                                      << int(sc.hdrkind) << " bits " << sc.bits);
    CameraConfig c = Camera("a", "127.0.0.2");
    c.resolutions = {{320, 240}};
    c.hdrkind = sc.hdrkind;
    c.bits = sc.bits;
    Serve({c});
    Client client;
    const size_t hsize = sc.hdrkind == 1 ? 18 : 16;
    client.SendTo("127.0.0.2", emulator_->dataport("a"), StartMessage(0, sc.wide, sc.size_class));
    // The first frame after a start message is number 1, and the scene depends on the frame
    // number, so the pixel checks below use 1 as well.
    Frame frame = ReadFrame(client, 1, hsize);
    const size_t bps = sc.wide ? 2 : 1;
    const size_t expected = 320 * 240 * bps + 16;
    ASSERT_EQ(frame.payload.size(), expected);
    // The division rounds up because the last packet may be only partly filled.
    EXPECT_EQ(frame.tot, (expected + sc.payload - 1) / sc.payload);
    for (const auto& [pno, p] : frame.packets) EXPECT_LE(p.size() - hsize, sc.payload);
    // Pixels: the scene of frame 1; the trailer: the frame number.
    for (uint32_t y = 0; y < 240; y += 37)
      for (uint32_t x = 0; x < 320; x += 13) {
        // The strides of 37 rows and 13 columns are odd, so the samples fall on even and odd rows
        // and columns and meet every position of the 2 x 2 colour pattern, with 175 samples
        // instead of 76800.
        const size_t at = (size_t{y} * 320 + x) * bps;
        const uint16_t sample = bps == 2 ? GetLe16(&frame.payload[at]) : frame.payload[at];
        ASSERT_EQ(sample, scene::SceneSample(scene::SensorLayout::kRGGB, sc.wide ? sc.bits : 8, 1,
                                             x, y, 320, 240))
            << x << "," << y;
      }
    EXPECT_EQ(GetLe32(&frame.payload[expected - 16]), 1u);
    // After the frame: an 8-byte "A" naming it.
    std::optional<std::vector<uint8_t>> sent;
    // The camera keeps streaming, so packets of later frames are skipped here. The first "A" found
    // must name frame 1; if that one were missing, a later frame's number would show up in the
    // check below.
    while ((sent = client.Receive()) && !(sent->size() == 8 && (*sent)[3] == kMsgAck)) {
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(GetLe32(&(*sent)[4]), 1u);
    client.SendTo("127.0.0.2", emulator_->dataport("a"), Message(kMsgStop));
    // Closes this case's emulator before the next round. Serve builds the new one before its
    // assignment lets go of the old, so both would otherwise exist for a moment.
    emulator_.reset();
  }
}

TEST_F(Gigesim, ARegionIsCutFromTheScene) {
  Serve({Camera("a", "127.0.0.2")});
  Client client;
  // Left 8, top 4, 16 wide, 10 high: 160 pixels and the trailer, 176 bytes.
  client.SendTo("127.0.0.2", emulator_->dataport("a"), StartMessage(0, 0, 1, 8, 4, 16, 10));
  Frame frame = ReadFrame(client, 1, 16);
  ASSERT_EQ(frame.payload.size(), 16u * 10 + 16);
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      ASSERT_EQ(frame.payload[y * 16 + x],
                scene::SceneSample(scene::SensorLayout::kRGGB, 8, 1, x + 8, y + 4, 64, 48));
}

TEST_F(Gigesim, ResendsAreByteIdenticalAndOlderFramesAreReportedDropped) {
  CameraConfig c = Camera("a", "127.0.0.2");
  c.resolutions = {{320, 240}};
  c.fps = 1;  // one frame now, the next a second later
  Serve({c});
  Client client;
  client.SendTo("127.0.0.2", emulator_->dataport("a"), StartMessage(0, 0, 1));
  Frame frame = ReadFrame(client, 1, 16);
  // Makes sure that packet 5, asked for below, exists; the frame has 55 packets.
  ASSERT_GT(frame.tot, 6u);
  std::vector<uint8_t> resend = Message(kMsgResend, 16);
  PutLe32(&resend[4], 1);
  PutLe32(&resend[8], 5);
  PutLe32(&resend[12], 5);
  client.SendTo("127.0.0.2", emulator_->dataport("a"), resend);
  std::optional<std::vector<uint8_t>> again;
  // Anything up to 16 bytes is a short message, such as the "A" that follows frame 1. The first
  // longer datagram is the resent packet, as frame 2 is not due until a second after frame 1.
  while ((again = client.Receive()) && again->size() <= 16) {
  }
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, frame.packets[5]);

  // Frame 1 acknowledged: it is gone, a resend of it answers "D".
  std::vector<uint8_t> ack = Message(kMsgAck);
  PutLe32(&ack[4], 1);
  // The acknowledgement has to go out before the resend request: both travel from one socket to
  // the same port over loopback and arrive in that order. The other way round, the camera would
  // still hold frame 1 and send the packet again.
  client.SendTo("127.0.0.2", emulator_->dataport("a"), ack);
  client.SendTo("127.0.0.2", emulator_->dataport("a"), resend);
  std::optional<std::vector<uint8_t>> dropped;
  while ((dropped = client.Receive()) && !(dropped->size() == 8 && (*dropped)[3] == kMsgDropped)) {
  }
  ASSERT_TRUE(dropped);
  EXPECT_EQ(GetLe32(&(*dropped)[4]), 1u);
}

TEST_F(Gigesim, SeededFaultsShapeTheFirstSends) {
  CameraConfig c = Camera("a", "127.0.0.2");
  c.resolutions = {{320, 240}};
  c.fps = 1;
  c.faults = {};
  // A fixed seed repeats the same draws on every run. At a fraction of 0.2 about 11 of the 55
  // packets are due for each fault, enough for the checks that every counter is above zero.
  c.faults.seed = 7;
  c.faults.loss = 0.2;
  c.faults.duplicate = 0.2;
  c.faults.reorder = 0.2;
  c.faults.oversize = 0.2;
  Serve({c});
  Client client;
  client.SendTo("127.0.0.2", emulator_->dataport("a"), StartMessage(0, 0, 1));
  size_t received = 0, oversized = 0, out_of_order = 0;
  uint32_t last_pno = 0;
  std::optional<std::vector<uint8_t>> d;
  // Reads raw datagrams instead of calling ReadFrame, which would merge duplicates, hide the order
  // and wait in vain for lost packets. The "A" marks the end of the frame's first sends.
  while ((d = client.Receive()) && !(d->size() == 8 && (*d)[3] == kMsgAck)) {
    if (d->size() <= 16) continue;
    ++received;
    oversized += d->size() > 16 + kPayloadSmall;
    const uint32_t pno = GetLe32(&(*d)[8]);
    // Counts an arrival whose number is lower than the one just before it; a duplicate that
    // directly follows its original is equal and does not count.
    out_of_order += pno < last_pno;
    last_pno = pno;
  }
  ASSERT_TRUE(d);
  const Counters counters = emulator_->CountersOf("a");
  const size_t tot = (320 * 240 + 16 + kPayloadSmall - 1) / kPayloadSmall;
  // `packets` counts lost packets too: it equals the full 55 although some of them did not arrive.
  EXPECT_EQ(counters.packets, tot);
  EXPECT_GT(counters.lost, 0u);
  EXPECT_GT(counters.duplicated, 0u);
  EXPECT_GT(counters.reordered, 0u);
  EXPECT_GT(counters.oversized, 0u);
  // A lost packet takes one arrival away and a duplicated one adds one. With 10 lost and 12
  // duplicated, for example, 55 - 10 + 12 = 57 would arrive.
  EXPECT_EQ(received, tot - counters.lost + counters.duplicated);
  // Only a lower bound, since the copy of a duplicated oversized packet can be counted here as
  // well.
  EXPECT_GE(oversized, counters.oversized);
  EXPECT_GT(out_of_order, 0u);
}

TEST_F(Gigesim, DroppedAndWrongSequenceCommandsAreCounted) {
  CameraConfig c = Camera("a", "127.0.0.2");
  c.faults.drop_commands = {11};
  c.faults.wrong_seq = {12};
  Serve({c});
  Client client;
  std::vector<uint8_t> command = Message(kMsgCommand);
  PutLe32(&command[4], 3);
  PutLe32(&command[8], 11);
  client.SendTo("127.0.0.2", emulator_->ctrlport("a"), command);
  // The buffer is reused with only the code changed, so both commands carry sequence number 3. As
  // they arrive in order, a first reply that names code 12 shows that code 11 went unanswered.
  PutLe32(&command[8], 12);
  client.SendTo("127.0.0.2", emulator_->ctrlport("a"), command);
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(GetLe32(&(*reply)[8]), 12u) << "the dropped command got no reply";
  // The wrong sequence number is the command's plus one: 3 is answered with 4.
  EXPECT_EQ(GetLe32(&(*reply)[4]), 4u);
  const Counters counters = emulator_->CountersOf("a");
  EXPECT_EQ(counters.dropped_commands, 1u);
  EXPECT_EQ(counters.wrong_seq, 1u);
}

// Emulator time that only the test moves.
class GigesimClock : public Gigesim {
 protected:
  void ServeAt(CameraConfig camera, const std::string& journal = "") {
    EmulatorOptions options;
    options.discovery_port = 0;
    options.notify_period_ms = 1000;
    options.journal_path = journal;
    // The emulator's thread calls this while the test moves the time, hence the atomic. Time
    // stands still between assignments, so a timer comes due only when the test says so.
    options.now_ms = [this] { return now_.load(); };
    emulator_ = std::make_unique<Emulator>(options);
    std::string error;
    ASSERT_TRUE(emulator_->AddCamera(camera, &error)) << error;
    emulator_->Start();
  }
  std::vector<uint8_t> Command(uint32_t seq, uint32_t code) {
    std::vector<uint8_t> m = Message(kMsgCommand);
    PutLe32(&m[4], seq);
    PutLe32(&m[8], code);
    return m;
  }
  std::atomic<int64_t> now_{0};
};

TEST_F(GigesimClock, RepliesWaitTheirDelayAndTheTemperatureComesEverySecond) {
  CameraConfig c = Camera("a", "127.0.0.2");
  c.faults.reply_delay_ms = 20;
  ServeAt(c);
  Client client;
  client.SendTo("127.0.0.2", emulator_->ctrlport("a"), Command(1, 12));
  // The reply is counted when it is queued, while the clock still shows 0, and that makes it due
  // at 20. Were the clock moved before the command was taken in, the delay would run from 20 and
  // the reply would wait for 40, which this step does not reach.
  ASSERT_TRUE(test::Eventually([&] { return emulator_->CountersOf("a").replies == 1; }));
  now_ = 20;
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[3], kMsgReply);
  const auto journal = emulator_->Journal("a");
  EXPECT_EQ(journal.back().t_ms, 20);
  now_ = 1000;
  auto notification = client.Receive();
  ASSERT_TRUE(notification);
  EXPECT_EQ((*notification)[3], kMsgNotification);
  EXPECT_EQ(GetLe32(&(*notification)[8]), kNotifyTemperature);
}

TEST_F(GigesimClock, SilenceAndVanishingCountFromTheFirstStart) {
  CameraConfig c = Camera("a", "127.0.0.2");
  c.faults.silent_after_ms = 100;
  c.faults.vanish_after_ms = 200;
  c.fps = 0;
  ServeAt(c);
  Client client;
  // 5000 is far past both limits (100 and 200), so a camera that counted from its own creation
  // would be silent or gone by now.
  now_ = 5000;  // long before the first start: still answering
  client.SendTo("127.0.0.2", emulator_->ctrlport("a"), Command(1, 12));
  ASSERT_TRUE(client.Receive());
  client.SendTo("127.0.0.2", emulator_->dataport("a"), StartMessage(0, 0, 1));
  // Waits until the start message has been taken in at 5000, which puts silence at 5100 and
  // vanishing at 5200. Moving the clock earlier could shift both by the same amount.
  ASSERT_TRUE(test::Eventually([&] { return emulator_->CountersOf("a").frames > 0; }));
  now_ = 5100;
  ASSERT_TRUE(test::Eventually([&] { return emulator_->Silent("a"); }));
  const uint64_t replies = emulator_->CountersOf("a").replies;
  const uint64_t frames = emulator_->CountersOf("a").frames;
  client.SendTo("127.0.0.2", emulator_->ctrlport("a"), Command(2, 12));
  // A silent camera still journals what it receives. Waiting for command 2 to appear there gives
  // the unchanged reply count its meaning; otherwise the command might simply not have arrived
  // yet.
  ASSERT_TRUE(test::Eventually([&] {
    for (const auto& e : emulator_->Journal("a"))
      if (e.kind == 'P' && e.seq == 2) return true;
    return false;
  }));
  EXPECT_EQ(emulator_->CountersOf("a").replies, replies) << "silent: nothing answered";
  EXPECT_EQ(emulator_->CountersOf("a").frames, frames) << "silent: no frames";
  now_ = 5200;
  ASSERT_TRUE(test::Eventually([&] { return emulator_->Vanished("a"); }));
}

TEST_F(GigesimClock, TheJournalFileHasALinePerDatagram) {
  test::TempDir dir;
  const std::string path = (dir / "journal.jsonl").string();
  ServeAt(Camera("a", "127.0.0.2"), path);
  Client client;
  client.SendTo("127.0.0.2", emulator_->ctrlport("a"), Command(7, 12));
  ASSERT_TRUE(client.Receive());
  // The file is read only after the emulator has stopped, when no further datagram can add a line.
  emulator_->Stop();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One command in and one reply out. The clock stays at 0, so no temperature notification adds a
  // third line.
  ASSERT_EQ(lines.size(), 2u);
  // The expected text stops before the client's port, which the kernel chose.
  EXPECT_EQ(lines[0].rfind("{\"t_ms\": 0, \"camera\": \"a\", \"socket\": \"ctrl\", \"dir\": \"in\", \"from\": \"127.0.0.1:", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("\"to\": \"127.0.0.2:" + std::to_string(emulator_->ctrlport("a")) + "\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"kind\": \"P\", \"len\": 30, \"seq\": 7, \"code\": 12"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"dir\": \"out\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"kind\": \"R\""), std::string::npos) << lines[1];
}

TEST(GigesimCamerasFile, ReadsEveryKey) {
  std::vector<CameraConfig> cameras;
  std::string error;
  // Parsing binds nothing, so the fixed port 5000 cannot collide with a test running beside this
  // one. Register codes are JSON object keys and therefore strings, "4124" becoming the number
  // 4124.
  ASSERT_TRUE(ParseCamerasJson(R"([{"name": "a", "ip": "127.0.0.2", "ctrlport": 5000,
      "dataport": 0, "resolutions": [[1920, 1080], [960, 540]], "mono": true, "bits": 12,
      "hdrkind": 1, "fps": 10, "rate": 0, "trailer": 16, "model": "GM02", "product": "P",
      "dispname": "D", "sn": "S", "mac": "00:11:22:aa:bb:cc", "flag": 17, "optflag": 1,
      "ioctrol": 0, "paras": {"15": [0, 3, 1], "4124": [0, 10, 5]}, "flash": [4096, 4096, 4096],
      "flashblock": 4096, "eeprom": 1024,
      "faults": {"seed": 3, "loss": 0.1, "reorder": 0.05, "duplicate": 0, "oversize": 0,
                 "ignore_resend": true, "drop_commands": [11], "wrong_seq": [12],
                 "reply_delay_ms": 5, "silent_after_ms": 100, "vanish_after_ms": 200}}])",
                               &cameras, &error))
      << error;
  ASSERT_EQ(cameras.size(), 1u);
  const CameraConfig& c = cameras[0];
  EXPECT_EQ(c.ctrlport, 5000);
  EXPECT_EQ(c.resolutions.size(), 2u);
  EXPECT_EQ(c.layout, scene::SensorLayout::kMono);
  EXPECT_EQ(c.bits, 12u);
  EXPECT_EQ(c.mac[3], 0xAA);
  EXPECT_EQ(c.paras.at(4124).max, 10);
  EXPECT_EQ(c.faults.loss, 0.1);
  EXPECT_TRUE(c.faults.ignore_resend);
  EXPECT_EQ(c.faults.drop_commands.count(11), 1u);
  EXPECT_EQ(*c.faults.vanish_after_ms, 200u);
}

TEST(GigesimCamerasFile, ErrorsNameTheCameraAndTheKey) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"ip": "127.0.0.2"}])", "#0: name: missing"},
      {R"([{"name": "a"}])", "a: ip: missing"},
      {R"([{"name": "a", "ip": "localhost"}])", "a: ip: not an IPv4 address"},
      {R"([{"name": "a", "ip": "127.0.0.2", "colour": true}])", "a: colour: unknown key"},
      {R"([{"name": "a", "ip": "127.0.0.2", "bits": 10}])", "a: bits: not 8 or 12"},
      {R"([{"name": "a", "ip": "127.0.0.2", "ctrlport": 70000}])",
       "a: ctrlport: out of range 0 to 65535"},
      {R"([{"name": "a", "ip": "127.0.0.2", "faults": {"loss": 2}}])",
       "a: faults.loss: not a fraction from 0 to 1"},
      {R"([{"name": "a", "ip": "127.0.0.2", "paras": {"12": [1, 2]}}])",
       "a: paras.12: not [min, max, def]"},
      {R"([{"name": "a", "ip": "127.0.0.2"}, {"name": "a", "ip": "127.0.0.3"}])",
       "a: name: used twice"},
  };
  // A camera without a name is called by its index, "#0", and a key inside an object is written
  // with its parent, as in "faults.loss".
  for (const auto& [text, expected] : cases) {
    std::vector<CameraConfig> cameras;
    std::string error;
    EXPECT_FALSE(ParseCamerasJson(text, &cameras, &error)) << text;
    EXPECT_EQ(error, expected) << text;
  }
  // Every address but this machine's loopback ones and netns-run's wire:
  // any address, a real network's, the host's end of the wire, the
  // loopback network's own number and broadcast address.
  for (const char* ip : {"0.0.0.0", "192.0.2.2", "10.0.0.5", "10.77.0.1", "10.77.0.255",
                         "10.77.1.2", "127.0.0.0", "127.255.255.255", "255.255.255.255"}) {
    std::vector<CameraConfig> cameras;
    std::string error;
    const std::string text = std::string(R"([{"name": "a", "ip": ")") + ip + "\"}]";
    EXPECT_FALSE(ParseCamerasJson(text, &cameras, &error)) << ip;
    EXPECT_EQ(error, std::string("a: ip: ") + ip + kAddressRule);
  }
  std::vector<CameraConfig> cameras;
  std::string error;
  EXPECT_FALSE(ParseCamerasJson("{", &cameras, &error));
  // Text that is not JSON has no camera to name, so the error starts with "file". Only the
  // beginning is compared, as more detail may follow it.
  EXPECT_EQ(error.rfind("file: not JSON", 0), 0u) << error;
}

TEST(GigesimProgram, PrintsItsReadyLinesAndEndsOnSigterm) {
  test::TempDir dir;
  const std::string file = (dir / "cameras.json").string();
  std::ofstream(file) << R"([{"name": "a", "ip": "127.0.0.2"}, {"name": "b", "ip": "127.0.0.3"}])";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    // execl returns only on failure. _exit then ends the child at once, without running the test
    // program's exit handlers or flushing the output buffers it inherited.
    execl(GIGESIM_PATH, GIGESIM_PATH, "--discovery-port", "0", file.c_str(), nullptr);
    _exit(127);
  }
  // As long as the parent kept its own write end open, reading would not reach the end of the file
  // if the program died early, and fgets would block.
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[256];
  std::vector<std::string> ready;
  while (ready.size() < 3 && std::fgets(line, sizeof line, lines)) ready.push_back(line);
  // The program blocks SIGTERM before it prints its lines, so a signal sent right after the last
  // one stays pending until sigwait takes it. That gives a normal exit with code 0 instead of
  // death by signal.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  fclose(lines);
  ASSERT_EQ(ready.size(), 3u);
  EXPECT_EQ(ready[0].rfind("gigesim: discovery ", 0), 0u) << ready[0];
  EXPECT_EQ(ready[1].rfind("gigesim: a 127.0.0.2 ctrl=", 0), 0u) << ready[1];
  EXPECT_NE(ready[1].find(" data="), std::string::npos);
  EXPECT_EQ(ready[2].rfind("gigesim: b 127.0.0.3 ctrl=", 0), 0u) << ready[2];
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The program's stderr and exit code for a cameras file.
std::pair<std::string, int> RunGigesim(const std::string& options, const std::string& cameras) {
  test::TempDir dir;
  const std::string file = (dir / "cameras.json").string();
  std::ofstream(file) << cameras;
  // The order of the redirections matters: stderr is first pointed at the pipe and only then is
  // stdout thrown away. Reversed, both would go to /dev/null.
  const std::string command =
      std::string(GIGESIM_PATH) + " " + options + " " + file + " 2>&1 >/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {"popen failed", -1};
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
  // Waits for the program to end, so this helper suits only runs that fail at start-up; a good
  // cameras file would be served until a signal came.
  const int status = pclose(p);
  // The temporary path differs from run to run and is replaced by a fixed word. Errors found after
  // the file was read name the camera or discovery instead and pass through unchanged.
  const std::string prefix = "gigesim: " + file;
  if (output.compare(0, prefix.size(), prefix) == 0)
    output.replace(0, prefix.size(), "gigesim: <file>");
  return {output, WEXITSTATUS(status)};
}

TEST(GigesimProgram, ABadFileIsOneLineAndExitCode2) {
  // No discovery port is needed here: the file is read before the emulator is created, so a bad
  // one ends the program before it binds anything.
  EXPECT_EQ(RunGigesim("", R"([{"name": "a", "ip": "127.0.0.2", "fps": -1}])"),
            std::make_pair(std::string("gigesim: <file>: a: fps: out of range 0 to 1000\n"), 2));
  EXPECT_EQ(
      RunGigesim("", R"([{"name": "a", "ip": "0.0.0.0"}])"),
      std::make_pair("gigesim: <file>: a: ip: 0.0.0.0" + std::string(kAddressRule) + "\n", 2));
}

// netns-run's wire is served only from inside its namespace: outside it a
// camera there is refused, and so is --netns itself.
TEST(GigesimProgram, TheNamespacesWireOnlyInsideTheNamespace) {
  // Outside the namespace this also yields the name of the first foreign interface, which the last
  // message below has to contain.
  std::string stranger;
  if (InNetnsRunNamespace(&stranger)) GTEST_SKIP() << "this is netns-run's namespace";
  const auto [wire, wire_code] =
      RunGigesim("--discovery-port 0", R"([{"name": "a", "ip": "10.77.0.2"}])");
  // The message lacks the file's name because the address passes the parser, which accepts the
  // wire, and is refused only when the camera is added.
  EXPECT_EQ(wire,
            "gigesim: a: ip: 10.77.0.2 is on netns-run's wire, served only inside its "
            "namespace\n");
  EXPECT_EQ(wire_code, 2);
  const auto [netns, netns_code] =
      RunGigesim("--discovery-port 0 --netns", R"([{"name": "a", "ip": "127.0.0.2"}])");
  // The camera's loopback address would be fine; the refusal comes from discovery, which gets no
  // port, and the program ends with code 2 before adding any camera.
  EXPECT_EQ(netns, "gigesim: discovery: interface " + stranger + ": not netns-run's namespace\n");
  EXPECT_EQ(netns_code, 2);
}

}  // namespace
}  // namespace zecam::gigesim
