// A bus segment mapped as raw memory, as a corrupting process of the same
// user would see it.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/vcan/segment.h"

namespace vcan_test {

// The segment of bus `number` mapped as raw memory, as a hostile process of
// the same user would see it.
class RawSegment {
 public:
  explicit RawSegment(int number) {
    fd_ = shm_open(vcan::segmentName(number).c_str(), O_RDWR, 0);
    if (fd_ >= 0) {
      void* map =
          mmap(nullptr, sizeof(vcan::SegmentLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      layout_ = map == MAP_FAILED ? nullptr : static_cast<vcan::SegmentLayout*>(map);
    }
  }
  ~RawSegment() {
    if (layout_) {
      munmap(layout_, sizeof(vcan::SegmentLayout));
    }
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  vcan::SegmentLayout* operator->() const { return layout_; }
  explicit operator bool() const { return layout_ != nullptr; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  vcan::SegmentLayout* layout_ = nullptr;
};

}  // namespace vcan_test
