// The Ostrel library: the shared server module over CNICANserver. The type
// library stays registered on unregistering (Pimbry serves the same one).
#include "can_server/core/server_module.h"
#include "can_server/nican/ni_can_server.h"

// The module object's class. Its one override, the lock count's decrement,
// does nothing beyond the count: the library never ends a process of its own.
class CExeModule : public CComModule {
 public:
  LONG Unlock() override { return CComModule::Unlock(); }
};

VELNOR_SERVER_MODULE(CExeModule, CNICANserver, CLSID_NICANserver, TypeLibOnUnregister::kKeep)
