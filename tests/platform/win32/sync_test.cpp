// Threads, events, waits and critical sections.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/win32/win32.h"

namespace {

// Closes a non-null handle at scope end and converts to HANDLE wherever one is expected.
struct Handle {
  HANDLE value;
  explicit Handle(HANDLE h) : value(h) {}
  ~Handle() {
    if (value != nullptr)
      CloseHandle(value);
  }
  operator HANDLE() const { return value; }
};

// Signals the event passed as the thread argument; 7 becomes the thread's exit code.
DWORD WINAPI setEventThread(LPVOID event) {
  SetEvent(static_cast<HANDLE>(event));
  return 7;
}

// The event is unsignalled, so a zero wait returns at once and a 20 ms wait runs out.
TEST(Event, WaitTimesOutWhenNotSignalled) {
  Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
}

// Each event starts signalled. A manual-reset event passes both waits, while an auto-reset event
// is used up by the first; ResetEvent clears either kind.
TEST(Event, ManualResetStaysSignalledAutoResetReleasesOneWait) {
  struct Case {
    BOOL manual;
    DWORD second_wait;
  };
  for (Case c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
    Handle event(CreateEventA(nullptr, c.manual, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << c.manual;
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second_wait) << c.manual;
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << c.manual;
  }
}

// The new thread sets the auto-reset event, releasing the INFINITE wait; the thread's handle is
// signalled once it exits.
TEST(Event, SignalledFromAnotherThreadWakesWaiter) {
  Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  Handle thread(CreateThread(nullptr, 0, setEventThread, event.value, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
}

// ready counts started threads, and the second one sets started. One SetEvent of an auto-reset
// event lets exactly one wait succeed, whether a thread already waits or arrives later. So woken
// is 1 after the first thread ends and 2 after the second SetEvent.
TEST(Event, AutoResetSetOnceReleasesExactlyOneOfTwoWaiters) {
  Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  Handle started(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  struct Shared {
    HANDLE event, started;
    std::atomic<int> woken{0}, ready{0};
  } shared{event.value, started.value};
  auto waiter = [](LPVOID p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    if (++s->ready == 2)
      SetEvent(s->started);
    if (WaitForSingleObject(s->event, INFINITE) == WAIT_OBJECT_0)
      ++s->woken;
    return 0;
  };
  Handle a(CreateThread(nullptr, 0, waiter, &shared, 0, nullptr));
  Handle b(CreateThread(nullptr, 0, waiter, &shared, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  SetEvent(event);
  HANDLE both[] = {a, b};
  // One thread ends; the other still waits until the second SetEvent.
  DWORD first = WaitForMultipleObjects(2, both, FALSE, 5000);
  // Either index 0 or 1 may come first.
  ASSERT_LT(first, WAIT_OBJECT_0 + 2);
  EXPECT_EQ(shared.woken.load(), 1);
  SetEvent(event);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(shared.woken.load(), 2);
}

// Wait-any reports index 1, the lowest signalled; wait-all times out while e0 is unset and
// succeeds once it is set.
TEST(Wait, MultipleObjectsReportsLowestSignalledIndex) {
  Handle e0(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle e1(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  Handle e2(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  HANDLE handles[] = {e0, e1, e2};
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 10), WAIT_TIMEOUT);
  SetEvent(e0);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_OBJECT_0);
}

TEST(Wait, WaitAllTakesAutoResetEventsOnlyWhenAllAreSignalled) {
  Handle manual(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle automatic(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  HANDLE handles[] = {manual, automatic};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_TIMEOUT);
  // The failed wait-all must not have consumed the auto-reset event.
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
}

// A handle closed once fails a second close and every wait with ERROR_INVALID_HANDLE, and a null
// handle fails too. One bad handle fails the whole wait. The same handle twice in a wait-all and a
// count of 0 are refused.
TEST(Wait, BadArgumentsFail) {
  Handle event(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  // A raw HANDLE, so nothing closes it again at scope end.
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  HANDLE mixed[] = {event, closed};
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
  HANDLE twice[] = {event, event};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForMultipleObjects(0, mixed, FALSE, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(closed));
}

// go releases the thread; entered tells the main thread that it has started.
struct Gate {
  HANDLE go;
  HANDLE entered;
};

DWORD WINAPI gatedThread(LPVOID p) {
  auto* gate = static_cast<Gate*>(p);
  SetEvent(gate->entered);
  WaitForSingleObject(gate->go, INFINITE);
  return 42;
}

// While the thread blocks on go, its exit code reads STILL_ACTIVE and its handle is unsignalled.
// After go it returns 42, which becomes the exit code.
TEST(Thread, ExitCodeIsStillActiveUntilTheThreadEnds) {
  Handle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Gate gate{go, entered};
  DWORD id = 0;
  Handle thread(CreateThread(nullptr, 0, gatedThread, &gate, 0, &id));
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  ASSERT_EQ(WaitForSingleObject(entered, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  // The handle stays signalled.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
}

// Closing the only handle while the thread runs must not stop it: the thread still gets past go
// and sets finished. A raw HANDLE, since it is closed by hand.
TEST(Thread, HandleClosedWhileRunningLetsTheThreadFinish) {
  Handle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle finished(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  struct Args {
    Gate gate;
    HANDLE finished;
  } args{{go, entered}, finished};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        gatedThread(&a->gate);
        SetEvent(a->finished);
        return 0;
      },
      &args, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(entered, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(finished, 5000), WAIT_OBJECT_0);
}

// A suspended thread does not run, so ran stays unset for 20 ms; ResumeThread returns the earlier
// suspend count, 1.
TEST(Thread, SuspendedThreadStartsOnResume) {
  Handle ran(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle thread(CreateThread(nullptr, 0, setEventThread, ran.value, CREATE_SUSPENDED, nullptr));
  EXPECT_EQ(WaitForSingleObject(ran, 20), WAIT_TIMEOUT);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ran, 0), WAIT_OBJECT_0);
}

// Each thread writes its id into its own slot, and the main thread's id is appended; all nine must
// differ.
TEST(Thread, IdsAreUniquePerThread) {
  constexpr int kThreads = 8;
  std::vector<DWORD> ids(kThreads);
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.push_back(CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          *static_cast<DWORD*>(p) = GetCurrentThreadId();
          return 0;
        },
        &ids[static_cast<std::size_t>(i)], 0, nullptr));
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads.data(), TRUE, 5000), WAIT_OBJECT_0);
  for (HANDLE t : threads)
    CloseHandle(t);
  ids.push_back(GetCurrentThreadId());
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (std::size_t j = i + 1; j < ids.size(); ++j)
      EXPECT_NE(ids[i], ids[j]);
}

// The owner enters three times (two Enter calls, one TryEnter). Another thread's TryEnter fails
// while the section is held; got starts TRUE, so FALSE shows that thread ran and was refused.
TEST(CriticalSection, ReentrantForOwnerExclusiveForOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // must not deadlock
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  struct Args {
    CRITICAL_SECTION* cs;
    BOOL got = TRUE;
  } args{&cs};
  Handle other(CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        a->got = TryEnterCriticalSection(a->cs);
        if (a->got)
          LeaveCriticalSection(a->cs);
        return 0;
      },
      &args, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(args.got);
  // One leave for each of the three entries before the section is deleted.
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

// Each round adds two and takes one, so each thread nets kRounds; four threads reach 40000 only if
// no update is lost.
TEST(Interlocked, CountersAgreeAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 10000;
  struct Shared {
    LONG volatile value = 0;
  } shared;
  auto work = [](LPVOID p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    for (int i = 0; i < kRounds; ++i) {
      InterlockedIncrement(&s->value);
      InterlockedIncrement(&s->value);
      InterlockedDecrement(&s->value);
    }
    return 0;
  };
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.push_back(CreateThread(nullptr, 0, work, &shared, 0, nullptr));
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads.data(), TRUE, 10000), WAIT_OBJECT_0);
  for (HANDLE t : threads)
    CloseHandle(t);
  EXPECT_EQ(shared.value, kThreads * kRounds);

  LONG volatile v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  // CompareExchange returns the old value and writes only when the value equals the comparand:
  // comparand 8 leaves 9, and comparand 9 sets 1.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);  // no exchange
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
  EXPECT_EQ(v, 1);
}

}  // namespace
