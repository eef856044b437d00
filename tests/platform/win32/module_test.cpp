// Module file names and StrTrimA.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/win32/win32.h"

namespace {

// readlink adds no terminator, so the string is built from the returned length; a failed call (n
// is -1) gives an empty string.
std::string programPath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

TEST(GetModuleFileNameA, ProgramAndLoadedLibrary) {
  char name[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, name, MAX_PATH);
  EXPECT_EQ(std::string(name, n), programPath());

  // velnorModuleFromAddress finds the module holding an address. GetModuleFileNameA's own address
  // lies in the win32 library, whose path must be absolute and end with that library's file name.
  HMODULE library = velnorModuleFromAddress(reinterpret_cast<const void*>(&GetModuleFileNameA));
  ASSERT_NE(library, nullptr);
  n = GetModuleFileNameA(library, name, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::string path(name, n);
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(path.ends_with("/" VELNOR_WIN32_LIBRARY)) << path;

  // The program's own module handle names the program too.
  HMODULE self = velnorModuleFromAddress(reinterpret_cast<const void*>(&programPath));
  n = GetModuleFileNameA(self, name, MAX_PATH);
  EXPECT_EQ(std::string(name, n), programPath());
}

// A 4-byte buffer gets a cut, NUL-terminated name, and the call returns the buffer size with
// ERROR_INSUFFICIENT_BUFFER. An address that is no module's base fails with ERROR_MOD_NOT_FOUND.
TEST(GetModuleFileNameA, SmallBufferAndBadModule) {
  char name[4];
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, name, sizeof name), sizeof name);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(name[3], '\0');

  static int not_a_base;
  char big[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&not_a_base), big, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_TRUE(DisableThreadLibraryCalls(nullptr));
}

// Any of the given characters are removed at both ends only, and TRUE means something was removed;
// inner ones stay, so "xa xx" becomes "a ".
TEST(StrTrimA, TrimsGivenCharactersAtBothEnds) {
  struct Case {
    const char* in;
    const char* trim;
    const char* out;
    BOOL changed;
  };
  const Case cases[] = {
      {"  12.5\t\n", " \t\n", "12.5", TRUE},
      {"12.5", " ", "12.5", FALSE},
      {"   ", " ", "", TRUE},
      {"", " ", "", FALSE},
      {"\"a b\"", "\"", "a b", TRUE},
      {"xa xx", "x", "a ", TRUE},
  };
  for (const auto& c : cases) {
    char buffer[32];
    // StrTrimA edits in place, so the literal is first copied into a writable buffer.
    std::snprintf(buffer, sizeof buffer, "%s", c.in);
    EXPECT_EQ(StrTrimA(buffer, c.trim), c.changed) << c.in;
    EXPECT_STREQ(buffer, c.out) << c.in;
  }
}

}  // namespace
