// The command channel against an emulated network camera on a loopback
// address: one command at a time with consecutive sequence numbers,
// retransmission and time-out on the library's clock, completion only by
// the matching reply, the cache of pushed values, acknowledgements, and the
// request forms as the camera receives them.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "api/clock.h"
#include "device/gige_command.h"
#include "device/gige_manager.h"
#include "device/gige_protocol.h"
#include "eventually.h"
#include "gigesim.h"

namespace zecam::gige {
namespace {

using test::Eventually;

constexpr char kCamera[] = "gm1";

// An emulated camera at 127.0.0.5, its record made from its own block, and
// a running manager.
class GigeCommand : public ::testing::Test {
 protected:
  // The clock is frozen before the emulator and the manager exist, so neither sees it running. The
  // camera is added before InfoOf asks the emulator for its ports, and the record is handed to the
  // manager before the manager starts.
  void SetUp() override {
    // Library time moves only when a test moves it: a wait ends by its
    // reply, never by a loaded machine's slowness.
    clk::FreezeForTesting();
    gigesim::EmulatorOptions options;
    options.discovery_port = 0;
    options.notify_period_ms = 0;
    // The journal is stamped with the library's frozen clock, which lets a test demand a gap of
    // exactly 50 ms between two sends.
    options.now_ms = [] { return clk::NowMs(); };
    emulator_ = std::make_unique<gigesim::Emulator>(options);
    config_.name = kCamera;
    config_.ip = "127.0.0.5";
    // Code 11 gets no reply and code 18 gets one with a wrong sequence number. Tests that need an
    // answered command must use other codes.
    config_.faults.drop_commands = {11};
    config_.faults.wrong_seq = {18};
    std::string error;
    ASSERT_TRUE(emulator_->AddCamera(config_, &error)) << error;
    emulator_->Start();
    info_ = InfoOf(config_);
    manager_ = std::make_unique<GMngr>(nullptr);
    camera_ = GCam::Connect(info_, "127.0.0.1", manager_->wakeSock());
    ASSERT_GE(camera_->cmdSock(), 0);
    manager_->AddCamera(camera_);
    manager_->Start();
  }

  void TearDown() override {
    // The manager goes first, while its peer is still there, and the clock is changed after both
    // have stopped using it.
    manager_->Stop();
    emulator_->Stop();
    clk::SetSpeedupForTesting(1);
  }

  GCamInfo InfoOf(const gigesim::CameraConfig& config) {
    // The block is written the way the emulator describes the camera and read back by
    // AcceptCamInfo, so the tests work on a parsed record and not on one filled in by hand.
    const std::vector<uint8_t> block = gigesim::WriteBlock(gigesim::BlockOf(
        config, emulator_->ctrlport(config.name), emulator_->dataport(config.name)));
    GCamInfo info;
    std::string refusal;
    EXPECT_TRUE(AcceptCamInfo(block.data(), block.size(), AF_INET, config.ip, &info, &refusal))
        << refusal;
    return info;
  }

  // Requests the camera received, in order.
  std::vector<gigesim::JournalEntry> Requests() {
    std::vector<gigesim::JournalEntry> out;
    // Kind 'O' is the form kCodeOpen arrives in. Acknowledgements come in on the same socket with
    // kind 'A' and are left out, so a pushed value does not change these counts.
    for (auto& e : emulator_->Journal(kCamera))
      if (e.socket == "ctrl" && !e.out && (e.kind == 'P' || e.kind == 'O')) out.push_back(e);
    return out;
  }
  // Counts transmissions, not commands: one command sent three times counts as 3.
  size_t RequestsWithCode(uint32_t code) {
    size_t n = 0;
    for (auto& e : Requests()) n += e.kind == 'P' && e.code == code;
    return n;
  }

