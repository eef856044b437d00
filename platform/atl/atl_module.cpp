/*
 * Keeps the server's single module object reachable through _pAtlModule and implements its lock
 * count, the per-class factory cache and registration. GetClassObject walks the object map to the
 * matching CLSID, creates that class's factory once and keeps it in the entry's pCF until Term
 * releases it. RegisterServer and UnregisterServer run each class's UpdateRegistry, which with
 * DECLARE_REGISTRY_RESOURCEID calls UpdateRegistryFromResource, and the type-library steps inside
 * one registry transaction. GetModulePath serves both the script and type-library paths and
 * rejects paths of MAX_PATH characters or more.
 */
#include "platform/atl/atl_module.h"

#include "platform/atl/registrar.h"
#include "platform/com/com_ptr.h"
#include "platform/com/registry_file.h"

#include <cstring>
#include <string>
#include <vector>

// Set by the module constructor. Until then, and after that module is destroyed, AtlModuleLock and
// AtlModuleUnlock do nothing and return 0.
CComModule* _pAtlModule = nullptr;

LONG AtlModuleLock() {
  return _pAtlModule != nullptr ? _pAtlModule->Lock() : 0;
}
LONG AtlModuleUnlock() {
  return _pAtlModule != nullptr ? _pAtlModule->Unlock() : 0;
}

CComModule::CComModule() {
  _pAtlModule = this;
}

CComModule::~CComModule() {
  Term();
  // Cleared only if no later module has replaced it.
  if (_pAtlModule == this)
    _pAtlModule = nullptr;
}

HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid) {
  m_pObjMap = p;
  m_hInst = h;
  m_plibid = plibid;
  return S_OK;
}

void CComModule::Term() {
  if (m_pObjMap == nullptr)
    return;
  // Taken out under the lock, released after it: a factory's Release may
  // lower the lock count, which a derived module may act on.
  std::vector<CComPtr<IUnknown>> factories;
  {
    CComCritSecLock<CComCriticalSection> lock(m_csObjMap);
    // The map ends at the entry whose pclsid is null. Attach hands each kept reference to the
    // vector, which releases them when it goes out of scope after the lock block.
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid != nullptr; ++e) {
      if (e->pCF != nullptr)
        factories.emplace_back().Attach(e->pCF);
      // With pCF cleared, a later GetClassObject for the class creates a new factory.
      e->pCF = nullptr;
    }
  }
}

LONG CComModule::Lock() {
  // Returns the new count. The change is atomic, so objects on any thread may call it.
  return InterlockedIncrement(&m_nLockCnt);
}
LONG CComModule::Unlock() {
  return InterlockedDecrement(&m_nLockCnt);
}

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr)
    return E_POINTER;
  *ppv = nullptr;
  if (m_pObjMap == nullptr)
    return CLASS_E_CLASSNOTAVAILABLE;
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid != nullptr; ++e) {
    if (!IsEqualCLSID(*e->pclsid, rclsid))
      continue;
    // The lock is taken only for the matching entry, so two threads asking for the same class
    // cannot both create a factory.
    CComCritSecLock<CComCriticalSection> lock(m_csObjMap);
    if (e->pCF == nullptr) {
      void* factory = nullptr;
      // The factory is asked for IUnknown, and that reference is the one kept in pCF. On failure
      // nothing is kept, and the next call tries again.
      HRESULT hr = e->pfnGetClassObject(e->pfnCreateInstance, IID_IUnknown, &factory);
      if (FAILED(hr))
        return hr;
      e->pCF = static_cast<IUnknown*>(factory);
    }
    // The caller gets a second reference. For CComClassFactory, this step from one reference to
    // two raises the module's lock count.
    return e->pCF->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::RegisterServer(BOOL bRegTypeLib, const CLSID* pCLSID) {
  // One registry transaction for the scripts and the type library, which
  // join it: a process killed part-way, or a step that fails, leaves the
  // registry as it was.
  velnor::registry::Transaction transaction;
  if (transaction.status() != ERROR_SUCCESS)
    return HRESULT_FROM_WIN32(static_cast<DWORD>(transaction.status()));
  // A null object map runs no class scripts, and neither does a pCLSID that matches no entry. Only
  // the type library step then remains.
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e != nullptr && e->pclsid != nullptr; ++e) {
    if (pCLSID != nullptr && !IsEqualCLSID(*pCLSID, *e->pclsid))
      continue;
    HRESULT hr = e->pfnUpdateRegistry(TRUE);
    if (FAILED(hr))
      return hr;
  }
  HRESULT hr = bRegTypeLib ? RegisterTypeLib() : S_OK;
  if (FAILED(hr))
    return hr;
  const LONG written = transaction.commit();
  return written == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(written));
}

