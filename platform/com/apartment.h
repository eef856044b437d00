// Inside velnor_com: whether the calling thread has entered an apartment.
#pragma once

#include "platform/com/com.h"

namespace velnor::com {
bool hasApartment();
}  // namespace velnor::com
