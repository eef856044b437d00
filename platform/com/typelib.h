// Type libraries: our own text format, its model, an ITypeLib over it, and
// the registration of a library under HKCR\TypeLib.
//
// File format (UTF-8 text, one statement a line):
//
//   velnor-typelib 1
//   # a comment; blank lines are ignored
//   library VELNORLib
//   uuid {A7A2FF40-67DE-11D5-8C88-008048E6BF45}
//   version 2.0
//   lcid 0x409
//   helpstring "velnor 2.0 Type Library"
//   importlib stdole2.tlb
//
//   interface ICANserver : IUnknown
//   uuid {F16C28A0-482A-11D3-90CC-00A0C9AFE6B6}
//   helpstring "ICANserver Interface"
//   flags 0
//   method 3 createBUS id 0x60010000 returns HRESULT helpstring "method createBUS"
//   param [in] I1* name_bus
//   param [in] I1* parameters
//   method 6 getErrorMessage id 0x60010003
//   param [in] I4 error
//   param [out] VARIANT* message
//   end
//
//   record _FILETIME size 8
//   field ULONG dwLowDateTime
//   field ULONG dwHighDateTime
//   end
//
// Rules:
// - The first statement is the signature "velnor-typelib 1"; then the library
//   statements, then any number of interface and record blocks, each closed
//   by "end". The blocks keep their order in the model.
// - A line is split into words at blanks and tabs. A word beginning with '"'
//   is a string running to the next unescaped '"'; inside it \" is a quote
//   and \\ a backslash. Nothing may follow the last word but a comment.
// - Library statements: "library <name>" (required, first), "uuid <guid>"
//   (required), "version <major>.<minor>" (required, each 0..65535),
//   "lcid <n>" (default 0), "helpstring <string>", "helpfile <string>",
//   "flags <n>" (LIBFLAGS, default 0), "syskind win32|win64" (default
//   win32), "importlib <file>" (any number).
// - "interface <name> : <base>" starts an interface; inside it "uuid <guid>"
//   (required), "helpstring <string>", "flags <n>" (TYPEFLAGS, default 0) and
//   methods. "method <slot> <name>" is followed by key/value pairs in any
//   order: "id <n>" (member id, required), "returns <type>" (default
//   HRESULT), "helpstring <string>". Each "param <direction> <type> <name>"
//   line adds a parameter to the method above it; the direction is one of
//   [in], [out], [in,out] or [] (none).
// - "record <name> size <bytes>" starts a record; inside it "uuid <guid>"
//   (optional), "helpstring <string>", and "field <type> <name>" lines.
// - Numbers are decimal or 0x-prefixed hexadecimal. Names and type names are
//   single words. Type names are kept as written (I1*, UI1, _FILETIME*, ...).
// - Any other statement, a missing required statement, a duplicate name or a
//   missing "end" is an error: the whole file is refused with a message that
//   names the line.
//
// Registration writes under HKEY_CLASSES_ROOT:
//   TypeLib\{LIBID}\<major>.<minor>            default = help string
//   TypeLib\{LIBID}\<major>.<minor>\<lcid hex>\<win32|win64>  default = file path
//   TypeLib\{LIBID}\<major>.<minor>\FLAGS      default = LIBFLAGS (decimal)
//   TypeLib\{LIBID}\<major>.<minor>\HELPDIR    default = help directory
// Versions are written in hexadecimal as on Windows ("2.0", "1.a").
#pragma once

#include "platform/base/result.h"
#include "platform/com/com.h"

#include <string>
#include <string_view>
#include <vector>

using MEMBERID = LONG;
using DISPID = LONG;

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801C);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);
constexpr HRESULT TYPE_E_IOERROR = static_cast<HRESULT>(0x80028CA2);

extern const IID IID_ITypeLib;

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

namespace velnor::typelib {

enum class Direction { kNone, kIn, kOut, kInOut };

struct Param {
  std::string name;
  std::string type;
  Direction direction = Direction::kNone;
};

struct Method {
  unsigned slot = 0;
  std::string name;
  MEMBERID id = 0;
  std::string return_type = "HRESULT";
  std::string help;
  std::vector<Param> params;
};

struct Field {
  std::string name;
  std::string type;
};

// One interface or record, in file order.
struct Type {
  enum class Kind { kInterface, kRecord };
  Kind kind = Kind::kInterface;
  std::string name;
  GUID guid = GUID_NULL;  // GUID_NULL for a record without uuid
  std::string help;
  unsigned flags = 0;           // interface: TYPEFLAGS
  std::string base;             // interface: base interface name
  std::vector<Method> methods;  // interface
  unsigned size = 0;            // record: size in bytes
  std::vector<Field> fields;    // record
};

struct Library {
  std::string name;
  GUID libid = GUID_NULL;
  WORD major = 0;
  WORD minor = 0;
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN32;
  WORD flags = 0;
  std::string help;
  std::string help_file;
  std::vector<std::string> imports;
  std::vector<Type> types;

  const Type* find(std::string_view type_name) const;
};

// Parses the text form: the library, or a failure whose message is
// "line N: ..."; never throws for bad input.
Result<Library> parse(std::string_view text);

}  // namespace velnor::typelib

// The loaded library. The standard methods follow COM; velnorModel gives the
// parsed content for code and tests that need more than TLIBATTR.
struct ITypeLib : IUnknown {
  STDMETHOD_(UINT, GetTypeInfoCount)() = 0;
  STDMETHOD(GetLibAttr)(TLIBATTR** attr) = 0;
  STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* attr) = 0;
  // index -1 documents the library itself. Any out pointer may be null.
  STDMETHOD(GetDocumentation)
  (INT index, BSTR* name, BSTR* doc_string, DWORD* help_context, BSTR* help_file) = 0;
  virtual const velnor::typelib::Library& velnorModel() const = 0;

 protected:
  ~ITypeLib() = default;
};

// Loads a type library from a file in the format above, or, when the path
// names a shared library, from that library's TYPELIB 1 resource. Errors:
// E_POINTER, E_INVALIDARG (null/empty path), TYPE_E_CANTLOADLIBRARY (no such
// file or library, or no TYPELIB resource), TYPE_E_INVDATAREAD (bad content).
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib);
// Same from bytes already in memory (a resource); `lib` gets a new reference.
HRESULT velnorLoadTypeLibFromMemory(const void* data, std::size_t bytes, ITypeLib** lib);

// Writes the keys listed above; `help_dir` null means the directory of
// `full_path`. A path of MAX_PATH characters or more gives E_PATH_TOO_LONG.
// Registry failures give TYPE_E_REGISTRYACCESS.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR full_path, LPCOLESTR help_dir);
// Removes <lcid>\<syskind> of that version, the version key once no other
// locale is left under it, and the LIBID key once it is empty.
// TYPE_E_REGISTRYACCESS when that version is not registered.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
