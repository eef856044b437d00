// CNICANserver: the server object of Ostrel, the shared server core over
// NI-CAN channels. Created as CComObject<CNICANserver> by the module's class
// factory; its registration script is the module's REGISTRY 101.
#pragma once

#include "can_server/core/can_server_core.h"
#include "can_server/nican/can_scan.h"

class CNICANserver : public CCanServerCore<CNICANserver, CCanScan, &CLSID_NICANserver> {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)

  // CComObject<CNICANserver> is what Release deletes; virtual all the same.
  virtual ~CNICANserver() = default;
};
