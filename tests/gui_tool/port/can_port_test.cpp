// CCanPort without COM: a fake server put in as openServer would, a
// recording view. Raw and status lines, the sink's texts, initialiseBus,
// the send path and the reply slot.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "gui_tool/port/can_call_back.h"
#include "tests/gui_tool/port/port_fixture.h"

namespace {

using port_test::expectNoServerOrText;
using port_test::fileTimeUtc;
using port_test::frame;
using port_test::kTime;
using port_test::Line;
using port_test::RecordingView;
using port_test::SentFrame;

// Every test gets a port whose view is the recording view and whose server is the fake, attached
// as openServer would; clearing the view drops the lines that attaching produced.
class CanPortTest : public testing::Test {
 protected:
  void SetUp() override {
    port_.m_view = &view_;
    port_test::attachFake(port_, server_);
    view_.clear();
  }
  void TearDown() override {
    // Members are destroyed in reverse order, server_ before port_, so closeServer here lets go of
    // the fake while it still exists.
    port_.m_view = nullptr;
    port_.closeServer();
  }

  CCanPort port_{NO_INTERFACE};
  RecordingView view_;
  port_test::FakeServer server_;
};

TEST_F(CanPortTest, RawLines) {
  struct Raw {
    CCanMessage msg;
    bool showDate;
    std::string line;
  };
  // Line layout: time, three hex digits of identifier, RTR flag, length in hex (11 shows as "b"),
  // then at most eight data bytes; showDate inserts the date after the time.
  const Raw cases[] = {
      {frame(0x590, {0x43, 0x00, 0x10, 0x00}), false, std::string(kTime) + " 590 0 4 43 00 10 00"},
      {frame(0x005, {}), false, std::string(kTime) + " 005 0 0 "},
      {frame(0x705, {}, 1, 0), false, std::string(kTime) + " 705 1 0 "},
      {frame(0x281, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 11), false,
       std::string(kTime) + " 281 0 b 01 02 03 04 05 06 07 08"},
      {frame(0x185, {0xab}), true, std::string(kTime) + " 05.03.2024 185 0 1 ab"},
  };
  for (const Raw& c : cases) {
    view_.clear();
    port_.m_showDate = c.showDate;
    // The qualified call runs CCanPort's own displayMessage even if a derived class overrides it.
    port_.CCanPort::displayMessage(&c.msg, LINE_RECEIVED);
    EXPECT_EQ(view_.lines(), (std::vector<Line>{{c.line, LINE_RECEIVED}}));
  }
}

TEST_F(CanPortTest, SinkStatusAndErrorLines) {
  // The sink is reference counted: made with new and freed by the Release at the end, not by
  // delete.
  auto* sink = new CCanCallBack(&port_);
  const FILETIME at = fileTimeUtc(2024, 3, 5, 14, 7, 9, 42);
  // State 0 gives the "functioning correctly" line and state 1 the passive-error line; an error
  // gives a header plus a second line with the server's error text.
  sink->FireOnState("KVCANserver+:0", 0, &at);
  sink->FireOnState("KVCANserver+:0", 1, &at);
  sink->FireOnError("KVCANserver+:0", -3, &at);
  server_.errorText = nullptr;
  // With no error text the second line is just "*ERROR*: ", and with no time pointer the time
  // prefix is left out.
  sink->FireOnError("KVCANserver+:0", 7, nullptr);
  port_.m_showDate = true;
  sink->FireOnState("KVCANserver+:0", 0, &at);
  EXPECT_EQ(
      view_.lines(),
      (std::vector<Line>{
          {"14:07:09.042  Bus KVCANserver+:0 is functioning correctly", LINE_STATUS},
          {"14:07:09.042 *ERROR*: Passive error on bus KVCANserver+:0. This is usually seen "
           "when no nodes are connected",
           LINE_STATUS},
          {"14:07:09.042 *ERROR*: Error on bus KVCANserver+:0, errnum = -3. Details follow...",
           LINE_STATUS},
          {"*ERROR*: text of the status", LINE_STATUS},
          {"*ERROR*: Error on bus KVCANserver+:0, errnum = 7. Details follow...", LINE_STATUS},
          {"*ERROR*: ", LINE_STATUS},
          {"14:07:09.042 05.03.2024  Bus KVCANserver+:0 is functioning correctly", LINE_STATUS},
      }));
  // After detach the sink reaches no port; the event below must add no line.
  sink->detach();
  sink->FireOnState("KVCANserver+:0", 0, &at);
  EXPECT_EQ(view_.lines().size(), 7u) << "a detached sink reaches no port";
  sink->Release();
}

TEST_F(CanPortTest, SinkTextsOfLongBusNamesAreCutAtACharacter) {
  auto* sink = new CCanCallBack(&port_);
  // 2-byte characters: a cut in the middle of one would leave half of it.
  std::string bus;
  // 150 copies of a two-byte character: a 300-byte bus name, longer than a status line may be.
  for (int i = 0; i < 150; ++i)
    bus += "\xC2\xB5";
  sink->FireOnState(bus.c_str(), 0, nullptr);
  sink->Release();
  const std::string line = view_.lines().at(0).text;
  // Without a time, a status line begins with a single blank, which is dropped before the checks.
  const std::string text = line.substr(1);  // the status line's own blank
  EXPECT_LT(text.size(), 200u);
  EXPECT_EQ(text.substr(0, 4), "Bus ");
  // Past "Bus " only whole two-byte characters may remain, so the length left is even.
  EXPECT_EQ((text.size() - 4) % 2, 0u) << "no half character at the end";
}

TEST_F(CanPortTest, FrameEventsReachOnMessageWithAllEightBytes) {
  // Overriding onMessage captures exactly what the sink hands to the port.
  struct Recorder : CCanPort {
    Recorder() : CCanPort(NO_INTERFACE) {}
    void onMessage(const CCanMessage* msg) override { got = *msg; }
    CCanMessage got;
  } port;
  auto* sink = new CCanCallBack(&port);
  const unsigned char bytes[8] = {1, 2, 3, 0, 0, 0, 0, 9};
  const FILETIME at = fileTimeUtc(2024, 1, 1, 0, 0, 0, 0);
  // The RTR value 3 arrives as 1, the length stays 3, and all eight bytes are copied, byte 7 too,
  // though the length is 3.
  sink->FireOnChange("NICANserver+:can1", 0x123, 3, 3, bytes, &at);
  sink->Release();
  EXPECT_EQ(port.got.m_cobID, 0x123);
  EXPECT_EQ(port.got.m_rtr, 1);
  EXPECT_EQ(port.got.m_len, 3);
  EXPECT_EQ(port.got.m_data[7], 9);
  EXPECT_EQ(port.got.m_bus, "NICANserver+:can1");
  EXPECT_EQ(port.got.m_timestamp.dwLowDateTime, at.dwLowDateTime);
}

TEST_F(CanPortTest, InitialiseBusLinesAndResults) {
  // The port "3" and rate "250000" are stored, so the next call with nulls reuses them, as created
  // shows.
  EXPECT_TRUE(port_.initialiseBus("3", "250000").ok());
  server_.createResult = S_FALSE;
  // The S_FALSE from createBUS is returned as the result's code and shown as "Cannot open the
  // bus".
  EXPECT_EQ(port_.initialiseBus(nullptr, nullptr).code(), S_FALSE) << "S_FALSE from createBUS";
  EXPECT_EQ(view_.texts(), (std::vector<std::string>{
                               "Initializing CAN-interface KVCANserver+:3 - bitrate = 250000 Bit/s",
                               "CAN-interface KVCANserver+:3 - bitrate = 250000 Bit/s initialised",
                               "Initializing CAN-interface KVCANserver+:3 - bitrate = 250000 Bit/s",
                               "Cannot open the bus KVCANserver+:3",
                           }));
  EXPECT_EQ(server_.created.back(), "KVCANserver+:3|250000");
  EXPECT_TRUE(port_.m_busInitialised) << "a failed createBUS changes nothing";
  port_.m_parameters.clear();
  expectNoServerOrText(port_.initialiseBus(nullptr, nullptr));
  // The count stays at the calls made before, since cleared parameters stop initialiseBus before
  // createBUS.
  EXPECT_EQ(server_.created.size(), 3u) << "empty parameters: createBUS is not called";
}

TEST_F(CanPortTest, InitialiseBusCutsItsLinesButPassesTheWholeParameters) {
  // 500 characters: each shown line is cut below 200, while createBUS still gets the whole string.
  const std::string parameters(500, '9');
  EXPECT_TRUE(port_.initialiseBus(nullptr, parameters.c_str()).ok());
  EXPECT_EQ(server_.created.back(), "KVCANserver+:0|" + parameters);
  for (const std::string& line : view_.texts())
    EXPECT_LT(line.size(), 200u);
}

TEST_F(CanPortTest, SendsShowEveryFrameAndTheFailureLine) {
  const unsigned char data[3] = {1, 2, 3};
  EXPECT_TRUE(port_.sendFrame(0x601, 0, 3, data));
  // An RTR frame with length 0 needs no data pointer.
  EXPECT_TRUE(port_.sendFrame(0x705, 1, 0, nullptr));
  // From here on the fake's send fails with S_FALSE, so every later send reports false.
  server_.result = S_FALSE;
  CCanMessage record = frame(0x181, {9, 8}, 0, 2);
  record.m_bus = "elsewhere";
  // sendRecord sets the record's bus name to the port's own, even when the send fails.
  EXPECT_FALSE(port_.sendRecord(&record));
  EXPECT_EQ(record.m_bus, "KVCANserver+:0");
  EXPECT_FALSE(port_.sendRecord(nullptr));
  EXPECT_EQ(server_.sent, (std::vector<SentFrame>{{"KVCANserver+:0", 0x601, false, {1, 2, 3}},
                                                  {"KVCANserver+:0", 0x705, true, {}},
                                                  {"KVCANserver+:0", 0x181, false, {9, 8}}}));
  const std::vector<Line> lines = view_.lines();
  // Four lines: each of the three frames passed to the server is shown, even the one that failed,
  // then one failure line carrying S_FALSE's value 1; the null record adds none.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].kind, LINE_SENT);
  EXPECT_NE(lines[0].text.find(" 601 0 3 01 02 03"), std::string::npos) << lines[0].text;
  EXPECT_NE(lines[1].text.find(" 705 1 0 "), std::string::npos) << lines[1].text;
  EXPECT_NE(lines[2].text.find(" 181 0 2 09 08"), std::string::npos) << lines[2].text;
  EXPECT_EQ(lines[3], (Line{"*ERROR*: ###ncWrite: 1", LINE_STATUS}));
}

TEST_F(CanPortTest, RecordWithALengthAboveEightSendsItsEightBytes) {
  CCanMessage record = frame(0x181, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 12);
  // The length 12 is cut to eight, so exactly eight data bytes reach the server.
  EXPECT_TRUE(port_.sendRecord(&record));
  EXPECT_EQ(server_.sent.at(0).data.size(), 8u);
}

TEST_F(CanPortTest, NothingIsSentOrShownWhileTheBusIsNotOpen) {
  server_.createResult = S_FALSE;
  port_.closeServer();
  // Attaching again with createBUS refused leaves the server open and the bus not initialised;
  // sends are then refused with no line and no frame.
  port_test::attachFake(port_, server_);  // open, createBUS refused
  view_.clear();
  EXPECT_FALSE(port_.sendFrame(0x080, 0, 0, nullptr));
  CCanMessage record;
  EXPECT_FALSE(port_.sendRecord(&record));
  EXPECT_TRUE(server_.sent.empty());
  EXPECT_TRUE(view_.lines().empty());
}

TEST_F(CanPortTest, CloseServerReleasesItsReferenceAndNullsKeepTheBus) {
  // Two references: the fake's own and the one the port took when attached.
  EXPECT_EQ(server_.references(), 2u);
  port_.closeServer();
  EXPECT_EQ(server_.references(), 1u);
  EXPECT_FALSE(port_.m_open);
  EXPECT_FALSE(port_.m_busInitialised);
  expectNoServerOrText(port_.initialiseBus(nullptr, nullptr), "no server");
  // As after a new openServer: the stored name and rate are used again.
  port_test::FakeServer next;
  port_.m_server = &next;  // takes a reference
  port_.m_open = true;
  EXPECT_TRUE(port_.initialiseBus(nullptr, nullptr).ok());
  // Port "0" and rate 125000 are the stored values from the fixture's attach, reused when both
  // arguments are null.
  EXPECT_EQ(next.created, (std::vector<std::string>{"KVCANserver+:0|125000"}));
  port_.closeServer();
}

// "Initialise" while another thread is inside a send: closeServer must not
// release the server under the call (it did, and the new server then could
// not open the bus the old one still held).
TEST_F(CanPortTest, CloseServerReleasesTheServerOnlyAfterASendInFlight) {
  // inSend tells the main thread the sender is inside the server's send; go lets that send return.
  std::promise<void> inSend;
  std::promise<void> go;
  std::shared_future<void> goSignal = go.get_future().share();
  std::atomic<bool> sending{false};
  std::atomic<bool> releasedUnderSend{false};
  port_test::FakeServer watched;
  // The port's reference may go only after the call has returned (the
  // probe below, on this thread, takes and drops references of its own).
  const std::thread::id probe = std::this_thread::get_id();
  // Only a release from another thread while the send still blocks counts as a release under the
  // call.
  watched.onRelease = [&](ULONG) {
    if (sending && std::this_thread::get_id() != probe)
      releasedUnderSend = true;
  };
  watched.onSend = [&](const SentFrame&) {
    sending = true;
    inSend.set_value();
    goSignal.wait();
    sending = false;
  };
  // The fixture's fake is replaced by `watched`, with no view, so only the server's references are
  // under test.
  port_.m_view = nullptr;
  port_.closeServer();
  port_test::attachFake(port_, watched);

  std::thread sender([&] { port_.sendFrame(0x080, 0, 0, nullptr); });
  inSend.get_future().wait();
  // closeServer runs on its own thread because it has to wait for the blocked send to return.
  std::thread gui([&] { port_.closeServer(); });
  // Once closeServer has taken the server out, no new call gets it.
  while (CCanPort::ServerCall(port_).server != nullptr)
    std::this_thread::yield();
  // Only now does the send return; after that closeServer may drop the port's reference.
  go.set_value();
  sender.join();
  gui.join();
  EXPECT_FALSE(releasedUnderSend);
  // Only the fake's own reference remains once both threads are done.
  EXPECT_EQ(watched.references(), 1u);
}

// The reply slot's filter: each case arms, offers frames and says which
// one (if any) was captured.
TEST(ReplySlot, Filters) {
  // An entry of -1 accepts any byte; the others require bytes 1 to 3 to be 00 10 00.
  const int uploadBytes[8] = {-1, 0x00, 0x10, 0x00, -1, -1, -1, -1};
  CCanMessage downloadMask;
  // 0xFF only in bytes 1 to 3, so only those bytes are compared; identifier, length and the other
  // bytes play no part.
  downloadMask.m_data[1] = downloadMask.m_data[2] = downloadMask.m_data[3] = 0xFF;
  struct Case {
    const char* name;
    std::function<void(CCanPort&)> arm;
    std::vector<CCanMessage> offered;
    int captured;  // index into offered, -1: none
  };
  const CCanMessage value = frame(0x601, {0x2f, 0x10, 0x21, 0x00, 5, 0, 0, 0});
  const Case cases[] = {
      {"upload filter ignores another node and length 7, takes any first byte",
       [&](CCanPort& p) { p.armReplyFilter(0x581, -1, 8, uploadBytes, nullptr); },
       {frame(0x582, {0x43, 0x00, 0x10, 0x00, 0, 0, 0, 0}),
        frame(0x581, {0x43, 0x00, 0x10, 0x00, 0, 0, 0}),
        frame(0x581, {0x43, 0x01, 0x10, 0x00, 0, 0, 0, 0}),
        frame(0x581, {0x99, 0x00, 0x10, 0x00, 1, 2, 3, 4})},
       3},
      {"download mask takes any identifier and length",
       [&](CCanPort& p) { p.armReplyFilter(&value, &downloadMask); },
       {frame(0x590, {0x60, 0x10, 0x22, 0x00}), frame(0x7ff, {0x00, 0x10, 0x21, 0x00}, 1, 4)},
       1},
      {"full mask takes only the same frame",
       [&](CCanPort& p) { p.armReplyFilter(&value, nullptr); },
       {frame(0x601, {0x2f, 0x10, 0x21, 0x00, 5, 0, 0, 1}), value},
       1},
      {"the first match is kept",
       [&](CCanPort& p) { p.armReplyFilter(0x581, 0, -1, nullptr, nullptr); },
       {frame(0x581, {1}), frame(0x581, {2})},
       0},
  };
  for (const Case& c : cases) {
    CCanPort port(NO_INTERFACE);
    c.arm(port);
    // Arming does not signal the event; only a captured frame does.
    EXPECT_EQ(WaitForSingleObject(port.m_replyEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << c.name;
    for (const CCanMessage& m : c.offered)
      port.onMessage(&m);
    if (c.captured < 0) {
      EXPECT_EQ(WaitForSingleObject(port.m_replyEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
      continue;
    }
    EXPECT_EQ(WaitForSingleObject(port.m_replyEvent, 0), WAIT_OBJECT_0) << c.name;
    const CCanMessage got = port.capturedReply();
    // With a null mask, matches compares every field except the bus name and the time, all eight
    // bytes included.
    EXPECT_TRUE(got.matches(&c.offered[c.captured], nullptr)) << c.name;
  }
}

TEST(ReplySlot, AFrameWhileIdleChangesNothing) {
  CCanPort port(NO_INTERFACE);
  const CCanMessage first = frame(0x581, {1});
  port.armReplyFilter(0x581, -1, -1, nullptr, nullptr);
  port.onMessage(&first);
  const CCanMessage later = frame(0x581, {2});
  // After the first capture the slot is idle, so this frame leaves the captured reply as it was.
  port.onMessage(&later);  // the slot is idle again: ignored
  EXPECT_EQ(port.capturedReply().m_data[0], 1);
  CCanPort fresh(NO_INTERFACE);
  fresh.onMessage(&later);
  // A port that was never armed captures nothing, and its reply has length 0.
  EXPECT_EQ(fresh.capturedReply().m_len, 0) << "never armed";
}

TEST(CanMessage, MatchesAndSetData) {
  CCanMessage a = frame(0x181, {1, 2, 3});
  // A null frame never matches.
  EXPECT_FALSE(a.matches(nullptr, nullptr));
  CCanMessage b = a;
  b.m_bus = "other";
  b.m_timestamp = {};
  EXPECT_TRUE(a.matches(&b, nullptr)) << "bus name and time play no part";
  b.m_data[7] = 1;
  EXPECT_FALSE(a.matches(&b, nullptr)) << "all eight bytes count";
  const unsigned char twelve[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  CCanMessage c;
  // At most eight of the twelve bytes are taken; a null pointer and a negative length leave the
  // data as it is, so byte 7 stays 9.
  c.setData(twelve, 12);
  c.setData(nullptr, 3);
  c.setData(twelve, -1);
  EXPECT_EQ(c.m_data[7], 9);
  CCanMessage d;
  // Only two bytes are copied; byte 2 of the fresh message stays 0.
  d.setData(twelve, 2);
  EXPECT_EQ(d.m_data[1], 9);
  EXPECT_EQ(d.m_data[2], 0);
}

TEST(InterfaceTypes, StaticQuestions) {
  EXPECT_EQ(CCanPort::interfaceTypeFromLabel("NICAN+"), NICAN_SERVER);
  EXPECT_EQ(CCanPort::interfaceTypeFromLabel("Pimbry+"), CANLIB_SERVER);
  // Labels are matched exactly: another case or a trailing blank gives NO_INTERFACE, and so does a
  // null label.
  EXPECT_EQ(CCanPort::interfaceTypeFromLabel("nican+"), NO_INTERFACE);
  EXPECT_EQ(CCanPort::interfaceTypeFromLabel("NICAN+ "), NO_INTERFACE);
  EXPECT_EQ(CCanPort::interfaceTypeFromLabel(nullptr), NO_INTERFACE);
  // portNameOf returns one shared buffer, so the next call overwrites this text; a caller that
  // keeps the name must copy it first.
  const char* first = CCanPort::portNameOf(NICAN_SERVER, 3);
  EXPECT_STREQ(first, "can3");
  EXPECT_STREQ(CCanPort::portNameOf(CANLIB_SERVER, 3), "3");
  EXPECT_STREQ(first, "3") << "one buffer for all calls";
  EXPECT_EQ(CCanPort::portNameOf(NO_INTERFACE, 1), nullptr);
  EXPECT_STREQ(CCanPort::progIdOf(NICAN_SERVER), "NICANserver+");
  EXPECT_STREQ(CCanPort::interfaceLabelOf(CANLIB_SERVER), "Pimbry+");
  // A value outside the known interface types gives nullptr, as the unknown open result 7 does
  // below.
  EXPECT_EQ(CCanPort::progIdOf(static_cast<InterfaceType>(5)), nullptr);
  EXPECT_FALSE(CCanPort::isServerRegistered(NO_INTERFACE));
  EXPECT_STREQ(CCanPort::openResultText(OPEN_ADVISE_FAILED),
               "Unable to setup conection for ICanCallBack");
  EXPECT_EQ(CCanPort::openResultText(7), nullptr);
}

}  // namespace
