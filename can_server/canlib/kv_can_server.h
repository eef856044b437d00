// CKVCANserver: Pimbry's server class, the shared server core over CANlib
// channels, bound to CLSID_KVCANserver and registered by REGISTRY 101.
#pragma once

#include "can_server/canlib/kv_can_scan.h"
#include "can_server/core/can_server_core.h"

class CKVCANserver : public CCanServerCore<CKVCANserver, CKVCanScan, &CLSID_KVCANserver> {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)

 protected:
  ~CKVCANserver() = default;  // destroyed only as CComObject<CKVCANserver>
};
