// Sink registration and broadcast over IConnectionPointImpl: cookies, slot
// reuse and growth, the failures of Advise and Unadvise, the copy that
// EnumConnections hands out, and the references the point counts on.
#include "platform/atl/atl_ptr.h"
#include "tests/platform/atl/test_objects.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets a fresh server and its connection point. The module lock count is taken before
// they exist, and TearDown requires it to return there, so every server and enumerator a test
// creates must be released.
class ConnectionPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Trace().lines.clear();
    base_lock_ = _pAtlModule->GetLockCount();
    // Attach adopts the returned reference without adding one.
    server_.Attach(NewServer());
    ASSERT_NE(server_, nullptr);
    point_.Attach(PointOf(server_));
    ASSERT_NE(point_, nullptr);
  }
  void TearDown() override {
    // The point is released before the server, and both are released before the lock count is
    // checked.
    point_.Release();
    server_.Release();
    EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_);
  }

  // Advises a new recording sink and returns its cookie.
  DWORD AdviseNew(const std::string& name) {
    // Each sink is owned by unique_ptr so its address stays fixed while the vector grows; the
    // point only holds a COM reference to it.
    sinks_.push_back(std::make_unique<TestSink>(name, &calls_));
    DWORD cookie = 0;
    EXPECT_EQ(point_->Advise(sinks_.back().get(), &cookie), S_OK);
    return cookie;
  }

  // AddRef followed by Release returns the current count and leaves it unchanged.
  ULONG ServerRefs() {
    server_->AddRef();
    return server_->Release();
  }

  LONG base_lock_ = 0;
  CComPtr<ITestServer> server_;
  CComPtr<IConnectionPoint> point_;
  std::vector<std::string> calls_;
  std::vector<std::unique_ptr<TestSink>> sinks_;
};

// A cookie is the slot index plus one. a, b and c fill slots 0 to 2 and get 1 to 3. Unadvising 2
// frees slot 1, and d takes it and gets cookie 2. The broadcast walks the slots in order, so d
// fires between a and c.
TEST_F(ConnectionPointTest, Advise_CookiesAreSlotPlusOneAndFreedSlotIsReused) {
  EXPECT_EQ(AdviseNew("a"), 1u);
  EXPECT_EQ(AdviseNew("b"), 2u);
  EXPECT_EQ(AdviseNew("c"), 3u);
  EXPECT_EQ(point_->Unadvise(2), S_OK);
  EXPECT_EQ(AdviseNew("d"), 2u);

  server_->Fire(7);
  EXPECT_EQ(calls_, (std::vector<std::string>{"a:7", "d:7", "c:7"}));
  // The unadvised sink got back the reference the point held.
  EXPECT_EQ(sinks_[1]->references(), 0u);
}

// The array goes from 4 slots to 8 when the fifth sink arrives, and the three slots after the
// fifth sink stay empty.
TEST_F(ConnectionPointTest, Advise_FifthSinkDoublesTheArray) {
  auto* impl = static_cast<CTestServer*>(server_.p);
  EXPECT_EQ(impl->m_sinks.GetSize(), 0);
  for (int i = 0; i < 4; ++i)
    AdviseNew("s" + std::to_string(i));
  EXPECT_EQ(impl->m_sinks.GetSize(), 4);
  EXPECT_EQ(AdviseNew("fifth"), 5u);
  EXPECT_EQ(impl->m_sinks.GetSize(), 8);
  for (int i = 5; i < 8; ++i)
    EXPECT_EQ(impl->m_sinks.GetAt(i), nullptr);
}

TEST_F(ConnectionPointTest, Unadvise_UnknownCookiesFail) {
  DWORD cookie = AdviseNew("a");
  // Cookie 0 would stand for slot -1. 5 lies past the four slots, and 2 names a slot that was
  // never filled.
  EXPECT_EQ(point_->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point_->Unadvise(5), CONNECT_E_NOCONNECTION);  // beyond the 4 slots
  EXPECT_EQ(point_->Unadvise(0xFFFFFFFFu), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point_->Unadvise(2), CONNECT_E_NOCONNECTION);  // empty slot
  EXPECT_EQ(point_->Unadvise(cookie), S_OK);
  // The first Unadvise cleared the slot, so the same cookie fails the second time.
  EXPECT_EQ(point_->Unadvise(cookie), CONNECT_E_NOCONNECTION);  // twice
  EXPECT_EQ(sinks_[0]->references(), 0u);
}

