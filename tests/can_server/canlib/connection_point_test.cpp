// The server's connection point for ICanCallBack: registration, cookies,
// the sink array, and the order of broadcasts.
#include "tests/can_server/canlib/bus_fixture.h"

namespace {

using pimbry_test::advise;
using pimbry_test::BusFixture;
using pimbry_test::errorsOf;
using pimbry_test::Event;
using pimbry_test::RecordingSink;
using pimbry_test::unadvise;

// Each test starts with bus 0 open and the fixture's sink advised.
class ConnectionPoint : public BusFixture {
 protected:
  // One write-status event on bus 0, raised on this thread.
  void raiseEvent(int status) {
    // The forced failure is reported to the sinks as an error event with that status. The
    // successful send that follows reports 0, so each call gives every advised sink exactly two
    // error events, as in {-7, 0}.
    failNextWrite(0, status);
    const unsigned char data[1] = {1};
    EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_FALSE);
    const unsigned char more[1] = {2};
    EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, more), S_OK);  // back to 0
  }
  void SetUp() override {
    BusFixture::SetUp();
    name = open(0);
  }
  std::string name;
};

TEST_F(ConnectionPoint, FindsOnlyTheCallBackPointAndKnowsItsContainer) {
  CComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(
      server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
      S_OK);
  CComPtr<IConnectionPoint> point;
  // Asking for any interface other than ICanCallBack fails and leaves the out pointer null.
  EXPECT_EQ(container->FindConnectionPoint(IID_ICANserver, &point), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point, nullptr);
  ASSERT_EQ(container->FindConnectionPoint(IID_ICanCallBack, &point), S_OK);
  IID iid;
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_ICanCallBack));
  CComPtr<IConnectionPointContainer> back;
  EXPECT_EQ(point->GetConnectionPointContainer(&back), S_OK);
  EXPECT_EQ(back, container);

  CComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(&connections), S_OK);
  CONNECTDATA data[2] = {};
  ULONG fetched = 0;
  // Asks for two while only one sink is connected; Attach comes before the ASSERT, so the returned
  // reference is released even when the check fails.
  connections->Next(2, data, &fetched);
  CComPtr<IUnknown> first;
  first.Attach(data[0].pUnk);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(data[0].dwCookie, 1u);
}

TEST_F(ConnectionPoint, CookiesReuseFreedSlotsAndTheArrayGrows) {
  // The fixture's sink holds cookie 1.
  RecordingSink s2(2), s3(3), s4(4), s5(5), s6(6);
  // Cookies are slot numbers starting at 1, and the lowest free slot is handed out first: s2 gets
  // 2 and s3 gets 3. After 2 is unadvised, s4 reuses it, s5 takes 4, and s6 needs a fifth slot.
  EXPECT_EQ(advise(server, &s2), 2u);
  EXPECT_EQ(advise(server, &s3), 3u);
  EXPECT_EQ(unadvise(server, 2), S_OK);
  EXPECT_EQ(s2.references(), 1u) << "released on Unadvise";
  EXPECT_EQ(advise(server, &s4), 2u) << "the freed slot is reused";
  EXPECT_EQ(advise(server, &s5), 4u);
  EXPECT_EQ(advise(server, &s6), 5u) << "four slots taken: the array doubles";

  raiseEvent(-7);
  // Slot order: 1, 2 (s4), 3, 4 (s5), 5 (s6), for each event.
  std::vector<RecordingSink*> order = {&sink, &s4, &s3, &s5, &s6};
  // For each of the two events, sequence numbers must rise across the sinks in slot order. This
  // shows that the broadcast walks the slots rather than the advise order, since s3 was advised
  // before s4 but sits after it.
  for (std::size_t e = 0; e < 2; ++e) {
    long last = 0;
    for (RecordingSink* s : order) {
      auto events = s->events(Event::Kind::kError);
      ASSERT_EQ(events.size(), 2u);
      EXPECT_GT(events[e].sequence, last) << "sink " << events[e].sink;
      last = events[e].sequence;
    }
  }
  // s2 was unadvised before any event was raised.
  EXPECT_TRUE(s2.events().empty());
  release();  // before the sinks go
}

TEST_F(ConnectionPoint, UnadviseOfNoConnectionFails) {
  RecordingSink s2(2);
  DWORD cookie = advise(server, &s2);
  ASSERT_EQ(cookie, 2u);
  EXPECT_EQ(unadvise(server, 0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(unadvise(server, 99), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(unadvise(server, cookie), S_OK);
  EXPECT_EQ(unadvise(server, cookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(s2.references(), 1u);
}

TEST_F(ConnectionPoint, AdviseRefusesWhatIsNoSink) {
  velnor_test::NotASink other;
  HRESULT hr = S_OK;
  // Refused with CONNECT_E_CANNOTCONNECT and cookie 0, and its reference count is back to 1, so
  // the server kept no reference.
  EXPECT_EQ(advise(server, &other, &hr), 0u);
  EXPECT_EQ(hr, CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(other.references(), 1u);
  EXPECT_EQ(advise(server, nullptr, &hr), 0u);
  EXPECT_EQ(hr, E_POINTER);
}

TEST_F(ConnectionPoint, AFailingSinkDoesNotStopTheBroadcast) {
  RecordingSink s2(2);
  // The fixture's sink fails every callback; s2, in the slot after it, must still receive both
  // events.
  sink.result = E_FAIL;
  ASSERT_EQ(advise(server, &s2), 2u);
  raiseEvent(-7);
  EXPECT_EQ(errorsOf(sink), (std::vector<LONG>{-7, 0}));
  EXPECT_EQ(errorsOf(s2), (std::vector<LONG>{-7, 0}));
  release();  // before the sinks go
}

TEST_F(ConnectionPoint, ReleaseReleasesEverySinkStillAdvised) {
  RecordingSink s2(2);
  ASSERT_EQ(advise(server, &s2), 2u);
  EXPECT_GT(sink.references(), 1u);
  release();
  EXPECT_EQ(sink.references(), 1u);
  EXPECT_EQ(s2.references(), 1u);
}

TEST_F(ConnectionPoint, ASinkAdvisedFromInsideAnEventGrowsTheArraySafely) {
  RecordingSink added[6] = {RecordingSink(10), RecordingSink(11), RecordingSink(12),
                            RecordingSink(13), RecordingSink(14), RecordingSink(15)};
  bool done = false;
  // The six sinks are advised from inside the first event's broadcast, taking the connection count
  // from one to seven. The done flag stops the second event from advising them again.
  sink.setHook([&](const Event&) {
    if (done)
      return;
    done = true;
    for (RecordingSink& s : added)
      EXPECT_NE(advise(server, &s), 0u);  // grows 4 -> 8
  });
  raiseEvent(-7);
  sink.setHook(nullptr);
  for (RecordingSink& s : added) {
    EXPECT_FALSE(s.events().empty()) << "joined in time for the second event";
  }
  release();
  // After release, each sink added during the event holds only its own reference.
  for (RecordingSink& s : added)
    EXPECT_EQ(s.references(), 1u);
}

}  // namespace
