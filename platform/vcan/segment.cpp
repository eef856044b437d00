// Creating, mapping and locking a bus segment; futex waits; the clock.
#include "platform/vcan/segment.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vcan {
namespace {

// Time the opener of an existing segment gives its creator to finish.
constexpr int kInitWaitMs = 2000;
constexpr std::int64_t kSweepIntervalNs = 50'000'000;

std::string errno_text(const char* what, const std::string& name) {
  return std::string(what) + " " + name + ": " + std::strerror(errno);
}

void sleep_ms(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&ts, nullptr);
}

bool init_mutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) {
    return false;
  }
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutex_init(mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

}  // namespace

std::unique_ptr<Segment> Segment::open(const std::string& name, std::string* error) {
  const std::size_t size = sizeof(SegmentLayout);
  bool creator = true;
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    creator = false;
    fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  }
  if (fd < 0) {
    if (error) {
      *error = errno_text("cannot open bus segment", name);
    }
    return nullptr;
  }
  if (creator) {
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
      if (error) {
        *error = errno_text("cannot size bus segment", name);
      }
      close(fd);
      shm_unlink(name.c_str());
      return nullptr;
    }
  } else {
    // The creator sizes the segment right after creating it.
    struct stat st {};
    for (int waited = 0;; ++waited) {
      if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) >= size ||
          waited >= kInitWaitMs) {
        break;
      }
      sleep_ms(1);
    }
    if (static_cast<std::size_t>(st.st_size) != size) {
      if (error) {
        *error = "bus segment " + name + " has another size (another version of vcan?)";
      }
      close(fd);
      return nullptr;
    }
  }
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) {
    if (error) {
      *error = errno_text("cannot map bus segment", name);
    }
    return nullptr;
  }
  auto* layout = static_cast<SegmentLayout*>(map);
  if (creator) {
    // A new segment is zero-filled: every slot is free.
    if (!init_mutex(&layout->lock)) {
      if (error) {
        *error = "cannot initialise the lock of bus segment " + name;
      }
      munmap(map, size);
      shm_unlink(name.c_str());
      return nullptr;
    }
    layout->magic = kSegmentMagic;
    layout->version = kSegmentVersion;
    layout->size = size;
    __atomic_store_n(&layout->ready, 1u, __ATOMIC_RELEASE);
  } else {
    for (int waited = 0; __atomic_load_n(&layout->ready, __ATOMIC_ACQUIRE) == 0; ++waited) {
      if (waited >= kInitWaitMs) {
        if (error) {
          *error = "bus segment " + name + " was never initialised (its creator died?)";
        }
        munmap(map, size);
        return nullptr;
      }
      sleep_ms(1);
    }
    if (layout->magic != kSegmentMagic || layout->version != kSegmentVersion ||
        layout->size != size) {
      if (error) {
        *error = "bus segment " + name + " has another layout (another version of vcan?)";
      }
      munmap(map, size);
      return nullptr;
    }
  }
  return std::unique_ptr<Segment>(new Segment(layout, size));
}

Segment::~Segment() {
  munmap(layout_, size_);
}

Segment::Lock::Lock(Segment& segment) : segment_(segment) {
  lock();
}

Segment::Lock::~Lock() {
  if (held_) {
    unlock();
  }
}

void Segment::Lock::lock() {
  int rc = pthread_mutex_lock(&segment_.layout_->lock);
  if (rc == EOWNERDEAD) {
    // The owner died inside a change: make the lock usable again and bring
    // the segment back to a consistent state before anyone relies on it.
    pthread_mutex_consistent(&segment_.layout_->lock);
    segment_.repair_locked();
  } else if (rc != 0) {
    // Only reachable when a repairing process died as well; nothing can
    // use this bus any more, and carrying on would corrupt it.
    std::fprintf(stderr, "vcan: bus lock unusable (%s)\n", std::strerror(rc));
    std::abort();
  }
  held_ = true;
}

void Segment::Lock::unlock() {
  pthread_mutex_unlock(&segment_.layout_->lock);
  held_ = false;
}

void Segment::repair_locked() {
  for (auto& slot : layout_->slots) {
    if (slot.tail < slot.head || slot.tail - slot.head > kRxRingFrames) {
      slot.head = slot.tail;
    }
  }
  sweep_dead_locked();
}

void Segment::sweep_dead_locked() {
  for (auto& slot : layout_->slots) {
    if (slot.in_use && kill(slot.pid, 0) != 0 && errno == ESRCH) {
      slot.in_use = 0;
      slot.on_bus = 0;
      slot.waiters = 0;
      bump_locked(slot);
    }
  }
  layout_->last_sweep_ns = static_cast<std::uint64_t>(monotonic_ns());
}

void Segment::maybe_sweep_locked() {
  auto now = static_cast<std::uint64_t>(monotonic_ns());
  if (now - layout_->last_sweep_ns > static_cast<std::uint64_t>(kSweepIntervalNs)) {
    sweep_dead_locked();
  }
}

void push_frame_locked(SlotState& slot, const Frame& frame) {
  if (slot.tail - slot.head >= kRxRingFrames) {
    ++slot.head;
    ++slot.counters.lost;
    slot.overrun = 1;
  }
  slot.ring[slot.tail % kRxRingFrames] = frame;
  ++slot.tail;  // after the frame is in place: a lock repair keeps whole frames
  if (frame.error) {
    if (slot.rx_errors < 255) {
      ++slot.rx_errors;
    }
  } else if (slot.rx_errors > 0) {
    --slot.rx_errors;
  }
  bump_locked(slot);
}

void bump_locked(SlotState& slot) {
  __atomic_fetch_add(&slot.wake_seq, 1u, __ATOMIC_SEQ_CST);
}

void wake_all(SlotState& slot) {
  syscall(SYS_futex, &slot.wake_seq, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void futex_wait(std::uint32_t* word, std::uint32_t expected, long timeout_ms) {
  timespec ts{};
  timespec* timeout = nullptr;
  if (timeout_ms >= 0) {
    ts.tv_sec = timeout_ms / 1000;
    ts.tv_nsec = (timeout_ms % 1000) * 1'000'000L;
    timeout = &ts;
  }
  // EAGAIN (the word changed), EINTR and ETIMEDOUT all send the caller back
  // to look at the slot again.
  syscall(SYS_futex, word, FUTEX_WAIT, expected, timeout, nullptr, 0);
}

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

BusState state_of(const SlotState& slot) {
  if (slot.bus_off) {
    return BusState::kBusOff;
  }
  if (slot.tx_errors >= kErrorPassiveLimit || slot.rx_errors >= kErrorPassiveLimit) {
    return BusState::kErrorPassive;
  }
  return BusState::kErrorActive;
}

std::uint64_t filetime_now() {
  // 369 years between 1601-01-01 and 1970-01-01, in seconds.
  constexpr std::uint64_t kEpochDelta = 11644473600ull;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<std::uint64_t>(ts.tv_sec) + kEpochDelta) * 10'000'000ull +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

}  // namespace vcan