  gigesim::CameraConfig config_;
  std::unique_ptr<gigesim::Emulator> emulator_;
  GCamInfo info_;
  std::unique_ptr<GMngr> manager_;
  std::shared_ptr<GCam> camera_;
};

TEST_F(GigeCommand, CommandsGoOneAtATimeWithConsecutiveSequenceNumbers) {
  ASSERT_EQ(camera_->put(12, 300), S_OK);
  ASSERT_EQ(camera_->put(15, 2), S_OK);
  // The last call waits for its reply. As commands go out in order, the two queued before it are
  // finished when it returns, and the journal can be read without polling.
  ASSERT_EQ(camera_->PutParams(47, {20000, 400, 0, 0}, true), S_OK);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(requests[i].seq, i);
  EXPECT_EQ(requests[0].code, 12u);
  EXPECT_EQ(requests[0].p[0], 300u);
  EXPECT_EQ(requests[2].p[1], 400u);
  EXPECT_EQ(emulator_->Register(kCamera, 12), 300);
  EXPECT_EQ(emulator_->Register(kCamera, 15), 2);
}

TEST_F(GigeCommand, AnUnansweredCommandIsSentThreeTimesThenDroppedAndTheNextFollows) {
  // PutParams with true blocks until the reply or the time-out, so it runs on a second thread
  // while this one moves the clock.
  auto waiting = std::async(std::launch::async,
                            [&] { return camera_->PutParams(11, {5, 0, 0, 0}, true); });
  // The first send must be seen before the clock moves; otherwise its send time, from which the 50
  // ms periods count, would already be later.
  ASSERT_TRUE(Eventually([&] { return RequestsWithCode(11) == 1; }));
  ASSERT_EQ(camera_->put(12, 150), S_OK);
  for (size_t sends = 2; sends <= 3; ++sends) {
    clk::AdvanceForTesting(50);
    ASSERT_TRUE(Eventually([&] { return RequestsWithCode(11) == sends; })) << sends;
  }
  // Nothing else went out meanwhile: the next command waits its turn.
  EXPECT_EQ(RequestsWithCode(12), 0u);
  // With the first send at 0 ms the repeats go out at 50 and 100 ms; this step reaches 150 ms,
  // where the command is given up and its caller released.
  clk::AdvanceForTesting(50);
  EXPECT_EQ(waiting.get(), E_TIMEOUT);
  ASSERT_TRUE(Eventually([&] { return RequestsWithCode(12) == 1; }));
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(requests[i].seq, 0u) << "same sequence number";
  // The dropped command has used up number 0, and a late reply to it cannot match the next
  // command.
  EXPECT_EQ(requests[3].seq, 1u);
  EXPECT_EQ(requests[1].t_ms - requests[0].t_ms, 50);
  EXPECT_EQ(requests[2].t_ms - requests[1].t_ms, 50);
}

TEST_F(GigeCommand, AReplyWithAnotherSequenceNumberCompletesNothing) {
  auto waiting = std::async(std::launch::async,
                            [&] { return camera_->PutParams(18, {64, 0, 0, 0}, true); });
  ASSERT_TRUE(Eventually([&] { return emulator_->CountersOf(kCamera).wrong_seq == 1; }));
  // A second send at 50 ms is the proof that the wrong reply was ignored, since a completed
  // command is not repeated. The jump to 150 ms then exhausts the three periods.
  clk::AdvanceForTesting(50);
  ASSERT_TRUE(Eventually([&] { return RequestsWithCode(18) == 2; }));
  clk::AdvanceForTesting(100);
  EXPECT_EQ(waiting.get(), E_TIMEOUT);
}

TEST_F(GigeCommand, ACameraSilentForLongStillGetsItsCommandsRetriedAndDropped) {
  clk::AdvanceForTesting(5000);  // nothing heard for 5 s
  auto waiting = std::async(std::launch::async,
                            [&] { return camera_->PutParams(11, {1, 0, 0, 0}, true); });
  ASSERT_TRUE(Eventually([&] { return RequestsWithCode(11) == 1; }));
  ASSERT_EQ(camera_->put(12, 120), S_OK);
  for (size_t sends = 2; sends <= 3; ++sends) {
    clk::AdvanceForTesting(50);
    ASSERT_TRUE(Eventually([&] { return RequestsWithCode(11) == sends; })) << sends;
  }
  clk::AdvanceForTesting(50);
  EXPECT_EQ(waiting.get(), E_TIMEOUT);
  ASSERT_TRUE(Eventually([&] { return RequestsWithCode(12) == 1; }));
  // Still three after the next command went out: the drop ended the repeats.
  EXPECT_EQ(RequestsWithCode(11), 3u);
}

TEST_F(GigeCommand, QueriesReadTheFirstPayloadWord) {
  emulator_->SetRegister(kCamera, 4132, 77);
  int32_t value = 0;
  ASSERT_EQ(camera_->GetU32(4132, 0, &value), S_OK);
  EXPECT_EQ(value, 77);
  std::vector<uint8_t> reply;
  ASSERT_EQ(camera_->QueryParams(4132, {}, &reply), S_OK);
  EXPECT_GE(reply.size(), 16u);
}

TEST_F(GigeCommand, ANotificationIsCachedAcknowledgedAndAnsweredWithoutTraffic) {
  // The camera learns where to push from the first request.
  ASSERT_EQ(camera_->PutParams(12, {100, 0, 0, 0}, true), S_OK);
  emulator_->SendNotification(kCamera, kCodeTemperature, 321);
  ASSERT_TRUE(Eventually([&] { return emulator_->CountersOf(kCamera).acks_good == 1; }));
  const size_t before = Requests().size();
  int32_t value = 0;
  ASSERT_EQ(camera_->GetCached(kCodeTemperature, &value), S_OK);
  EXPECT_EQ(value, 321);
  EXPECT_EQ(Requests().size(), before);
  EXPECT_EQ(emulator_->CountersOf(kCamera).acks_bad, 0u);
  // The acknowledgement: 30 bytes, bytes 0 to 2 of the notification, 'A'.
  const auto journal = emulator_->Journal(kCamera);
  const gigesim::JournalEntry* notification = nullptr;
  const gigesim::JournalEntry* ack = nullptr;
  for (const auto& e : journal) {
    if (e.kind == 'N' && e.out) notification = &e;
    if (e.kind == 'A' && !e.out && e.socket == "ctrl") ack = &e;
  }
  ASSERT_TRUE(notification && ack);
  ASSERT_EQ(ack->bytes.size(), 30u);
  EXPECT_EQ(std::vector<uint8_t>(ack->bytes.begin(), ack->bytes.begin() + 3),
            std::vector<uint8_t>(notification->bytes.begin(), notification->bytes.begin() + 3));
}

TEST_F(GigeCommand, EventsReachTheHookAndAreAcknowledged) {
  std::promise<std::pair<int32_t, int32_t>> got;
  // The hook refers to a local promise, which accepts one value, and is called while the manager
  // still runs. It is therefore taken off again before the test returns.
  camera_->SetEventHook([&](int32_t event, int32_t value) { got.set_value({event, value}); });
  ASSERT_EQ(camera_->PutParams(12, {100, 0, 0, 0}, true), S_OK);
  emulator_->SendEvent(kCamera, 5, 9);
  EXPECT_EQ(got.get_future().get(), (std::pair<int32_t, int32_t>{5, 9}));
  ASSERT_TRUE(Eventually([&] { return emulator_->CountersOf(kCamera).acks_good == 1; }));
  camera_->SetEventHook(nullptr);
}

TEST_F(GigeCommand, RequestFormsAsTheCameraReceivesThem) {
  ASSERT_EQ(camera_->PutParams(kCodeOpen, {}, true), S_OK);
  ASSERT_EQ(camera_->PutParams(12, {100, 0, 0, 0}, true), S_OK);
  ASSERT_EQ(camera_->PutParams(kCodeLongForm, {1, 2, 0, 0}, true), S_OK);
  ASSERT_EQ(camera_->PutParams(kCodeFlashForm, {3, 0, 0, 0}, true), S_OK);
  const std::vector<uint8_t> matrix(72, 0x21);
  ASSERT_EQ(camera_->PutBytes(50, matrix.data(), matrix.size()), S_OK);
  std::vector<uint8_t> data(300);
  // Multiplying by an odd number makes the pattern repeat after 256 bytes at the earliest, so a
  // shifted copy would not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(camera_->PutData(kCodeEepromWrite, 100, data.data(), data.size(), true), S_OK);
  // The flash area is part of the command code: one step above kCodeFlashWrite selects area 1,
  // which is the area read back below.
  ASSERT_EQ(camera_->PutData(kCodeFlashWrite + 1 * kFlashAreaStep, 2048, data.data(), data.size(),
                             true),
            S_OK);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[0].kind, 'O');
  // Length follows from the code, not from the data: 300 bytes travel in 1300 bytes for the EEPROM
  // and in 1044 for the flash. PutBytes is the exception, with 12 header bytes plus its 72.
  const uint32_t lengths[] = {30, 30, 1300, 1044, 12 + 72, 1300, 1044};
  for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].len, lengths[i]) << i;
  // Addressed writes carry address and length before their data.
  EXPECT_EQ(requests[5].p[0], 100u);
  EXPECT_EQ(requests[5].p[1], 300u);
  const std::vector<uint8_t> eeprom = emulator_->Eeprom(kCamera);
  EXPECT_EQ(std::vector<uint8_t>(eeprom.begin() + 100, eeprom.begin() + 400), data);
  // The bytes on both sides of 100 to 399 stay 0xFF, so the padding of the long datagram was not
  // written.
  EXPECT_EQ(eeprom[99], 0xFF);
  EXPECT_EQ(eeprom[400], 0xFF);
  const std::vector<uint8_t> flash = emulator_->Flash(kCamera, 1);
  EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 2048, flash.begin() + 2348), data);
  // An EEPROM read brings the written bytes back.
  std::vector<uint8_t> read;
  // The read takes the length first and the address second, the reverse of the write.
  ASSERT_EQ(camera_->QueryParams(kCodeEepromRead, {300, 100, 0, 0}, &read), S_OK);
  EXPECT_EQ(read, data);
}

