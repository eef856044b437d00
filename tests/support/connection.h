// Advising and unadvising a sink on a CAN server's ICanCallBack connection
// point, the way a client of the server does it.
#pragma once

#include "can_server/interface/can_server.h"

namespace velnor_test {

// The first failing step's result, or Advise's; *cookie is 0 unless it worked.
HRESULT adviseSink(IUnknown* server, IUnknown* sink, DWORD* cookie);
HRESULT unadviseSink(IUnknown* server, DWORD cookie);

}  // namespace velnor_test
