// Writes: splitting into frames, the status rule, a full transmit queue,
// and writes made by a sink from inside an event.
#include "tests/can_server/canlib/bus_fixture.h"

#include "platform/canlib/canlib.h"

#include <stdexcept>

namespace {

using pimbry_test::BusFixture;
using pimbry_test::errorsOf;
using pimbry_test::Event;
using pimbry_test::readFrame;
using pimbry_test::spyCalls;

// Each test opens channel 0. received() drains every frame the peer can read until read stops
// returning kFrame, so it yields only what the server has already written.
class Write : public BusFixture {
 protected:
  void SetUp() override {
    BusFixture::SetUp();
    name = open(0);
  }
  std::vector<vcan::Frame> received() {
    std::vector<vcan::Frame> frames;
    vcan::Frame frame;
    while (peers[0]->read(frame, 0) == vcan::ReadResult::kFrame)
      frames.push_back(frame);
    return frames;
  }
  // Aims a fault at the server's participant on bus 0 and asserts that exactly one participant
  // took it.
  void inject(vcan::FaultKind kind, std::uint32_t count, std::int32_t status = 0) {
    ASSERT_EQ(buses[0]->inject(serverTarget(0), kind, count, status), 1);
  }
  std::string name;
};

TEST_F(Write, LongMessagesAreSplitIntoFramesOfAtMostEight) {
  struct Case {
    unsigned len;
    std::vector<unsigned> frames;
  };
  // Each case gives a message length and the frame lengths expected: full frames of 8, then the
  // rest. For example, 20 gives 8, 8, 4. A length of 0 still gives one empty frame, and an exact
  // multiple such as 16 gives no trailing empty frame.
  const Case cases[] = {{20, {8, 8, 4}}, {0, {0}}, {9, {8, 1}}, {8, {8}}, {1, {1}}, {16, {8, 8}}};
  // 32 bytes cover the longest case. The bytes count up from 0xA0, so each frame's slice can be
  // checked by position.
  unsigned char data[32];
  for (unsigned i = 0; i < sizeof data; ++i)
    data[i] = static_cast<unsigned char>(0xA0 + i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    ASSERT_EQ(server->sendMessage(name.c_str(), 0x601, static_cast<unsigned char>(c.len), data),
              S_OK);
    std::vector<vcan::Frame> frames = received();
    ASSERT_EQ(frames.size(), c.frames.size());
    unsigned offset = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      EXPECT_EQ(frames[f].id, 0x601u);
      EXPECT_FALSE(frames[f].remote);
      ASSERT_EQ(frames[f].dlc, c.frames[f]);
      for (unsigned b = 0; b < frames[f].dlc; ++b)
        EXPECT_EQ(frames[f].data[b], data[offset + b]);
      // offset counts the bytes the frames have taken so far, so each frame must carry the next
      // slice in order.
      offset += frames[f].dlc;
    }
  }
  EXPECT_TRUE(sink.events().empty()) << "status stayed 0";
}

TEST_F(Write, RemoteRequestIsOneRemoteFrameWithoutData) {
  ASSERT_EQ(server->sendRemoteRequest(name.c_str(), 0x710), S_OK);
  std::vector<vcan::Frame> frames = received();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].id, 0x710u);
  EXPECT_TRUE(frames[0].remote);
  EXPECT_EQ(frames[0].dlc, 0);
}

TEST_F(Write, StatusRuleReportsEachChangeOnceOnTheCallingThread) {
  // s, s, 0, 0, t: FireOnError with s, 0 and t.
  const int s = canERR_TIMEOUT, t = canERR_DRIVER;
  const unsigned char data[1] = {1};
  // events_after is the cumulative list of errors expected after the step, not only the new ones.
  struct Step {
    int status;  // 0: no fault
    HRESULT result;
    std::vector<LONG> events_after;
  };
  const Step steps[] = {{s, S_FALSE, {s}},
                        {s, S_FALSE, {s}},
                        {0, S_OK, {s, 0}},
                        {0, S_OK, {s, 0}},
                        {t, S_FALSE, {s, 0, t}}};
  for (const Step& step : steps) {
    if (step.status != 0)
      failNextWrite(0, step.status);
    // errorsOf is read right after each call, so any event must have been fired inside sendMessage
    // itself.
    EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), step.result);
    EXPECT_EQ(errorsOf(sink), step.events_after) << "before sendMessage returned";
  }
  // Each event came from the test thread, because failing writes report on the caller's thread.
  for (const Event& e : sink.events()) {
    EXPECT_EQ(e.thread, GetCurrentThreadId());
    EXPECT_EQ(e.bus, name);
  }
}