TEST_F(GigeCommand, RefusedRequestsSendNothing) {
  const std::vector<uint8_t> big(kMaxPayload + 1, 1);
  EXPECT_EQ(camera_->PutBytes(50, big.data(), big.size()), E_INVALIDARG);
  EXPECT_EQ(camera_->PutBytes(50, big.data(), 0), E_INVALIDARG);
  EXPECT_EQ(camera_->PutBytes(50, nullptr, 4), E_INVALIDARG);
  EXPECT_EQ(camera_->PutData(kCodeEepromWrite, 0, big.data(), kMaxWriteData + 1, true),
            E_INVALIDARG);
  EXPECT_EQ(camera_->put(0x20000000, 1), E_INVALIDARG);
  EXPECT_EQ(camera_->put(0x3FFFFFFF, 1), E_INVALIDARG);
  EXPECT_EQ(camera_->put(0x40000004, 1), E_INVALIDARG);
  EXPECT_EQ(camera_->put(kLocalFlush, 0), S_OK);
  int32_t value;
  EXPECT_EQ(camera_->GetU32(0x20000001, 0, &value), E_INVALIDARG);
  // A round trip after them shows that none of them went out.
  ASSERT_EQ(camera_->PutParams(12, {100, 0, 0, 0}, true), S_OK);
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(GigeCommand, ACameraWithoutControlSocketRefusesCommands) {
  GCam lonely(info_, -1, -1);
  // Both calls must return at once. With the clock frozen, a command that went on to wait would
  // not reach its deadline.
  EXPECT_EQ(lonely.put(12, 100), E_DEVICE_IO);
  EXPECT_EQ(lonely.PutParams(12, {}, true), E_DEVICE_IO);
}

TEST_F(GigeCommand, AFullQueueRefusesMoreCommandsAsBusy) {
  // A record the manager does not serve: its queue only fills.
  std::shared_ptr<GCam> idle = GCam::Connect(info_, "127.0.0.1", -1);
  for (size_t i = 0; i < kMaxQueued; ++i) ASSERT_EQ(idle->put(12, 100), S_OK) << i;
  // The refused command is not queued, so the count stays at the limit.
  EXPECT_EQ(idle->put(12, 100), E_BUSY);
  EXPECT_EQ(idle->QueuedForTesting(), kMaxQueued);
}

TEST_F(GigeCommand, ACompletionBeforeTheWaitIsNotLost) {
  auto cmd = std::make_shared<GCmd>();
  cmd->code = 12;
  cmd->p = {100, 0, 0, 0};
  cmd->waiter = std::make_shared<GRes>();
  ASSERT_EQ(camera_->Enqueue(cmd), S_OK);
  ASSERT_TRUE(Eventually([&] {
    // The manager's thread sets completed, so it is read under the waiter's mutex.
    MutexLock lock(cmd->waiter->mutex);
    return cmd->waiter->completed;
  }));
  // Even at its deadline: the completion counts before the clock.
  EXPECT_EQ(GCam::Await(*cmd, clk::NowMs()), S_OK);
}

}  // namespace
}  // namespace zecam::gige

