// Module resources: files embedded in a shared library (or program) at build
// time and found through the loaded module, as FindResourceA/LoadResource do
// for a Windows module.
//
// CMake: velnor_embed_resource(<target> TYPE <REGISTRY|TYPELIB|...> ID <n>
// FILE <path>) compiles the file's bytes into <target>. The generated source
// registers them at load time with velnorRegisterResource, keyed by the
// module that holds them (velnorModuleFromAddress of the data), and removes
// them again when the module is unloaded. <target> must link velnor_com.
//
// Lookup is by module, type and name: two libraries that each carry a
// REGISTRY 101 never see each other's. Type and string names compare
// case-insensitively; a name "#101" is the same as MAKEINTRESOURCEA(101).
#pragma once

#include "platform/win32/win32.h"

#include <cstddef>
#include <cstdint>

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

#define MAKEINTRESOURCEA(i) \
  (reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)

// module null means the program itself. Returns null (GetLastError
// ERROR_RESOURCE_NAME_NOT_FOUND / ERROR_RESOURCE_TYPE_NOT_FOUND) when absent.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// Used by the generated sources of velnor_embed_resource. The data must stay
// valid until velnorUnregisterResource; both are safe from static
// constructors and destructors of any module.
void velnorRegisterResource(HMODULE module, const char* type, unsigned id, const void* data,
                            std::size_t bytes);
void velnorUnregisterResource(HMODULE module, const char* type, unsigned id);
