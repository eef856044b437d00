// The loaded type library (ITypeLib over the parsed model) and LoadTypeLib.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/com/com.h"
#include "platform/com/text.h"
#include "platform/com/unknown_impl.h"

namespace {

using velnor::typelib::Library;

// Wraps an immutable parsed model. The reference count starts at 1 for the reference handed to the
// caller, and the private destructor leaves releasing as the only way to free it.
class TypeLib final : public velnor::com::UnknownImpl<ITypeLib, IID_ITypeLib> {
 public:
  // Created with the reference LoadTypeLib hands out.
  explicit TypeLib(Library model) : UnknownImpl(1), model_(std::move(model)) {}

  STDMETHODIMP_(UINT) GetTypeInfoCount() override { return static_cast<UINT>(model_.types.size()); }

  // The caller must hand the result back to ReleaseTLibAttr, which deletes it.
  STDMETHODIMP GetLibAttr(TLIBATTR** attr) override {
    if (attr == nullptr)
      return E_INVALIDARG;
    *attr = new (std::nothrow) TLIBATTR{model_.libid, model_.lcid,  model_.syskind,
                                        model_.major, model_.minor, model_.flags};
    return *attr == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

  STDMETHODIMP GetDocumentation(INT index, BSTR* name, BSTR* doc_string, DWORD* help_context,
                                BSTR* help_file) override {
    // Index -1 documents the library; types are numbered 0 to size - 1.
    if (index < -1 || index >= static_cast<INT>(model_.types.size()))
      return TYPE_E_ELEMENTNOTFOUND;
    const std::string& item_name =
        index == -1 ? model_.name : model_.types[static_cast<std::size_t>(index)].name;
    const std::string& doc =
        index == -1 ? model_.help : model_.types[static_cast<std::size_t>(index)].help;
    // An empty string gives a null BSTR, not an empty one.
    auto text = [](const std::string& value) -> BSTR {
      if (value.empty())
        return nullptr;
      std::u16string wide = velnor::com::toUtf16(value);
      return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    };
    if (name != nullptr)
      *name = text(item_name);
    if (doc_string != nullptr)
      *doc_string = text(doc);
    if (help_context != nullptr)
      *help_context = 0;
    if (help_file != nullptr)
      *help_file = text(model_.help_file);
    return S_OK;
  }

  const Library& velnorModel() const override { return model_; }

 private:
  ~TypeLib() = default;

  const Library model_;
};

bool isSharedLibrary(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char magic[4] = {};
  // Checks for the four-byte ELF magic; an unreadable or short file counts as not a library and
  // goes to loadFromFile.
  bool elf = read(fd, magic, sizeof magic) == 4 && std::memcmp(magic,
                                                               "\x7f"
                                                               "ELF",
                                                               4) == 0;
  close(fd);
  return elf;
}

HRESULT loadFromLibrary(const std::string& path, ITypeLib** lib) {
  // A library the process has loaded already is found again, not run twice.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return TYPE_E_CANTLOADLIBRARY;
  link_map* map = nullptr;
  HMODULE module = nullptr;
  // The library's dynamic section lies inside it, so it names the same module its embedded
  // resources were registered under.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr)
    module = velnorModuleFromAddress(map->l_ld);
  HRESULT hr = TYPE_E_CANTLOADLIBRARY;
  if (module != nullptr) {
    // Only the TYPELIB resource with id 1 is used.
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), "TYPELIB");
    if (resource != nullptr) {
      const void* data = LockResource(LoadResource(module, resource));
      hr = velnorLoadTypeLibFromMemory(data, SizeofResource(module, resource), lib);
    }
  }
  // The model holds its own strings, so the library can be closed once parsing is done.
  dlclose(handle);
  return hr;
}

HRESULT loadFromFile(const std::string& path, ITypeLib** lib) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return TYPE_E_CANTLOADLIBRARY;
  std::string text;
  char buffer[8192];
  ssize_t got;
  // The loop stops once more than 16 MiB has been read, overshooting by at most one buffer: a file
  // of exactly 16 MiB is accepted, and one byte more gives TYPE_E_INVDATAREAD.
  constexpr std::size_t kMaxBytes = 16 << 20;
  while ((got = read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMaxBytes)
    text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  // A read error is reported before the size check.
  if (got < 0)
    return TYPE_E_IOERROR;
  if (text.size() > kMaxBytes)
    return TYPE_E_INVDATAREAD;
  return velnorLoadTypeLibFromMemory(text.data(), text.size(), lib);
}

}  // namespace

HRESULT velnorLoadTypeLibFromMemory(const void* data, std::size_t bytes, ITypeLib** lib) {
  if (lib == nullptr)
    return E_POINTER;
  *lib = nullptr;
  if (data == nullptr)
    return E_INVALIDARG;
  auto model = velnor::typelib::parse(std::string_view(static_cast<const char*>(data), bytes));
  if (!model)
    return TYPE_E_INVDATAREAD;
  *lib = new (std::nothrow) TypeLib(std::move(model).value());
  return *lib == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib) {
  if (lib == nullptr)
    return E_POINTER;
  *lib = nullptr;
  auto path = velnor::com::toUtf8(file);
  if (!path || path->empty())
    return E_INVALIDARG;
  // The file's first four bytes decide how it is read.
  return isSharedLibrary(*path) ? loadFromLibrary(*path, lib) : loadFromFile(*path, lib);
}
