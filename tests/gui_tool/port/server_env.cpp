/*
 * Implements the registration helpers declared for the port tests on top of the shared test
 * support, with a private environment built as a static object so that it exists before main and
 * before any test or server reads it.
 */
#include "tests/gui_tool/port/server_env.h"

#include "platform/com/com.h"
#include "platform/com/registry.h"
#include "tests/support/private_environment.h"
#include "tests/support/registry_values.h"
#include "tests/support/server_objects.h"

namespace port_test {
namespace {

// Set before main, so the servers and what the tests start see it.
velnor_test::PrivateEnvironment environment("gui-port-test");

}  // namespace

bool registerServer(const char* path) {
  return velnor_test::registerServerOnce(path) == S_OK;
}

bool registerFakeClass(const char* progId, const std::string& library) {
  // Every fake ProgID is pointed at this one class id.
  const std::string clsid = "{5E1F0C2A-7B3D-4E8F-9A61-0C2D4E6F8A10}";
  if (velnor_test::setRegistryString(std::string(progId) + "\\CLSID", clsid) != ERROR_SUCCESS)
    return false;
  // Success is reported here with only the ProgID key written.
  if (library.empty())
    return true;
  return velnor_test::setRegistryString("CLSID\\" + clsid + "\\InprocServer32", library) ==
         ERROR_SUCCESS;
}

}  // namespace port_test
