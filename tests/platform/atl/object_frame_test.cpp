// The object frame and creation: QueryInterface over the interface map, the
// teardown order and the module's lock count, the class factory's results
// and lifetime, and the object lock.
#include "platform/atl/atl_ptr.h"
#include "tests/platform/atl/test_objects.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The binary's object map; the module itself is defined in test_module.cpp.
BEGIN_OBJECT_MAP(TestObjectMap)
OBJECT_ENTRY(CLSID_TestServer, CTestServer)
END_OBJECT_MAP()

class ObjectFrameTest : public ::testing::Test {
 protected:
  // The module is re-initialised with this file's map and no instance handle, and the trace is
  // cleared. The lock count is recorded first, so every check below compares against it rather
  // than against zero.
  void SetUp() override {
    _pAtlModule->Init(TestObjectMap, nullptr);
    Trace().lines.clear();
    Trace().final_construct_result = S_OK;
    base_lock_ = _pAtlModule->GetLockCount();
  }
  // Term runs before the lock-count check. The check fails if a test leaves an object, factory or
  // server lock alive.
  void TearDown() override {
    _pAtlModule->Term();
    Trace().final_construct_result = S_OK;
    EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_);
  }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
  // returning void. On failure it returns an empty pointer, and callers ASSERT on that.
  CComPtr<IClassFactory> Factory() {
    CComPtr<IClassFactory> factory;
    EXPECT_EQ(_pAtlModule->GetClassObject(CLSID_TestServer, IID_IClassFactory,
                                          reinterpret_cast<void**>(&factory)),
              S_OK);
    return factory;
  }

  // Builds the text the trace records for the module lock, relative to the start of the test; with
  // base_lock_ 3, Lock(1) gives "lock=4".
  std::string Lock(LONG delta) { return "lock=" + std::to_string(base_lock_ + delta); }

  // The module lock count seen in SetUp.
  LONG base_lock_ = 0;
};

