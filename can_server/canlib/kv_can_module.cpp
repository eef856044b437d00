// The Pimbry library: the shared server module over CKVCANserver. Its module
// object is a plain CComModule; unregistering removes the type library too.
#include "can_server/canlib/kv_can_server.h"
#include "can_server/core/server_module.h"

VELNOR_SERVER_MODULE(CComModule, CKVCANserver, CLSID_KVCANserver, TypeLibOnUnregister::kRemove)
