// The regsvr tool against the test server library.
#include "tests/platform/com/registry_fixture.h"
#include "tests/platform/com/test_server.h"
#include "tests/support/child_process.h"

namespace {

velnor_test::ProgramRun regsvr(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment = {}) {
  std::vector<std::string> argv = {REGSVR_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  velnor_test::ChildOptions options;
  options.env = environment;
  return velnor_test::runCaptured(argv, options);
}

using Regsvr = RegistryTest;

TEST_F(Regsvr, RegistersAndUnregistersTheLibrary) {
  const std::string clsid = "CLSID\\" + velnorGuidToString(CLSID_TestObject);
  velnor_test::ProgramRun run = regsvr({TEST_SERVER_PATH});
  ASSERT_EQ(run.code, 0) << run.output;
  char real[PATH_MAX];
  ASSERT_NE(realpath(TEST_SERVER_PATH, real), nullptr);
  EXPECT_EQ(getString(clsid + "\\InprocServer32"), real);
  EXPECT_EQ(getString(std::string(kTestProgId) + "\\CLSID"), velnorGuidToString(CLSID_TestObject));

  run = regsvr({"-u", TEST_SERVER_PATH});
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_FALSE(keyExists(clsid));
  EXPECT_FALSE(keyExists(kTestProgId));
}

TEST_F(Regsvr, ReportsFailures) {
  velnor_test::ProgramRun run = regsvr({TEST_SERVER_PATH}, {"VELNOR_TEST_SERVER_FAIL=1"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.output.find("DllRegisterServer"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0x80070005"), std::string::npos) << run.output;

  run = regsvr({TEST_RESOURCES_PATH});
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.output.find("no entry point DllRegisterServer"), std::string::npos);
  run = regsvr({dir_ + "/missing.so"});
  EXPECT_EQ(run.code, 3);

  for (const char* bad : {"", "-x lib.so", "a.so b.so"}) {
    run = regsvr(velnor_test::splitWords(bad));
    EXPECT_EQ(run.code, 2) << bad;
    EXPECT_NE(run.output.find("usage: regsvr [-u] LIBRARY"), std::string::npos);
  }
}

}  // namespace
