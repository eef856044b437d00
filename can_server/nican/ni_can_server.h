// CNICANserver: Ostrel's server class, the shared server core over NI-CAN
// channels, bound to CLSID_NICANserver and registered by REGISTRY 101.
#pragma once

#include "can_server/core/can_server_core.h"
#include "can_server/nican/ni_can_scan.h"

class CNICANserver : public CCanServerCore<CNICANserver, CCanScan, &CLSID_NICANserver> {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)

 protected:
  ~CNICANserver() = default;  // destroyed only as CComObject<CNICANserver>
};
