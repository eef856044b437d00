/*
 * Tracks one kind of operation under a mutex: a click creates or cancels the current
 * CCancelSignal, and the worker then calls begin and end with the signal it was given. Comparing
 * that signal with m_current tells a worker whether a cancel or a newer click has taken over, and
 * in that case it leaves the busy flag alone.
 */
#include "gui_tool/board/busy_state.h"

CCancelSignal::CCancelSignal() : m_event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CCancelSignal::~CCancelSignal() {
  CloseHandle(m_event);
}

void CCancelSignal::signal() {
  SetEvent(m_event);
}

bool CCancelSignal::signalled() {
  return WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0;
}

std::shared_ptr<CCancelSignal> CBusyState::clickStart() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_current) {
    m_current->signal();
    m_current.reset();
    m_busy = false;
    return nullptr;
  }
  m_current = std::make_shared<CCancelSignal>();
  return m_current;
}

void CBusyState::abandon(const std::shared_ptr<CCancelSignal>& operation) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_current == operation) {
    m_current.reset();
    m_busy = false;
  }
}

bool CBusyState::cancel() {
  std::lock_guard<std::mutex> hold(m_lock);
  const bool running = m_current != nullptr;
  if (m_current) {
    m_current->signal();
    m_current.reset();
  }
  m_busy = false;
  return running;
}

bool CBusyState::begin(const std::shared_ptr<CCancelSignal>& operation) {
  std::lock_guard<std::mutex> hold(m_lock);
  // A cancel or a second click has already reset m_current or set the event, so this worker must
  // not raise the flag.
  if (m_current != operation || operation->signalled()) {
    return false;
  }
  m_busy = true;
  return true;
}

void CBusyState::end(const std::shared_ptr<CCancelSignal>& operation) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Set even when superseded, so the finished operation's event reads as done.
  operation->signal();
  if (m_current == operation) {
    m_current.reset();
    m_busy = false;
  }
}

bool CBusyState::busy() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_busy;
}
