// What registering one of the two servers writes, for the tests that run
// regsvr: the keys and values checked whole, and what is left of them.
#pragma once

#include <string>

namespace regsvr_test {

struct Server {
  const char* library;
  const char* progId;
  const char* description;  // on the version-independent ProgID key
  const char* versionedDescription;
  const char* clsid;
};

extern const Server kPimbry;
extern const Server kOstrel;

inline constexpr char kTypeLib[] = "TypeLib\\{A7A2FF40-67DE-11D5-8C88-008048E6BF45}\\2.0";

// Every key and value the server's registration writes; what is missing or
// wrong, one line each.
std::string missingKeys(const Server& s);

// The keys of the server's registration (its type library's included) that
// exist, one line each; or why the registry cannot be read.
std::string presentKeys(const Server& s);

}  // namespace regsvr_test