TEST_F(ObjectFrameTest, QueryInterface_AnswersExactlyTheMap) {
  ITestServer* server = NewServer();
  ASSERT_NE(server, nullptr);
  CComPtr<IUnknown> unk1;
  CComPtr<IUnknown> unk2;
  CComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(server->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk1)), S_OK);
  ASSERT_EQ(
      server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
      S_OK);
  ASSERT_EQ(container->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk2)), S_OK);
  EXPECT_EQ(unk1, unk2);                            // one identity
  EXPECT_EQ(unk1, static_cast<IUnknown*>(server));  // IUnknown is the first entry

  // Interfaces absent from the server's map are refused, and the out pointer is nulled. It is
  // preset to 1 so that the nulling can be observed.
  for (const IID* iid :
       {&IID_IDispatch, &IID_IConnectionPoint, &IID_ITestSink, &IID_IClassFactory}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(server->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  // A null out pointer gives E_POINTER.
  EXPECT_EQ(server->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // Every reference taken by QueryInterface is dropped first. Then the server's Release returning
  // 0 proves that those references were counted on the same object.
  unk1.Release();
  unk2.Release();
  container.Release();
  EXPECT_EQ(server->Release(), 0u);
}

TEST_F(ObjectFrameTest, LastRelease_RunsFinalReleaseThenUnlocksThenDestroys) {
  ITestServer* server = NewServer();
  ASSERT_NE(server, nullptr);
  // A live object raises the module lock by one.
  EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_ + 1);
  TestSink sink("sink");
  // With this set, the sink records its own release in the trace, so its place in the teardown
  // order can be checked.
  sink.trace_release = true;
  IConnectionPoint* point = PointOf(server);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  // The test gives up its connection point reference here, so the server's count alone decides
  // when teardown runs.
  point->Release();

  // An extra AddRef/Release pair returns 1 and adds no trace lines. Only constructor and
  // FinalConstruct are recorded so far.
  server->AddRef();
  EXPECT_EQ(server->Release(), 1u);
  EXPECT_EQ(Trace().lines.size(), 2u);  // nothing happens before the last Release
  EXPECT_EQ(server->Release(), 0u);

  EXPECT_EQ(Trace().lines,
            (std::vector<std::string>{
                "constructor " + Lock(0),  // before CComObject raises it
                "FinalConstruct " + Lock(1), "FinalRelease " + Lock(1), "destructor " + Lock(0),
                "release sink " + Lock(0),  // the connection point goes after
            }));
  // The connection point let go of the sink while the server was destroyed.
  EXPECT_EQ(sink.references(), 0u);
}

TEST_F(ObjectFrameTest, CComObjectCreateInstance_FailedFinalConstructLeavesNothing) {
  Trace().final_construct_result = E_ACCESSDENIED;
  // The out pointer is preset to 1 so the test can see CreateInstance null it on failure.
  CComObject<CTestServer>* object = reinterpret_cast<CComObject<CTestServer>*>(1);
  EXPECT_EQ(CComObject<CTestServer>::CreateInstance(&object), E_ACCESSDENIED);
  EXPECT_EQ(object, nullptr);
  // The object was destroyed after FinalConstruct failed, and the module lock was already back at
  // its base when the destructor ran.
  EXPECT_EQ(Trace().lines.back(), "destructor " + Lock(0));
  EXPECT_EQ(CComObject<CTestServer>::CreateInstance(nullptr), E_POINTER);
}

TEST_F(ObjectFrameTest, GetClassObject_MakesOneFactoryAndChecksItsArguments) {
  CComPtr<IClassFactory> first = Factory();
  CComPtr<IClassFactory> second = Factory();
  // A second request returns the same factory instead of a new one.
  EXPECT_EQ(first, second);
  // While a client holds the factory, it counts on the module.
  EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_ + 1);
  // The lock stays raised until the last client reference goes: two references count once.
  first.Release();
  EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_ + 1);
  second.Release();
  EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_);

  void* out = reinterpret_cast<void*>(1);
  // An unknown CLSID gives CLASS_E_CLASSNOTAVAILABLE, a null out pointer gives E_POINTER, and an
  // IID the factory lacks gives E_NOINTERFACE. The failures that have an out pointer leave it
  // null.
  EXPECT_EQ(_pAtlModule->GetClassObject(IID_ITestOther, IID_IClassFactory, &out),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(_pAtlModule->GetClassObject(CLSID_TestServer, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(_pAtlModule->GetClassObject(CLSID_TestServer, IID_ITestServer, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ObjectFrameTest, GetClassObject_ConcurrentFirstRequestsShareOneFactory) {
  constexpr int kThreads = 8;
  CComPtr<IClassFactory> got[kThreads];
  // Each thread gets its own slot in got, so the results never share an output.
  struct Arg {
    IClassFactory** slot;
  } args[kThreads];
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    args[i].slot = &got[i];
    // The lambda captures nothing, so it converts to a plain thread routine. Its exit code is the
    // HRESULT from GetClassObject.
    threads[i] = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          auto* arg = static_cast<Arg*>(p);
          return static_cast<DWORD>(_pAtlModule->GetClassObject(
              CLSID_TestServer, IID_IClassFactory, reinterpret_cast<void**>(arg->slot)));
        },
        &args[i], 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  // All threads are joined before got is read. Their handles are closed here.
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  // Every slot holds the same pointer as the first one, so only one factory was created under the
  // race. The CComPtrs release it at scope end, before TearDown checks the lock.
  for (IClassFactory* factory : got) {
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, got[0]);
  }
}

TEST_F(ObjectFrameTest, FactoryCreateInstance_Results) {
  CComPtr<IClassFactory> factory = Factory();
  ASSERT_NE(factory, nullptr);

  PlainUnknown outer;
  void* out = reinterpret_cast<void*>(1);
  // Aggregation is refused before construction, so the trace stays empty.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(Trace().lines.empty());  // no object was made
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestServer, nullptr), E_POINTER);

  // An interface the class lacks: the new object is destroyed again.
  out = reinterpret_cast<void*>(1);
  // The object is built and then destroyed because IDispatch is not in its map. The destructor
  // sees Lock(1) because the factory the test holds still counts on the module.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Trace().lines.back(), "destructor " + Lock(1));  // the factory's own count
  Trace().lines.clear();

  // A failing FinalConstruct result is passed back unchanged, and the object is destroyed.
  Trace().final_construct_result = E_FAIL;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestServer, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Trace().lines.back(), "destructor " + Lock(1));
  Trace().final_construct_result = S_OK;

  ITestServer* server = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestServer, reinterpret_cast<void**>(&server)),
            S_OK);
  // One count comes from the held factory and one from the live object.
  EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_ + 2);
  EXPECT_EQ(server->Fire(1), S_OK);  // the object lock was initialised
  server->Release();
  factory.Release();
}

