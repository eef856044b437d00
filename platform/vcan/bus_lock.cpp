// The bus lock: a word in the segment taken with atomic operations, slept on
// with a bounded futex wait, and taken over from a holder whose process is
// gone, which the kernel tells through the holder's owner-token lock.
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/vcan/segment.h"

namespace vcan {
namespace {

// The lock is held for short copies only: spin a little before sleeping,
// which spares the writer and the reader a futex round trip each time they
// meet.
constexpr int kLockSpins = 200;
// How long a holder may keep the lock before a waiter asks whether it still
// lives. A live holder keeps it for microseconds; this only bounds how late
// a dead one is noticed.
constexpr std::int64_t kOwnerCheckNs = 2'000'000;
// Tokens tried one after another when the hinted one is taken.
constexpr int kTokenTries = 64;

flock tokenByte(std::uint32_t token) {
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kOwnerLockBase + static_cast<off_t>(token);
  lock.l_len = 1;
  return lock;
}

bool tryTake(std::uint32_t* word, std::uint32_t expected, std::uint32_t desired) {
  return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED);
}

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

std::uint32_t takeOwnerToken(int fd, BusLock& lock) {
  for (int attempt = 0; attempt < kTokenTries; ++attempt) {
    // The hint lives in the segment, so any value may come back: map it
    // onto 1..kLockTokenMask. A token still held by a live mapping is
    // refused by the kernel, whatever the hint said.
    std::uint32_t hint = __atomic_fetch_add(&lock.next_token, 1u, __ATOMIC_RELAXED);
    std::uint32_t token = hint % kLockTokenMask + 1;
    flock byte = tokenByte(token);
    if (fcntl(fd, F_OFD_SETLK, &byte) == 0) {
      return token;
    }
    if (errno != EAGAIN && errno != EACCES) {
      return 0;
    }
  }
  errno = EAGAIN;
  return 0;
}

bool Segment::ownerAlive(std::uint32_t token) const {
  if (token == token_) {
    return true;  // the query below cannot see this mapping's own lock
  }
  if (token == 0) {
    return false;  // no mapping has it
  }
  flock byte = tokenByte(token);
  if (fcntl(fd_, F_OFD_GETLK, &byte) != 0) {
    return true;  // cannot tell: keep waiting, within the bound
  }
  return byte.l_type != F_UNLCK;
}

Segment::Lock::Lock(Segment& segment) : segment_(segment) {
  lock();
}

Segment::Lock::~Lock() {
  if (held_) {
    unlock();
  }
}

// Not analysed: the analysis cannot follow a capability taken with atomic
// operations, nor the repair that runs once it is taken over.
bool Segment::Lock::lock() VELNOR_NO_THREAD_SAFETY_ANALYSIS {
  std::uint32_t* word = &segment_.layout_->lock.word;
  const std::uint32_t me = segment_.token_;
  if (tryTake(word, 0, me)) {
    held_ = true;
    return true;
  }
  for (int spin = 0; spin < kLockSpins; ++spin) {
    cpuRelax();
    if (__atomic_load_n(word, __ATOMIC_RELAXED) == 0 && tryTake(word, 0, me)) {
      held_ = true;
      return true;
    }
  }
  held_ = waitForLock();
  return held_;
}

// Not analysed: see lock().
bool Segment::Lock::waitForLock() VELNOR_NO_THREAD_SAFETY_ANALYSIS {
  std::uint32_t* word = &segment_.layout_->lock.word;
  // Taken from here on with the contended mark: other threads may still
  // sleep on the word, and the release must wake the next of them.
  const std::uint32_t me = segment_.token_ | kLockContended;
  const std::int64_t start = monotonicNs();
  const std::int64_t deadline = start + kLockWaitMs * 1'000'000LL;
  std::int64_t next_check = start + kOwnerCheckNs;
  for (;;) {
    std::uint32_t seen = __atomic_load_n(word, __ATOMIC_RELAXED);
    if (seen == 0) {
      if (tryTake(word, 0, me)) {
        return true;
      }
      continue;
    }
    std::int64_t now = monotonicNs();
    if (now >= next_check) {
      if (!segment_.ownerAlive(seen & kLockTokenMask)) {
        // The holder died (maybe inside a change), or the word names
        // nobody: take the lock over and bring the segment back to a
        // consistent state before anyone relies on it.
        if (tryTake(word, seen, me)) {
          segment_.repairLocked();
          return true;
        }
        continue;
      }
      next_check = now + kOwnerCheckNs;
    }
    if (now >= deadline) {
      // Taken for good by a live process, or by bytes that name one: the
      // caller reports the bus as unusable.
      return false;
    }
    if ((seen & kLockContended) == 0 &&
        !__atomic_compare_exchange_n(word, &seen, seen | kLockContended, false, __ATOMIC_RELAXED,
                                     __ATOMIC_RELAXED)) {
      continue;
    }
    std::int64_t until = std::min(deadline, next_check);
    futexWait(word, seen | kLockContended, (until - now + 999) / 1000);
  }
}

void Segment::Lock::unlock() {
  std::uint32_t* word = &segment_.layout_->lock.word;
  if (__atomic_exchange_n(word, 0u, __ATOMIC_RELEASE) & kLockContended) {
    syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
  }
  held_ = false;
}

}  // namespace vcan
