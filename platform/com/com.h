// The COM subset the system is written against: result codes, GUIDs, the
// base interfaces, BSTR and VARIANT, apartments, activation of in-process
// servers, the registry (HKEY_CLASSES_ROOT kept in a file), type libraries
// and module resources. Implemented in libvelnor_com.so, which clients and
// servers share, so a process has one registry view and one apartment table.
#pragma once

#include "platform/win32/win32.h"

#include <string>

using HRESULT = LONG;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using VARTYPE = USHORT;
using SCODE = LONG;

// Only the sign bit decides, so S_FALSE (1) counts as success just like S_OK.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
// Zero and negative values (success or already an HRESULT) pass through; a positive Win32 code
// keeps its low 16 bits under 0x8007, e.g. 2 becomes 0x80070002. x is expanded more than once, so
// pass no expression with side effects.
#define HRESULT_FROM_WIN32(x)                             \
  (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x) \
                                : static_cast<HRESULT>(((x)&0x0000FFFF) | 0x80070000))

constexpr HRESULT S_OK = 0;
// A success that means "nothing there" or "already done": the activation registry reader returns
// it for an absent value and CoInitializeEx for a nested call.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = static_cast<HRESULT>(0x80040151);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801D);
constexpr HRESULT TYPE_E_INVDATAREAD = static_cast<HRESULT>(0x80028018);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4A);
// HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE): a path of 260 characters or more.
constexpr HRESULT E_PATH_TOO_LONG = static_cast<HRESULT>(0x8007007A);

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

// Compares field by field, so only the GUID's values matter, never any bytes between fields.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
    return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i])
      return false;
  return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
  return IsEqualGUID(a, b);
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
  return IsEqualGUID(a, b);
}
// Lets GUIDs be compared with ==; since IID and CLSID are aliases of GUID, they use it too.
inline bool operator==(REFGUID a, REFGUID b) {
  return IsEqualGUID(a, b);
}

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Braced form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex when
// formatting, either case when parsing. Parse returns false on bad text.
bool velnorGuidFromString(const char* text, GUID* guid);
// Activation builds the HKCR\CLSID\{...} key from this text, so registered key names must use the
// same braced form.
std::string velnorGuidToString(REFGUID guid);
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int buffer_chars);

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID IID_IDispatch;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_IEnumConnections;
extern const IID IID_IEnumConnectionPoints;

// Base of every interface: each successful QueryInterface or AddRef hands the caller one
// reference, given back with Release. The protected destructor stops deleting an object through an
// interface pointer, so destruction goes through Release.
struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** object) = 0;
  STDMETHOD_(ULONG, AddRef)() = 0;
  STDMETHOD_(ULONG, Release)() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// Returned by a server's DllGetClassObject; CoCreateInstance requests it as IID_IClassFactory and
// then calls CreateInstance.
struct IClassFactory : IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) = 0;
  STDMETHOD(LockServer)(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

struct IConnectionPoint;
struct IConnectionPointContainer;

// One advised sink together with the cookie Advise returned for it.
struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};
using LPCONNECTDATA = CONNECTDATA*;

struct IEnumConnections : IUnknown {
  STDMETHOD(Next)(ULONG count, LPCONNECTDATA data, ULONG* fetched) = 0;
  STDMETHOD(Skip)(ULONG count) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumConnections** copy) = 0;

 protected:
  ~IEnumConnections() = default;
};

struct IEnumConnectionPoints : IUnknown {
  STDMETHOD(Next)(ULONG count, IConnectionPoint** points, ULONG* fetched) = 0;
  STDMETHOD(Skip)(ULONG count) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumConnectionPoints** copy) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};

// Delivers events of the interface named by GetConnectionInterface to sinks registered through
// Advise; the cookie Advise returns is what Unadvise takes back.
struct IConnectionPoint : IUnknown {
  STDMETHOD(GetConnectionInterface)(IID* iid) = 0;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) = 0;
  STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) = 0;
  STDMETHOD(Unadvise)(DWORD cookie) = 0;
  STDMETHOD(EnumConnections)(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

// FindConnectionPoint looks up a point by the event interface's IID.
struct IConnectionPointContainer : IUnknown {
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) = 0;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// BSTR: length-prefixed UTF-16, NUL-terminated; null is the empty string.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT chars);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// VariantClear releases resources only for VT_BSTR, VT_DISPATCH and VT_UNKNOWN; the other types
// hold plain values.
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
};

// vt says which union member is live; VariantInit sets VT_EMPTY and zeroes the value through
// llVal.
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    SHORT iVal;
    BYTE bVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    SCODE scode;
    LONGLONG llVal;
  };
};
using VARIANTARG = VARIANT;
void VariantInit(VARIANT* variant);
HRESULT VariantClear(VARIANT* variant);

// Apartments, one per thread.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
// COINIT_MULTITHREADED is 0, so CoInitializeEx treats any flags without this bit as multithreaded;
// a later call on the same thread in the other mode fails with RPC_E_CHANGED_MODE.
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
HRESULT CoInitializeEx(LPVOID reserved, DWORD co_init);
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

// Activation of in-process servers through HKCR\CLSID\{...}\InprocServer32.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
// CoGetClassObject checks only the in-process server bit; a context without it gives
// REGDB_E_CLASSNOTREG, so CLSCTX_LOCAL_SERVER alone never activates anything.
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
// Reads the default value of HKCR\<ProgID>\CLSID and parses it as a braced GUID.
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, LPCLSID clsid);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID reserved, REFIID riid,
                         LPVOID* object);
// Needs an apartment on the calling thread; the server library is loaded on first use and stays
// loaded until CoFreeUnusedLibraries finds it unloadable.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid,
                         LPVOID* object);
// Fills the current system time as a FILETIME; a null pointer gives E_INVALIDARG.
HRESULT CoFileTimeNow(FILETIME* time);
// Unloads the libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Entry points of an in-process server library.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

#include "platform/com/registry.h"
#include "platform/com/resources.h"
#include "platform/com/typelib.h"