HRESULT CComModule::UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID) {
  // One transaction as for registering; what was removed before a step
  // failed is written, as separate steps would have left it.
  velnor::registry::Transaction transaction;
  if (transaction.status() != ERROR_SUCCESS)
    return HRESULT_FROM_WIN32(static_cast<DWORD>(transaction.status()));
  HRESULT hr = S_OK;
  // SUCCEEDED(hr) in the condition stops the walk at the first failing class, and the type library
  // step is then skipped.
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e != nullptr && e->pclsid != nullptr && SUCCEEDED(hr);
       ++e) {
    if (pCLSID == nullptr || IsEqualCLSID(*pCLSID, *e->pclsid))
      hr = e->pfnUpdateRegistry(FALSE);
  }
  if (SUCCEEDED(hr) && bUnRegTypeLib)
    hr = UnRegisterTypeLib();
  // Commit runs even after a failure. The step's error is returned ahead of any commit error.
  const LONG written = transaction.commit();
  if (FAILED(hr))
    return hr;
  return written == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(written));
}

HRESULT CComModule::GetModulePath(char* path, DWORD chars) const {
  if (path == nullptr || chars == 0)
    return E_POINTER;
  // A larger buffer than MAX_PATH, so that a too-long path is seen whole
  // rather than cut.
  char buffer[4 * MAX_PATH];
  // When the name is cut, GetModuleFileNameA returns the buffer size, which is far above MAX_PATH,
  // so a cut path is refused below.
  DWORD length = GetModuleFileNameA(m_hInst, buffer, sizeof(buffer));
  if (length == 0) {
    DWORD error = GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  // Both limits apply. A 300-character path gives E_PATH_TOO_LONG even with chars 1000, and a
  // length of 259 needs chars of at least 260 to hold the terminator.
  if (length >= MAX_PATH || length >= chars)
    return E_PATH_TOO_LONG;
  // length + 1 copies the terminating null as well.
  std::memcpy(path, buffer, length + 1);
  return S_OK;
}

HRESULT CComModule::UpdateRegistryFromResource(UINT nResID, BOOL bRegister) {
  HRSRC resource = FindResourceA(m_hInst, MAKEINTRESOURCEA(nResID), "REGISTRY");
  if (resource == nullptr) {
    DWORD error = GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  HGLOBAL loaded = LoadResource(m_hInst, resource);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr)
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
  DWORD bytes = SizeofResource(m_hInst, resource);

  char path[MAX_PATH];
  HRESULT hr = GetModulePath(path, sizeof(path));
  if (FAILED(hr))
    return hr;

  CRegObject registrar;
  registrar.AddReplacement("MODULE", path);
  // The view is bounded by the resource size rather than by a terminating null.
  auto ran =
      registrar.RunScript(std::string_view(static_cast<const char*>(data), bytes), bRegister);
  // A failed run that carries no HRESULT of its own becomes E_FAIL.
  return ran ? S_OK : ran.code().value_or(E_FAIL);
}

namespace {

HRESULT LoadModuleTypeLib(const CComModule& module, ITypeLib** lib, std::u16string* wide_path) {
  char path[MAX_PATH];
  HRESULT hr = module.GetModulePath(path, sizeof(path));
  if (FAILED(hr))
    return hr;
  OLECHAR wide[MAX_PATH];
  // Passing -1 converts the terminator too. Each byte gives at most one UTF-16 unit, so a path
  // under MAX_PATH fits. MB_ERR_INVALID_CHARS makes an invalid byte fail the call instead of being
  // replaced.
  int chars = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH);
  if (chars <= 0)
    return HRESULT_FROM_WIN32(GetLastError());
  *wide_path = std::u16string(wide);
  // The type library is loaded from the module file itself. The wide path is returned as well,
  // because registration records it.
  return LoadTypeLib(wide_path->c_str(), lib);
}

}  // namespace

HRESULT CComModule::RegisterTypeLib() {
  CComPtr<ITypeLib> lib;
  std::u16string path;
  HRESULT hr = LoadModuleTypeLib(*this, &lib, &path);
  if (FAILED(hr))
    return hr;
  // The module's path is registered as the library's location, with no help directory.
  return ::RegisterTypeLib(lib, path.c_str(), nullptr);
}

HRESULT CComModule::UnRegisterTypeLib() {
  CComPtr<ITypeLib> lib;
  std::u16string path;
  HRESULT hr = LoadModuleTypeLib(*this, &lib, &path);
  if (FAILED(hr))
    return hr;
  TLIBATTR* attr = nullptr;
  // Unregistration is keyed by the GUID, version, locale and platform read from the library's
  // attributes. Once obtained, the attributes are freed after the call whatever its result.
  hr = lib->GetLibAttr(&attr);
  if (SUCCEEDED(hr)) {
    hr = ::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                             attr->syskind);
    lib->ReleaseTLibAttr(attr);
  }
  return hr;
}
