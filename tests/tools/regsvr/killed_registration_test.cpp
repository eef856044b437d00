// regsvr killed at each step of its registry change (taking the file lock,
// syncing the new content, renaming it over the old file) leaves the
// server's registration whole or absent, never a part of it. strace kills it
// there: it sends SIGKILL on the Nth call of the system call, for N = 1, 2,
// ... until a run gets through unharmed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/tools/regsvr/server_keys.h"

namespace {

namespace fs = std::filesystem;
using namespace regsvr_test;

bool inPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (access((dir + "/" + name).c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

class KilledRegistration : public ::testing::Test {
 protected:
  KilledRegistration()
      : dir_(fs::temp_directory_path() /
             ("velnor-killed-registration-" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("VELNOR_REGISTRY", (dir_ / "registry").c_str(), 1);
  }
  ~KilledRegistration() override {
    unsetenv("VELNOR_REGISTRY");
    fs::remove_all(dir_);
  }

  void SetUp() override {
    if (!inPath("strace"))
      FAIL() << "strace is missing (scripts/setup installs it)";
    const velnor_test::ProgramRun probe =
        velnor_test::runCaptured({"strace", "-o", "/dev/null", "true"});
    if (probe.code != 0)
      GTEST_SKIP() << "strace cannot trace here: " << probe.output;
  }

  // regsvr with `arguments` under strace, killed on the `nth` call of
  // `syscalls`; its exit code, -1 when it was killed.
  int runKilledAt(const std::string& syscalls, int nth, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {
        "strace",
        "-f",
        "-qq",
        "-o",
        "/dev/null",
        "-e",
        "trace=" + syscalls,
        "-e",
        "inject=" + syscalls + ":signal=SIGKILL:when=" + std::to_string(nth),
        REGSVR_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    velnor_test::ChildOptions options;
    // The leak check stops the process's threads with ptrace, which a traced
    // process cannot.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                          ":detect_leaks=0");
    return velnor_test::runProgram(argv, options);
  }

  fs::path dir_;
};

TEST_F(KilledRegistration, EachStepLeavesTheRegistrationWholeOrAbsent) {
  const std::vector<std::string> registerPimbry = {kPimbry.library};
  const std::vector<std::string> unregisterPimbry = {"-u", kPimbry.library};
  const struct {
    const char* what;
    bool registeredBefore;
    const std::vector<std::string>& arguments;
  } runs[] = {
      {"register", false, registerPimbry},
      {"unregister", true, unregisterPimbry},
  };
  for (const auto& run : runs) {
    for (const std::string syscalls : {"flock", "fsync", "/^renameat"}) {
      int killed = 0;
      for (int nth = 1; nth <= 16; ++nth) {
        SCOPED_TRACE(std::string(run.what) + " killed at " + syscalls + " #" + std::to_string(nth));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (run.registeredBefore) {
          ASSERT_EQ(velnor_test::runProgram({REGSVR_PATH, kPimbry.library}), 0);
        }
        const int code = runKilledAt(syscalls, nth, run.arguments);
        const std::string missing = missingKeys(kPimbry);
        const std::string present = presentKeys(kPimbry);
        EXPECT_TRUE(missing.empty() || present.empty()) << "missing:\n"
                                                        << missing << "present:\n"
                                                        << present;
        if (code != -1) {
          EXPECT_EQ(code, 0);
          EXPECT_EQ(run.registeredBefore ? present : missing, "") << "the run that got through";
          break;
        }
        ++killed;
      }
      EXPECT_GT(killed, 0) << run.what << ": strace never killed regsvr at " << syscalls;
    }
  }
}

}  // namespace