// A remote request shares the status with sendMessage: a failure followed by a success gives two
// events.
TEST_F(Write, RemoteRequestFollowsTheStatusRuleToo) {
  failNextWrite(0, canERR_TIMEOUT);
  EXPECT_EQ(server->sendRemoteRequest(name.c_str(), 0x710), S_FALSE);
  EXPECT_EQ(server->sendRemoteRequest(name.c_str(), 0x710), S_OK);
  EXPECT_EQ(errorsOf(sink), (std::vector<LONG>{canERR_TIMEOUT, 0}));
}

TEST_F(Write, IdentifierIsWidenedWithItsSign) {
  // -1 stays -1, which the library refuses as an identifier.
  const unsigned char data[1] = {1};
  EXPECT_EQ(server->sendMessage(name.c_str(), -1, 1, data), S_FALSE);
  auto writes = spyCalls("canWrite");
  ASSERT_EQ(writes.size(), 1u);
  // The spy records the identifier as the library received it. Its refusal yields status
  // canERR_PARAM, reported once.
  EXPECT_EQ(writes[0].args[0], -1);
  EXPECT_EQ(errorsOf(sink), std::vector<LONG>{canERR_PARAM});
}

TEST_F(Write, FullTransmitQueueIsWaitedForAndRetriedOnce) {
  const unsigned char data[1] = {0x42};
  inject(vcan::FaultKind::kTxQueueFull, 1);
  // canERR_TXBUFOFL leads to one canWriteSync and one retry of the same chunk, and the retry's
  // status replaces the first.
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_OK);
  std::vector<vcan::Frame> frames = received();
  ASSERT_EQ(frames.size(), 1u) << "written again after the queue drained";
  EXPECT_EQ(frames[0].data[0], 0x42);
  EXPECT_TRUE(sink.events().empty()) << "the retry's status 0 is what counts";
  auto syncs = spyCalls("canWriteSync");
  ASSERT_EQ(syncs.size(), 1u);
  // The wait's recorded argument is 1000.
  EXPECT_EQ(syncs[0].args, std::vector<long>{1000});
  auto writes = spyCalls("canWrite");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].result, canERR_TXBUFOFL);
  EXPECT_EQ(writes[1].result, canOK);
}

TEST_F(Write, AFailedWaitForTheQueueEndsTheMessage) {
  unsigned char data[20] = {};
  failNextWrite(0, canERR_TIMEOUT);
  // A 20-byte message is three chunks. After the first write fails with this status, no further
  // canWrite is made and no frame reaches the peer, so the message ends with the failure as its
  // status.
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 20, data), S_FALSE);
  EXPECT_TRUE(received().empty()) << "no chunk after the failed wait";
  EXPECT_EQ(spyCalls("canWrite").size(), 1u);
  EXPECT_EQ(errorsOf(sink), std::vector<LONG>{canERR_TIMEOUT});
}

TEST_F(Write, AQueueStillFullAfterTheRetryDoesNotStopLaterChunks) {
  // Chunk 1: -13, wait ok, -13 again. Chunk 2 goes out; its status 0 is final.
  unsigned char data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The two full-queue faults hit chunk 1's write and its retry, so chunk 1 is dropped. Only chunk
  // 2, the byte 9, reaches the peer, and the result comes from that last chunk.
  inject(vcan::FaultKind::kTxQueueFull, 2);
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 9, data), S_OK);
  std::vector<vcan::Frame> frames = received();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].dlc, 1);
  EXPECT_EQ(frames[0].data[0], 9);
  EXPECT_TRUE(sink.events().empty());

  // The same with a single chunk: -13 stays the status.
  inject(vcan::FaultKind::kTxQueueFull, 2);
  // With a single chunk, the retry's canERR_TXBUFOFL is the final status, so the call returns
  // S_FALSE and fires one event.
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_FALSE);
  EXPECT_EQ(errorsOf(sink), std::vector<LONG>{canERR_TXBUFOFL});
}

TEST_F(Write, AFailureOtherThanAFullQueueGoesOnWithTheNextChunk) {
  unsigned char data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Any other failure skips the wait and the retry. The next chunk is written, and its success
  // decides the result, so no event fires.
  pimbry_test::spyFailNext("canWrite", canERR_DRIVER);
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 9, data), S_OK) << "the last chunk counts";
  std::vector<vcan::Frame> frames = received();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].dlc, 1);
  EXPECT_EQ(frames[0].data[0], 9);
  auto writes = spyCalls("canWrite");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].result, canERR_DRIVER);
  EXPECT_TRUE(spyCalls("canWriteSync").empty());
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(Write, AnEmptyMessageWithoutADataPointerIsOneFrame) {
  // A null data pointer is accepted when the length is 0.
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x80, 0, nullptr), S_OK);
  std::vector<vcan::Frame> frames = received();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].id, 0x80u);
  EXPECT_EQ(frames[0].dlc, 0);
}