// Each failure zeroes the cookie it was given and keeps no reference. An object without the sink
// interface gets CONNECT_E_CANNOTCONNECT; a null sink or a null cookie pointer gets E_POINTER.
TEST_F(ConnectionPointTest, Advise_FailuresLeaveCookieZero) {
  PlainUnknown plain;
  DWORD cookie = 99;
  EXPECT_EQ(point_->Advise(&plain, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(plain.references(), 0u);

  cookie = 99;
  EXPECT_EQ(point_->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(cookie, 0u);

  TestSink sink("a");
  EXPECT_EQ(point_->Advise(&sink, nullptr), E_POINTER);
  EXPECT_EQ(sink.references(), 0u);
}

// One failing sink does not stop the broadcast. Fire returns the last sink's result: a returns
// E_FAIL and b returns S_FALSE, so Fire gives S_FALSE.
TEST_F(ConnectionPointTest, Broadcast_ReachesEverySinkWhateverTheyReturn) {
  AdviseNew("a");
  AdviseNew("b");
  sinks_[0]->result = E_FAIL;
  sinks_[1]->result = S_FALSE;
  EXPECT_EQ(server_->Fire(1), S_FALSE);  // the last sink's result
  EXPECT_EQ(calls_, (std::vector<std::string>{"a:1", "b:1"}));
}

// A sink advised from inside an event grows the array under the running
// broadcast, which must go on over the new storage.
TEST_F(ConnectionPointTest, Broadcast_SurvivesArrayGrowthFromInsideAnEvent) {
  for (int i = 0; i < 4; ++i)
    AdviseNew("s" + std::to_string(i));
  TestSink late("late", &calls_);
  DWORD late_cookie = 0;
  // The cookie guard makes sure the late sink is advised only once, even if sink s0 is called
  // again.
  sinks_[0]->on_event = [&](int) {
    if (late_cookie == 0) {
      EXPECT_EQ(point_->Advise(&late, &late_cookie), S_OK);
    }
  };
  server_->Fire(3);
  // The late sink fills slot 4 of the grown array, gets cookie 5, and is reached in the same
  // broadcast.
  EXPECT_EQ(late_cookie, 5u);
  EXPECT_EQ(calls_, (std::vector<std::string>{"s0:3", "s1:3", "s2:3", "s3:3", "late:3"}));
  EXPECT_EQ(point_->Unadvise(late_cookie), S_OK);
}

// The snapshot holds cookies 1 and 3. Sink a counts the point's reference and the copy's, which
// makes 2. After Unadvise(1) the point's reference is gone, but Next adds one, so the count is 2
// again. From position 1 only one entry remains, so Skip(5) gives S_FALSE.
TEST_F(ConnectionPointTest, EnumConnections_IsACopyWithItsOwnReferences) {
  AdviseNew("a");
  AdviseNew("b");
  AdviseNew("c");
  ASSERT_EQ(point_->Unadvise(2), S_OK);

  CComPtr<IEnumConnections> connections;
  ASSERT_EQ(point_->EnumConnections(&connections), S_OK);
  EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_ + 2);  // server and enumerator
  EXPECT_EQ(sinks_[0]->references(), 2u);

  // Changes after the copy do not show in it.
  ASSERT_EQ(point_->Unadvise(1), S_OK);
  AdviseNew("d");

  CONNECTDATA data[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(connections->Next(4, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].dwCookie, 1u);
  EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(sinks_[0].get()));
  EXPECT_EQ(data[1].dwCookie, 3u);
  EXPECT_EQ(data[1].pUnk, static_cast<IUnknown*>(sinks_[2].get()));
  EXPECT_EQ(sinks_[0]->references(), 2u);  // the copy's and the one Next gave out
  for (ULONG i = 0; i < fetched; ++i)
    data[i].pUnk->Release();

  CComPtr<IEnumConnections> clone;
  ASSERT_EQ(connections->Reset(), S_OK);
  ASSERT_EQ(connections->Skip(1), S_OK);
  ASSERT_EQ(connections->Clone(&clone), S_OK);
  EXPECT_EQ(connections->Skip(5), S_FALSE);
  connections.Release();
  // The clone shares the copy, so releasing the original enumerator leaves a's copy reference.
  EXPECT_EQ(sinks_[0]->references(), 1u);  // still held by the clone's shared copy
  EXPECT_EQ(clone->Next(1, data, nullptr), S_OK);
  EXPECT_EQ(data[0].dwCookie, 3u);
  data[0].pUnk->Release();
  // Under COM rules, asking for more than one element requires a fetched pointer.
  EXPECT_EQ(clone->Next(2, data, nullptr), E_POINTER);
  clone.Release();
  EXPECT_EQ(sinks_[0]->references(), 0u);
  // The remaining lock is the server, still held by the fixture.
  EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_ + 1);
}

// The point answers IUnknown with itself but counts the reference on the server, which adds one.
// Other interfaces null the output and give E_NOINTERFACE. Its container is the server's, an
// unknown IID finds no point, and the enumeration lists this one point only.
TEST_F(ConnectionPointTest, Point_AnswersItsInterfacesAndCountsOnTheServer) {
  ULONG before = ServerRefs();
  CComPtr<IUnknown> unk;
  ASSERT_EQ(point_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  EXPECT_EQ(unk, static_cast<IUnknown*>(point_));
  EXPECT_EQ(ServerRefs(), before + 1);
  unk.Release();
  EXPECT_EQ(ServerRefs(), before);

  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(point_->QueryInterface(IID_ITestServer, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  IID iid = GUID_NULL;
  EXPECT_EQ(point_->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_ITestSink));

  CComPtr<IConnectionPointContainer> from_point;
  CComPtr<IConnectionPointContainer> from_server;
  ASSERT_EQ(point_->GetConnectionPointContainer(&from_point), S_OK);
  ASSERT_EQ(server_->QueryInterface(IID_IConnectionPointContainer,
                                    reinterpret_cast<void**>(&from_server)),
            S_OK);
  EXPECT_EQ(from_point, from_server);

  IConnectionPoint* none = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(from_server->FindConnectionPoint(IID_ITestOther, &none), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none, nullptr);

  CComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(from_server->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* listed[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(listed[0], point_);
  listed[0]->Release();
  points.Release();

  from_point.Release();
  from_server.Release();
  EXPECT_EQ(ServerRefs(), before);
}

// Destroying the server with sinks still advised releases each sink's reference exactly once,
// which brings each count to 0.
TEST_F(ConnectionPointTest, ServerRelease_ReleasesEachAdvisedSinkOnce) {
  AdviseNew("a");
  AdviseNew("b");
  point_.Release();
  server_.Release();
  EXPECT_EQ(sinks_[0]->references(), 0u);
  EXPECT_EQ(sinks_[1]->references(), 0u);
}

// AtlAdvise goes through the server's container: the first sink gets cookie 1. An unknown IID
// gives CONNECT_E_NOCONNECTION and zeroes the cookie. A null object gives E_INVALIDARG, and an
// object that is no container gives E_NOINTERFACE.
TEST_F(ConnectionPointTest, AtlAdvise_FindsThePointAndAdvises) {
  TestSink sink("a", &calls_);
  DWORD cookie = 0;
  EXPECT_EQ(AtlAdvise(server_, &sink, IID_ITestSink, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  server_->Fire(2);
  EXPECT_EQ(calls_, (std::vector<std::string>{"a:2"}));
  EXPECT_EQ(AtlUnadvise(server_, IID_ITestSink, cookie), S_OK);
  EXPECT_EQ(sink.references(), 0u);

  EXPECT_EQ(AtlAdvise(server_, &sink, IID_ITestOther, &cookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(AtlAdvise(nullptr, &sink, IID_ITestSink, &cookie), E_INVALIDARG);
  PlainUnknown plain;
  EXPECT_EQ(AtlAdvise(&plain, &sink, IID_ITestSink, &cookie), E_NOINTERFACE);
}

}  // namespace
