// The ATL subset the servers are written against: module and object map,
// object frame with interface map, class factory, connection points, smart
// pointer and the registrar. Link velnor_atl.
//
// A server class:
//
//   class CServer : public CComObjectRootEx<CComMultiThreadModel>,
//                   public CComCoClass<CServer, &CLSID_Server>,
//                   public IServer,
//                   public CProxyISink<CServer>,   // IConnectionPointImpl<CServer, &IID_ISink>
//                   public IConnectionPointContainerImpl<CServer> {
//    public:
//     DECLARE_REGISTRY_RESOURCEID(101)
//     BEGIN_COM_MAP(CServer)
//       COM_INTERFACE_ENTRY(IServer)
//       COM_INTERFACE_ENTRY(IConnectionPointContainer)
//     END_COM_MAP()
//     BEGIN_CONNECTION_POINT_MAP(CServer)
//       CONNECTION_POINT_ENTRY(IID_ISink)
//     END_CONNECTION_POINT_MAP()
//   };
//
//   CComModule _Module;
//   BEGIN_OBJECT_MAP(ObjectMap)
//     OBJECT_ENTRY(CLSID_Server, CServer)
//   END_OBJECT_MAP()
#pragma once

#include "platform/atl/atl_base.h"
#include "platform/atl/atl_connpt.h"
#include "platform/atl/atl_factory.h"
#include "platform/atl/atl_module.h"
#include "platform/atl/atl_object.h"
#include "platform/atl/atl_unk_array.h"
#include "platform/atl/registrar.h"
#include "platform/com/com_ptr.h"
