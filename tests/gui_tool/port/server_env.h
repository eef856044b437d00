// Test environment of the port's end-to-end tests: a private bus prefix and
// registry file for this process (set before main), registration of the
// built server libraries, and registry entries for broken servers.
#pragma once

#include <string>

namespace port_test {

// Registers the library at `path` (dlopen, DllRegisterServer) once per
// process; false when it cannot be loaded or registered.
bool registerServer(const char* path);

// Registers `progId` with a class id whose in-process server is `library`
// (empty: no InprocServer32 key, so creating it fails).
bool registerFakeClass(const char* progId, const std::string& library);

}  // namespace port_test