TEST_F(Write, TheStatusIsRecordedBeforeItsEventSoANestedFailureCounts) {
  // s is reported; inside its FireOnError the sink writes and fails with t
  // (reported, nested). The bus's last status is then t, so s again is a
  // change and is reported once more.
  const int s = canERR_TIMEOUT, t = canERR_DRIVER;
  const unsigned char data[1] = {1};
  // Only the first s event starts the nested write. The second s event would otherwise start yet
  // another nested write.
  bool nested = false;
  sink.setHook([&](const Event& e) {
    if (e.kind != Event::Kind::kError || e.error != s || nested)
      return;
    nested = true;
    pimbry_test::spyFailNext("canWrite", t);
    EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_FALSE);
  });
  pimbry_test::spyFailNext("canWrite", s);
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_FALSE);
  pimbry_test::spyFailNext("canWrite", s);
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_FALSE);
  // Trace: call 1 records s and fires it, and inside that event the hook's write records t and
  // fires it. Call 2's s differs from t, so it fires again, giving three events.
  EXPECT_EQ(errorsOf(sink), (std::vector<LONG>{s, t, s}));
}

TEST(CanlibSpy, RefusesToFailACallTheServerNeverMakes) {
  // The spy checks the names it is given. A misspelled name and a call the server does not make
  // both throw invalid_argument, while canReadWait is accepted.
  EXPECT_THROW(pimbry_test::spyFailNext("canWirte", canERR_DRIVER), std::invalid_argument);
  EXPECT_THROW(pimbry_test::spyFailNext("canGetBusParams", canERR_DRIVER), std::invalid_argument);
  pimbry_test::spyFailNext("canReadWait", canERR_DRIVER);
  // Drops the armed canReadWait failure so it cannot reach a later test.
  pimbry_test::spyClear();
}

TEST_F(Write, ASinkMayWriteAndAskForTextsFromInsideEvents) {
  // On a received frame the sink answers on the same bus, the first time
  // successfully, the second time into a failing write whose FireOnError
  // nests inside FireOnChange on the receive thread; inside that the sink
  // asks for the error text.
  std::u16string text;
  // Counts received frames. On the second one the hook arms a write failure before it replies.
  int changes = 0;
  sink.setHook([&](const Event& e) {
    if (e.kind == Event::Kind::kChange) {
      ++changes;
      if (changes == 2)
        failNextWrite(0, canERR_TIMEOUT);
      // The reply's second byte carries the count, so the test can tell which reply the peer read.
      const unsigned char reply[2] = {0x60, static_cast<unsigned char>(changes)};
      server->sendMessage(name.c_str(), 0x581, 2, reply);
    } else if (e.kind == Event::Kind::kError) {
      VARIANT v;
      server->getErrorMessage(e.error, &v);
      // The text is copied out before VariantClear frees the BSTR.
      text.assign(v.bstrVal, SysStringLen(v.bstrVal));
      VariantClear(&v);
    }
  });
  ASSERT_TRUE(pimbry_test::writeAcknowledged(*peers[0], dataFrame(0x601, {0x40})));
  vcan::Frame reply;
  ASSERT_TRUE(readFrame(*peers[0], &reply));
  EXPECT_EQ(reply.id, 0x581u);
  EXPECT_EQ(reply.data[1], 1);

  ASSERT_TRUE(pimbry_test::writeAcknowledged(*peers[0], dataFrame(0x601, {0x41})));
  ASSERT_TRUE(sink.waitForCount(Event::Kind::kError, 1));
  // Needed because the error event is recorded before its hook runs, and text is written inside
  // that hook. The outer change hook also returns only after the nested one.
  ASSERT_TRUE(sink.waitForHooks(3));  // both changes and the nested error
  // Removing the hook before reading stops any late event from touching text or changes, which are
  // locals of this test.
  sink.setHook(nullptr);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, Event::Kind::kChange);
  EXPECT_EQ(events[1].kind, Event::Kind::kChange);
  EXPECT_EQ(events[2].kind, Event::Kind::kError);
  EXPECT_EQ(events[2].error, canERR_TIMEOUT);
  EXPECT_EQ(events[2].thread, events[1].thread) << "nested on the receive thread";
  EXPECT_NE(events[2].thread, GetCurrentThreadId());
  // The expected text comes straight from canGetErrorText. The server's BSTR must hold the same
  // characters, each char widened to one UTF-16 unit.
  char expected[300] = {};
  canGetErrorText(canERR_TIMEOUT, expected, sizeof expected);
  EXPECT_EQ(text, std::u16string(expected, expected + std::char_traits<char>::length(expected)));
}

}  // namespace
