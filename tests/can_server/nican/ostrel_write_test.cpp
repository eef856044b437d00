// The NI-CAN write paths through COM: the wait for write success before
// every frame with its four outcomes, messages split into frames, a message
// that stops at its first failed frame, remote requests, error texts.
#include "tests/can_server/nican/ostrel_test_support.h"

#include <gmock/gmock.h>

#include <chrono>

namespace {

using nican_spy::Call;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Adds a sink hook that records a FireOnError marker in the spy whenever an error event arrives,
// so markers appear inside the call sequences.
class OstrelWriteTest : public OstrelCan0Test {
 protected:
  void SetUp() override {
    OstrelCan0Test::SetUp();
    if (HasFatalFailure())
      return;
    m_h.sink->setHook([](const SinkEvent& e) {
      if (e.kind == SinkEvent::Kind::kError)
        nican_spy::mark("FireOnError");
    });
    // Clearing the spy here drops the calls made during setup, so each sequence starts at the
    // test's first call.
    nican_spy::clear();
  }

  // server() targets the server's own participant by slot, so faults can be injected into it.
  vcan::Target server() { return vcan::Target::slot(m_slot); }
  // Only waits, attribute reads, actions and writes on the server's handle are rendered, as
  // strings such as "wait:2", "reset" or "write".
  std::vector<std::string> clientSequence() {
    return nican_spy::sequence(
        clientCalls(nican_spy::calls(), m_handle),
        {Call::Kind::kWait, Call::Kind::kGetAttribute, Call::Kind::kAction, Call::Kind::kWrite});
  }
};

// Twenty bytes split into frames of 8, 8 and 4 bytes. The empty message that follows sends one
// frame with a dlc of 0.
TEST_F(OstrelWriteTest, SendMessage_SplitsIntoFramesOfEightBytes) {
  unsigned char data[20];
  for (int i = 0; i < 20; ++i)
    data[i] = static_cast<unsigned char>(i + 1);
  ASSERT_EQ(m_h.server->sendMessage(kBus, 0x234, 20, data), S_OK);
  // The null data pointer is allowed when the length is 0.
  ASSERT_EQ(m_h.server->sendMessage(kBus, 0x235, 0, nullptr), S_OK) << "no data to copy";
  const unsigned expected_dlc[] = {8, 8, 4, 0};
  int offset = 0;
  for (unsigned dlc : expected_dlc) {
    vcan::Frame frame = readFrame(*m_peer);
    EXPECT_EQ(frame.dlc, dlc);
    EXPECT_FALSE(frame.remote);
    // Only the frame with a dlc of 0 comes from the second message, so its identifier must be
    // 0x235.
    EXPECT_EQ(frame.id, dlc == 0 ? 0x235u : 0x234u);
    for (unsigned i = 0; i < dlc; ++i)
      EXPECT_EQ(frame.data[i], data[offset + i]);
    // The offset tracks the position in the data: it goes 0, 8, 16, 20, and the frame with a dlc
    // of 0 leaves it at 20.
    offset += dlc;
  }
  // Each frame waited for write success first.
  EXPECT_THAT(clientSequence(), ElementsAre("wait:2", "write", "wait:2", "write", "wait:2", "write",
                                            "wait:2", "write"));
  EXPECT_TRUE(m_h.sink->events(SinkEvent::Kind::kError).empty());
}

// The timeout fault makes the wait run its full length. The bound is 900 ms to allow for clock
// slack; recovery is then reset, start and write.
TEST_F(OstrelWriteTest, WriteWaitTimeout_WaitsTheFullSecondThenResetsStartsAndWrites) {
  ASSERT_EQ(bus()->inject(server(), vcan::FaultKind::kWriteWaitTimeout, 1), 1);
  const unsigned char data[1] = {0x5A};
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(m_h.server->sendMessage(kBus, 0x77, 1, data), S_OK);
  auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_THAT(clientSequence(), ElementsAre("wait:2", "reset", "start", "write"));
  vcan::Frame frame = readFrame(*m_peer);
  EXPECT_EQ(frame.id, 0x77u);
  EXPECT_EQ(frame.data[0], 0x5A);
}

struct WaitCase {
  const char* what;
  std::function<void(vcan::Bus&, const vcan::Target&)> fault;
  std::vector<std::string> sequence;
};

TEST_F(OstrelWriteTest, WaitForWriteSuccess_EachOutcomeEndsInTheWrite) {
  const char* const pending = "attr:0x80000011";
  // The capped sequence is one wait, eleven attribute reads, then reset, start and write.
  std::vector<std::string> capped = {"wait:2"};
  for (int i = 0; i < 11; ++i)
    capped.push_back(pending);  // 10 pauses, then no more
  capped.insert(capped.end(), {"reset", "start", "write"});
  // Each case gives a label, the faults to inject and the expected sequence. Every case returns
  // S_OK and ends in the write.
  const WaitCase cases[] = {
      {"write success", [](vcan::Bus&, const vcan::Target&) {}, {"wait:2", "write"}},
      {"error state",
       [](vcan::Bus& b, const vcan::Target& t) { b.forceState(t, vcan::BusState::kBusOff); },
       {"wait:2", "attr:0x8000000A", "reset", "start", "write"}},
      {"failed wait",
       [](vcan::Bus& b, const vcan::Target& t) {
         // A wait that fails with a driver error goes straight to reset and start, with no
         // attribute reads.
         b.inject(t, vcan::FaultKind::kWaitFailure, 1, static_cast<std::int32_t>(NICAN_ERR_DRIVER));
       },
       {"wait:2", "reset", "start", "write"}},
      {"pending transmits",
       [](vcan::Bus& b, const vcan::Target& t) {
         b.inject(t, vcan::FaultKind::kWaitFailure, 1,
                  static_cast<std::int32_t>(NICAN_ERR_WRITE_PENDING));
         // Three pending transmits produce four attribute reads in the expected sequence before
         // the reset.
         b.inject(t, vcan::FaultKind::kPendingTx, 3);
       },
       {"wait:2", pending, pending, pending, pending, "reset", "start", "write"}},
      {"pending transmits that never drain",
       [](vcan::Bus& b, const vcan::Target& t) {
         b.inject(t, vcan::FaultKind::kWaitFailure, 1,
                  static_cast<std::int32_t>(NICAN_ERR_WRITE_PENDING));
         // Fifty pending transmits outlast the cap, so polling stops after eleven reads and
         // recovery runs anyway.
         b.inject(t, vcan::FaultKind::kPendingTx, 50);
       },
       capped},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Faults and spy calls are cleared for each case, so nothing carries over from the previous
    // one.
    bus()->clearFaults(server());
    nican_spy::clear();
    c.fault(*bus(), server());
    const unsigned char data[1] = {0x42};
    EXPECT_EQ(m_h.server->sendMessage(kBus, 0x60, 1, data), S_OK);
    EXPECT_THAT(clientSequence(), ElementsAreArray(c.sequence));
    // Reading the frame confirms the write reached the bus after every kind of recovery.
    vcan::Frame frame = readFrame(*m_peer);
    EXPECT_EQ(frame.id, 0x60u);
  }
  bus()->clearFaults(server());
}

TEST_F(OstrelWriteTest, FirstFrameFails_OneEventSFalseAndTheRestIsNotWritten) {
  // Twelve bytes would make frames of 8 and 4 bytes. The first write fails, so the second is never
  // attempted and sendMessage returns S_FALSE.
  ASSERT_EQ(bus()->inject(server(), vcan::FaultKind::kTxQueueFull, 1), 1);
  unsigned char data[12];
  for (int i = 0; i < 12; ++i)
    data[i] = static_cast<unsigned char>(0xC0 + i);
  const DWORD caller = GetCurrentThreadId();
  EXPECT_EQ(m_h.server->sendMessage(kBus, 0x88, 12, data), S_FALSE);

  std::vector<SinkEvent> errors = m_h.sink->events(SinkEvent::Kind::kError);
  ASSERT_EQ(errors.size(), 1u);  // raised before sendMessage returned
  EXPECT_EQ(errors[0].error, NICAN_ERR_WRITE_QUEUE_FULL);
  // The error event is raised on the calling thread, before sendMessage returns.
  EXPECT_EQ(errors[0].thread, caller);
  std::vector<Call> writes = nican_spy::ofKind(nican_spy::calls(), Call::Kind::kWrite);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].frame.DataLength, 8);

  // The same failure again raises nothing; success reports 0.
  ASSERT_EQ(bus()->inject(server(), vcan::FaultKind::kTxQueueFull, 1), 1);
  // A repeat of the same failure leaves the event count at 1. The later success then adds a second
  // event.
  EXPECT_EQ(m_h.server->sendMessage(kBus, 0x88, 12, data), S_FALSE);
  EXPECT_EQ(m_h.sink->events(SinkEvent::Kind::kError).size(), 1u);
  const unsigned char marker[1] = {0xEE};
  EXPECT_EQ(m_h.server->sendMessage(kBus, 0x99, 1, marker), S_OK);
  errors = m_h.sink->events(SinkEvent::Kind::kError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].error, 0);

  // Neither message left a byte on the bus: the first frame seen is the marker.
  vcan::Frame frame = readFrame(*m_peer);
  // The failed messages put nothing on the bus, so the first frame the peer sees is the marker
  // 0x99.
  EXPECT_EQ(frame.id, 0x99u);
}