TEST_F(ObjectFrameTest, LockServer_HoldsTheModule) {
  CComPtr<IClassFactory> factory = Factory();
  ASSERT_NE(factory, nullptr);
  factory.Release();  // only the module's reference is left
  // LockServer(TRUE) keeps the module count raised after the client reference is gone.
  CComPtr<IClassFactory> again = Factory();
  EXPECT_EQ(again->LockServer(TRUE), S_OK);
  again.Release();
  EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_ + 1);
  again = Factory();
  // LockServer(FALSE) undoes it, and the count returns to base.
  EXPECT_EQ(again->LockServer(FALSE), S_OK);
  again.Release();
  EXPECT_EQ(_pAtlModule->GetLockCount(), base_lock_);
}

// A broadcast holds the object lock: a sink may re-enter it on its own
// thread (advise from inside an event), while another thread's Advise waits
// until the broadcast is over.
TEST_F(ObjectFrameTest, ObjectLock_ReentrantForOwnerExclusiveForOthers) {
  ITestServer* server = NewServer();
  ASSERT_NE(server, nullptr);
  IConnectionPoint* point = PointOf(server);
  // Manual-reset events, created unsignalled.
  HANDLE inside = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE go_on = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  TestSink blocker("blocker");
  TestSink nested("nested");
  DWORD nested_cookie = 0;
  // Runs on the firing thread during the broadcast. It advises a second sink while the object lock
  // is held, reports that it is inside, and then blocks until go_on, which keeps the broadcast
  // open.
  blocker.on_event = [&](int) {
    EXPECT_EQ(point->Advise(&nested, &nested_cookie), S_OK);  // same thread, lock held
    SetEvent(inside);
    WaitForSingleObject(go_on, INFINITE);
  };
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&blocker, &cookie), S_OK);

  // Shared with both threads and living on this stack, so both threads are joined below before it
  // goes out of scope.
  struct Ctx {
    ITestServer* server;
    IConnectionPoint* point;
    TestSink* late;
    DWORD late_cookie;
    HANDLE advised;
  } ctx{server, point, nullptr, 0, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  TestSink late("late");
  ctx.late = &late;

  HANDLE firing = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        static_cast<Ctx*>(p)->server->Fire(1);
        return 0;
      },
      &ctx, 0, nullptr);
  // The second thread starts only once the broadcast holds the lock.
  ASSERT_EQ(WaitForSingleObject(inside, INFINITE), WAIT_OBJECT_0);
  HANDLE advising = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* c = static_cast<Ctx*>(p);
        c->point->Advise(c->late, &c->late_cookie);
        SetEvent(c->advised);
        return 0;
      },
      &ctx, 0, nullptr);
  // The other thread cannot get in while the broadcast runs.
  EXPECT_EQ(WaitForSingleObject(ctx.advised, 100), WAIT_TIMEOUT);
  // Lets the blocker return, which ends the broadcast and frees the lock for the waiting Advise.
  SetEvent(go_on);
  EXPECT_EQ(WaitForSingleObject(ctx.advised, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(firing, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(advising, INFINITE), WAIT_OBJECT_0);
  // The cookies show the order: after the blocker, the nested Advise got 2 inside the broadcast,
  // and the other thread got 3 only after the broadcast ended.
  EXPECT_EQ(nested_cookie, 2u);
  EXPECT_EQ(ctx.late_cookie, 3u);

  for (HANDLE h : {inside, go_on, ctx.advised, firing, advising})
    CloseHandle(h);
  // Releasing the point and the server releases every advised sink.
  point->Release();
  server->Release();
  EXPECT_EQ(late.references(), 0u);
  EXPECT_EQ(nested.references(), 0u);
}

TEST(CriticalSectionTest, TermDeletesOnlyWhenInitialised) {
  CComCriticalSection cs;
  EXPECT_FALSE(cs.IsInitialized());
  EXPECT_EQ(cs.Term(), S_OK);  // never initialised: nothing to delete
  EXPECT_EQ(cs.Init(), S_OK);
  EXPECT_TRUE(cs.IsInitialized());
  cs.Lock();
  cs.Lock();  // re-entrant
  cs.Unlock();
  cs.Unlock();
  // Term after Init deletes the section and clears IsInitialized.
  EXPECT_EQ(cs.Term(), S_OK);
  EXPECT_FALSE(cs.IsInitialized());
}

}  // namespace
