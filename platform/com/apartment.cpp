// Apartments: one per thread, counted. The mode of the first successful
// CoInitializeEx holds until the matching last CoUninitialize.
#include "platform/com/apartment.h"

namespace {

struct Apartment {
  int count = 0;
  bool single_threaded = false;
};

thread_local Apartment t_apartment;

}  // namespace

namespace velnor::com {
bool hasApartment() {
  return t_apartment.count > 0;
}
}  // namespace velnor::com

HRESULT CoInitializeEx(LPVOID reserved, DWORD co_init) {
  if (reserved != nullptr)
    return E_INVALIDARG;
  const bool single_threaded = (co_init & COINIT_APARTMENTTHREADED) != 0;
  if (t_apartment.count == 0) {
    t_apartment.count = 1;
    t_apartment.single_threaded = single_threaded;
    return S_OK;
  }
  if (t_apartment.single_threaded != single_threaded)
    return RPC_E_CHANGED_MODE;
  ++t_apartment.count;
  return S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
  if (t_apartment.count > 0)
    --t_apartment.count;
}