// A remote request is a frame with the remote flag set and a dlc of 0.
TEST_F(OstrelWriteTest, SendRemoteRequest_OkWhateverTheWriteStatus) {
  EXPECT_EQ(m_h.server->sendRemoteRequest(kBus, 0x701), S_OK);
  vcan::Frame frame = readFrame(*m_peer);
  EXPECT_EQ(frame.id, 0x701u);
  EXPECT_TRUE(frame.remote);
  EXPECT_EQ(frame.dlc, 0);
  EXPECT_THAT(clientSequence(), ElementsAre("wait:2", "write"));

  ASSERT_EQ(bus()->inject(server(), vcan::FaultKind::kTxQueueFull, 1), 1);
  // A queue-full status still raises an error event, but the return stays S_OK.
  EXPECT_EQ(m_h.server->sendRemoteRequest(kBus, 0x702), S_OK);
  std::vector<SinkEvent> errors = m_h.sink->events(SinkEvent::Kind::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error, NICAN_ERR_WRITE_QUEUE_FULL);

  // An unknown channel gives S_FALSE, and so does a bus name that differs only in letter case.
  EXPECT_EQ(m_h.server->sendRemoteRequest("NICANserver+:can9", 0x703), S_FALSE);
  EXPECT_EQ(m_h.server->sendMessage("nicanserver+:can0", 0x703, 0, nullptr), S_FALSE);
}

// Each status is compared with the text from ncStatusToString; the statuses are success, an error,
// a warning and an arbitrary code.
TEST_F(OstrelWriteTest, GetErrorMessage_GivesTheInterfacesText) {
  const NCTYPE_STATUS statuses[] = {0, NICAN_ERR_WRITE_QUEUE_FULL, NICAN_WARN_OLD_DATA,
                                    static_cast<NCTYPE_STATUS>(0x12345678)};
  for (NCTYPE_STATUS status : statuses) {
    char expected[300] = {};
    ncStatusToString(status, sizeof expected, expected);
    VARIANT v;
    // v starts as VT_I4, so the call must replace the type with VT_BSTR.
    v.vt = VT_I4;
    EXPECT_EQ(m_h.server->getErrorMessage(status, &v), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    std::string text;
    // The BSTR is narrowed one character at a time before comparing it with the char text.
    for (UINT i = 0; i < SysStringLen(v.bstrVal); ++i)
      text += static_cast<char>(v.bstrVal[i]);
    EXPECT_EQ(text, expected);
    EXPECT_FALSE(text.empty());
    // VariantClear frees the BSTR.
    VariantClear(&v);
  }
}

}  // namespace
