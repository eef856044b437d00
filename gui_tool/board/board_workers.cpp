#include "gui_tool/board/board_workers.h"

#include <memory>

#include "platform/ui/winuser.h"

namespace {

struct Started {
  CBoardWorkers* workers;
  std::function<void()> work;
};

}  // namespace

CBoardWorkers::CBoardWorkers() : m_idle(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}

CBoardWorkers::~CBoardWorkers() {
  // A worker that has just signalled m_idle may still be releasing the lock.
  { std::lock_guard<std::mutex> hold(m_lock); }
  CloseHandle(m_idle);
}

bool CBoardWorkers::start(std::function<void()> work) {
  auto started = std::make_unique<Started>(Started{this, std::move(work)});
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_running++ == 0) {
      ResetEvent(m_idle);
    }
  }
  HANDLE thread = CreateThread(nullptr, 0, threadMain, started.get(), 0, nullptr);
  if (thread == nullptr) {
    finished();
    return false;
  }
  (void)started.release();  // the new thread owns it now
  CloseHandle(thread);
  return true;
}

DWORD WINAPI CBoardWorkers::threadMain(LPVOID parameter) {
  CBoardWorkers* workers = nullptr;
  {
    std::unique_ptr<Started> started(static_cast<Started*>(parameter));
    workers = started->workers;
    {
      std::lock_guard<std::mutex> hold(workers->m_lock);
      workers->m_threads.insert(GetCurrentThreadId());
    }
    started->work();
  }
  // Last touch of anything the port window owns.
  workers->finished();
  return 0;
}

void CBoardWorkers::finished() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_threads.erase(GetCurrentThreadId());
  if (--m_running == 0) {
    SetEvent(m_idle);
  }
}

void CBoardWorkers::waitAll() {
  while (velnorWaitServingMessages(1, &m_idle, INFINITE) != WAIT_OBJECT_0) {
  }
}

bool CBoardWorkers::waitAll(DWORD milliseconds) {
  return velnorWaitServingMessages(1, &m_idle, milliseconds) == WAIT_OBJECT_0;
}

void CBoardWorkers::endWorkerBoxes() {
  std::lock_guard<std::mutex> hold(m_lock);
  for (const DWORD thread : m_threads) {
    // A worker that never made a message queue has no box to end.
    PostThreadMessageA(thread, WM_QUIT, 0, 0);
  }
}

int CBoardWorkers::running() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_running;
}
