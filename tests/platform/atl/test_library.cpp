// A small library that carries a registration script (REGISTRY 101) and a
// type library (TYPELIB 1), for the module's registration tests.
#include "platform/win32/win32.h"

namespace {
// A local anchor: the exported function's own address could be taken from
// another loaded copy of this library.
const char kAnchor = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) HMODULE atlTestLibraryInstance() {
  return velnorModuleFromAddress(&kAnchor);
}
