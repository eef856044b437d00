// The regsvr tool against the test server library.
#include <sys/stat.h>

#include "tests/platform/com/registry_fixture.h"
#include "tests/platform/com/test_server.h"
#include "tests/support/child_process.h"

namespace {

velnor_test::ProgramRun regsvr(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment = {}) {
  // Each environment entry is a NAME=value string. A run gives back the exit code and the output
  // text.
  std::vector<std::string> argv = {REGSVR_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  velnor_test::ChildOptions options;
  options.env = environment;
  return velnor_test::runCaptured(argv, options);
}

using Regsvr = RegistryTest;

// The InprocServer32 default must hold the library's resolved path, and the ProgID's CLSID key the
// braced class id. Unregistering removes both the class key and the ProgID.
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
  // The failure message names the entry point and the HRESULT that DllRegisterServer returns while
  // VELNOR_TEST_SERVER_FAIL is set, printed in hex.
  velnor_test::ProgramRun run = regsvr({TEST_SERVER_PATH}, {"VELNOR_TEST_SERVER_FAIL=1"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.output.find("DllRegisterServer"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0x80070005"), std::string::npos) << run.output;

  run = regsvr({TEST_RESOURCES_PATH});
  // Exit code 3 covers a library with no DllRegisterServer and a library that is not there. Code 1
  // is an entry point that failed, and code 2 is bad usage.
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.output.find("no entry point DllRegisterServer"), std::string::npos);
  run = regsvr({dir_ + "/missing.so"});
  EXPECT_EQ(run.code, 3);

  // In order: no arguments, an unknown flag, and two libraries.
  for (const char* bad : {"", "-x lib.so", "a.so b.so"}) {
    run = regsvr(velnor_test::splitWords(bad));
    EXPECT_EQ(run.code, 2) << bad;
    EXPECT_NE(run.output.find("usage: regsvr [-u] LIBRARY"), std::string::npos);
  }
}

// A registry regsvr cannot read is reported as a failure with the reason,
// registering or unregistering alike, and nothing is written; one that is no
// file at all (a FIFO without a writer, a kernel file) is refused at once.
TEST_F(Regsvr, RegistryThatCannotBeReadIsAFailureAndStaysAsItWas) {
  // Registers first so that the damaged copy holds a real registry.
  ASSERT_EQ(regsvr({TEST_SERVER_PATH}).code, 0);
  const std::string registered = fileText();
  const std::string damaged = dir_ + "/damaged";
  { std::ofstream(damaged) << registered << "junk\n"; }
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link_to_device = dir_ + "/zero";
  std::filesystem::create_symlink("/dev/zero", link_to_device);
  struct Case {
    std::string registry;
    std::string why;
    std::string code = "0x800703F1";  // the registry is damaged
  };
  // Each why is the start of the printed reason. For the /proc file, the reason names the lock
  // file beside the registry, the registry path plus ".lock", and a different code is expected.
  const Case cases[] = {
      {damaged, damaged + ": line "},
      {fifo, fifo + ": not a regular file"},
      {link_to_device, link_to_device + ": not a regular file"},
      {"/proc/self/status", "/proc/self/status.lock: ", "0x80070002"},  // no lock beside it
  };
  for (const Case& c : cases) {
    for (const bool unregister : {false, true}) {
      SCOPED_TRACE(c.registry + (unregister ? " -u" : ""));
      std::vector<std::string> arguments = {TEST_SERVER_PATH};
      if (unregister)
        arguments.insert(arguments.begin(), "-u");
      const velnor_test::ProgramRun run = regsvr(arguments, {"VELNOR_REGISTRY=" + c.registry});
      EXPECT_EQ(run.code, 1) << run.output;
      EXPECT_EQ(run.output.find("succeeded"), std::string::npos) << run.output;
      EXPECT_NE(run.output.find(unregister ? "DllUnregisterServer" : "DllRegisterServer"),
                std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find("failed: " + c.code), std::string::npos) << run.output;
      EXPECT_NE(run.output.find("regsvr: cannot read the registry " + c.why), std::string::npos)
          << run.output;
    }
  }
  // Afterwards the damaged file still has its junk line, and the FIFO is still a FIFO rather than
  // a regular file put in its place.
  std::ifstream in(damaged);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), registered + "junk\n");
  EXPECT_EQ(std::filesystem::symlink_status(fifo).type(), std::filesystem::file_type::fifo);
}

// A registry that is a symbolic link is read through, but never replaced:
// that would break the link and leave its target stale.
TEST_F(Regsvr, RegistryThatIsASymbolicLinkIsReadButNotReplaced) {
  // The registry is moved to target and a symbolic link to it put at the registry path. Writes
  // through the link are refused with the given code and message, while writes that name target
  // directly succeed.
  const std::string clsid = "CLSID\\" + velnorGuidToString(CLSID_TestObject);
  const std::string refusal = "regsvr: cannot write the registry " + path_ +
                              ": a symbolic link; it is neither written through nor replaced";
  ASSERT_EQ(setString("Kept", "x"), ERROR_SUCCESS);
  const std::string target = dir_ + "/target";
  std::filesystem::rename(path_, target);
  std::filesystem::create_symlink(target, path_);
  // A refused run exits 1 with the code and the refusal message, and leaves both the link and the
  // contents unchanged.
  auto refused = [&](const std::vector<std::string>& arguments) {
    const std::string before = fileText();
    const velnor_test::ProgramRun run = regsvr(arguments);
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("failed: 0x800703F5"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(refusal), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(fileText(), before);
  };
  refused({TEST_SERVER_PATH});
  EXPECT_FALSE(keyExists(clsid));

  // Registering with VELNOR_REGISTRY set to target succeeds, and reading through the link then
  // sees the class.
  ASSERT_EQ(regsvr({TEST_SERVER_PATH}, {"VELNOR_REGISTRY=" + target}).code, 0);
  EXPECT_NE(getString(clsid + "\\InprocServer32"), "<missing>") << "read through the link";
  refused({"-u", TEST_SERVER_PATH});
  EXPECT_TRUE(keyExists(clsid));

  // The API itself refuses with ERROR_CANTWRITE. lastWriteError holds the same reason that regsvr
  // prints after its own prefix.
  EXPECT_EQ(setString("Other", "x"), ERROR_CANTWRITE);
  EXPECT_EQ("regsvr: cannot write the registry " + velnor::registry::lastWriteError(), refusal);
  EXPECT_EQ(getString("Kept"), "x");
}

}  // namespace
