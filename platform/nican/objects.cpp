// Object names, attribute sets and the handle table of the NI-CAN stand-in.
#include "platform/nican/objects.h"

#include <cctype>

namespace nican {

// Accepts "can" in any case followed by one to three decimal digits. For example "CAN12" gives 12,
// while "can012", "can" and "can1234" give -1, as does a null name or any value above
// vcan::kMaxBusNumber.
int busOf(const char* name) {
  if (!name) {
    return -1;
  }
  for (int i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != "can"[i]) {
      return -1;
    }
  }
  const char* digits = name + 3;
  int value = 0;
  int count = 0;
  // count rises after each digit, so a fourth digit is refused before it is added into value,
  // which keeps value at most 999.
  for (const char* p = digits; *p; ++p, ++count) {
    if (!std::isdigit(static_cast<unsigned char>(*p)) || count >= 3) {
      return -1;
    }
    value = value * 10 + (*p - '0');
  }
  if (count == 0 || (count > 1 && digits[0] == '0') || value > vcan::kMaxBusNumber) {
    return -1;
  }
  return value;
}

ObjectTable& ObjectTable::instance() {
  // Never destroyed: server threads may still call in while the process exits.
  static auto* table = new ObjectTable;
  return *table;
}

// Returns a copy, so a later setConfig cannot change a Config already handed to an open.
Config ObjectTable::config(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = configs_.find(name);
  return it == configs_.end() ? Config{} : it->second;
}

NCTYPE_STATUS ObjectTable::setConfig(const std::string& name, const Config& config) {
  std::lock_guard<std::mutex> guard(lock_);
  // Refuses while any open object carries this name, and the stored set then stays as it was.
  for (const auto& [handle, object] : objects_) {
    if (object->name == name) {
      return NICAN_ERR_ALREADY_OPEN;
    }
  }
  configs_[name] = config;
  return NICAN_SUCCESS;
}

bool ObjectTable::isOpen(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [handle, object] : objects_) {
    if (object->name == name) {
      return true;
    }
  }
  return false;
}

// Checks the name again under the lock, because isOpen and add are separate calls and another open
// of the same name may have been added in between.
NCTYPE_STATUS ObjectTable::add(std::shared_ptr<Object> object, NCTYPE_OBJH* handle) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [h, other] : objects_) {
    if (other->name == object->name) {
      return NICAN_ERR_ALREADY_OPEN;
    }
  }
  // Handles are never reused. Once next_ wraps to 0, which means no object, every later add fails.
  if (next_ == 0) {
    return NICAN_ERR_DRIVER;  // handles ran out after 2^32 opens
  }
  *handle = next_++;
  objects_.emplace(*handle, std::move(object));
  return NICAN_SUCCESS;
}

std::shared_ptr<Object> ObjectTable::find(NCTYPE_OBJH handle) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : it->second;
}

// Hands the shared object back so the caller can finish with it outside the lock; threads still
// holding a copy from find keep it alive.
std::shared_ptr<Object> ObjectTable::remove(NCTYPE_OBJH handle) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = objects_.find(handle);
  if (it == objects_.end()) {
    return nullptr;
  }
  auto object = std::move(it->second);
  objects_.erase(it);
  return object;
}

}  // namespace nican