namespace zecam::gige {
namespace {

// A record whose control socket is one end of a local datagram pair: the
// test reads what the manager side sends and drives it with its own times.
class PairedRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // Datagram sockets keep message borders, so in Sent one successful recv is one request.
    // Non-blocking ends let a failed or empty operation return at once.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, pair_), 0);
    GCamInfo info;
    info.name = info.ip = "paired";
    cam_ = std::make_unique<GCam>(info, pair_[0], -1);
  }
  void TearDown() override {
    // The test closes its own end; the other was handed to the record.
    cam_.reset();
    if (pair_[1] >= 0) close(pair_[1]);
  }
  // Requests sent since the last call.
  size_t Sent() {
    size_t n = 0;
    uint8_t buffer[2048];
    while (recv(pair_[1], buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++n;
    return n;
  }

  int pair_[2] = {-1, -1};
  std::unique_ptr<GCam> cam_;
};

TEST_F(PairedRecord, RetransmissionRunsWhenDueEvenWithoutAnIdleWait) {
  ASSERT_EQ(cam_->put(12, 100), S_OK);
  // No manager runs here: put merely queues, and SendNext puts the command on the wire with 1000
  // as its send time.
  cam_->SendNext(1000);
  EXPECT_EQ(Sent(), 1u);
  cam_->CheckRetransmission(1049);
  EXPECT_EQ(Sent(), 0u);
  cam_->CheckRetransmission(1050);  // traffic on the sockets: still due
  EXPECT_EQ(Sent(), 1u);
  cam_->CheckRetransmission(1100);
  EXPECT_EQ(Sent(), 1u);
  cam_->CheckRetransmission(1150);  // third period: dropped, not sent again
  EXPECT_EQ(Sent(), 0u);
  EXPECT_FALSE(cam_->HasCurrent());
}

TEST_F(PairedRecord, AFailedSendRaisesThePrivateCodeNotACameraEvent) {
  std::vector<std::pair<int32_t, int32_t>> events;
  cam_->SetEventHook([&](int32_t event, int32_t value) { events.push_back({event, value}); });
  close(pair_[1]);  // nobody reads: sends fail
  pair_[1] = -1;
  ASSERT_EQ(cam_->put(12, 100), S_OK);
  // Queueing still succeeded; the failure appears when the send is tried and is told to the hook
  // in the same call.
  cam_->SendNext(1000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, kEventControlSendFailed);
  EXPECT_NE(events[0].first, 1);
}

TEST_F(PairedRecord, ShortRepliesAndOtherSequenceNumbersLeaveTheCommandOutstanding) {
  ASSERT_EQ(cam_->put(12, 100), S_OK);
  cam_->SendNext(1000);
  uint8_t reply[28] = {0x58, 0x57, 0, kMsgReply};
  // The zero-filled bytes match the first command's number 0, so its length is what gets this
  // reply refused.
  cam_->OnDatagram(reply, 16, 1001);  // a 16-byte reply
  EXPECT_TRUE(cam_->HasCurrent());
  PutLe32(reply + kSeqOffset, 1);
  cam_->OnDatagram(reply, sizeof reply, 1002);
  EXPECT_TRUE(cam_->HasCurrent());
  PutLe32(reply + kSeqOffset, 0);
  cam_->OnDatagram(reply, sizeof reply, 1003);
  EXPECT_FALSE(cam_->HasCurrent());
  EXPECT_EQ(cam_->lastRx(), 1003u);
}

}  // namespace
}  // namespace zecam::gige
