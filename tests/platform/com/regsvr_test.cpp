// The regsvr tool against the test server library.
#include <sys/wait.h>

#include <cstdio>

#include "tests/platform/com/registry_fixture.h"
#include "tests/platform/com/test_server.h"

namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun regsvr(const std::string& arguments, const std::string& environment = "") {
  const std::string command = environment + " '" REGSVR_PATH "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  if (pipe == nullptr)
    return run;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    run.output += buffer;
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

using Regsvr = RegistryTest;

TEST_F(Regsvr, RegistersAndUnregistersTheLibrary) {
  const std::string clsid = "CLSID\\" + velnorGuidToString(CLSID_TestObject);
  ToolRun run = regsvr("'" TEST_SERVER_PATH "'");
  ASSERT_EQ(run.status, 0) << run.output;
  char real[PATH_MAX];
  ASSERT_NE(realpath(TEST_SERVER_PATH, real), nullptr);
  EXPECT_EQ(getString(clsid + "\\InprocServer32"), real);
  EXPECT_EQ(getString(std::string(kTestProgId) + "\\CLSID"), velnorGuidToString(CLSID_TestObject));

  run = regsvr("-u '" TEST_SERVER_PATH "'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(keyExists(clsid));
  EXPECT_FALSE(keyExists(kTestProgId));
}

TEST_F(Regsvr, ReportsFailures) {
  ToolRun run = regsvr("'" TEST_SERVER_PATH "'", "VELNOR_TEST_SERVER_FAIL=1");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("DllRegisterServer"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0x80070005"), std::string::npos) << run.output;

  run = regsvr("'" TEST_RESOURCES_PATH "'");
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.output.find("no entry point DllRegisterServer"), std::string::npos);
  run = regsvr("'" + dir_ + "/missing.so'");
  EXPECT_EQ(run.status, 3);

  for (const char* bad : {"", "-x lib.so", "a.so b.so"}) {
    run = regsvr(bad);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.output.find("usage: regsvr [-u] LIBRARY"), std::string::npos);
  }
}

}  // namespace
