// The NI-CAN stand-in's process-wide state: attribute sets waiting for an
// open, and the open objects by handle. Internal to platform/nican.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/nican/nican.h"
#include "platform/vcan/rx_batch.h"
#include "platform/vcan/vcan.h"

namespace nican {

struct Config {
  std::uint32_t start_on_open = 1;
  std::uint32_t baud_rate = 125000;
  std::uint32_t read_queue_length = 140;
  std::uint32_t write_queue_length = 10;
  std::uint32_t comp_std = 0, mask_std = 0, comp_xtd = 0, mask_xtd = 0;
};

struct Object {
  std::string name;  // lower case, "canN"
  Config config;     // fixed at open
  std::unique_ptr<vcan::Port> port;
  // The receive side: frames and status in batches; an overrun is taken off
  // the bus with its batch and reported by the next read.
  std::unique_ptr<vcan::RxBatch> rx;
  // Error and warning bits that the last receive-side wait reported.
  std::atomic<NCTYPE_STATE> reported_levels{0};
};

// The bus number of an object name "canN" (N 0..255, no leading zeros, "can"
// in any case), or -1.
int busOf(const char* name);

class ObjectTable {
 public:
  static ObjectTable& instance();  // never destroyed

  // The stored attributes for `name` (defaults when none were configured).
  Config config(const std::string& name);
  // NICAN_ERR_ALREADY_OPEN while `name` is open.
  NCTYPE_STATUS setConfig(const std::string& name, const Config& config);

  bool isOpen(const std::string& name);
  // 0 and the handle, or NICAN_ERR_ALREADY_OPEN when an open raced this one.
  NCTYPE_STATUS add(std::shared_ptr<Object> object, NCTYPE_OBJH* handle);
  std::shared_ptr<Object> find(NCTYPE_OBJH handle);
  std::shared_ptr<Object> remove(NCTYPE_OBJH handle);

 private:
  std::mutex lock_;
  std::map<std::string, Config> configs_;                   // guarded by lock_
  std::map<NCTYPE_OBJH, std::shared_ptr<Object>> objects_;  // guarded by lock_
  NCTYPE_OBJH next_ = 1;                                    // guarded by lock_
};

}  // namespace nican
