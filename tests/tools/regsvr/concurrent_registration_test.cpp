// Registration as installations do it: regsvr processes running at once,
// for the same or different servers, must each end fully registered; and a
// registry that cannot be read is reported with its file and line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "tests/support/child_process.h"
#include "tests/tools/regsvr/server_keys.h"

namespace {

namespace fs = std::filesystem;
using namespace regsvr_test;

std::unique_ptr<velnor_test::ChildProcess> startRegsvr(const char* library) {
  auto child = std::make_unique<velnor_test::ChildProcess>();
  velnor_test::ChildOptions options;
  options.errors.clear();  // its complaints belong in the test's output
  child->start({REGSVR_PATH, library}, options);
  return child;
}

class ConcurrentRegistration : public ::testing::Test {
 protected:
  ConcurrentRegistration()
      : dir_(fs::temp_directory_path() /
             ("velnor-registration-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~ConcurrentRegistration() override {
    unsetenv("VELNOR_REGISTRY");
    fs::remove_all(dir_);
  }

  // Rounds of `processes` regsvr runs started together into a fresh registry,
  // the servers taken in turn; after each round every server must be whole.
  void runRounds(int rounds, int processes, const std::vector<Server>& servers) {
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::string registry = (dir_ / ("registry-" + std::to_string(round))).string();
      setenv("VELNOR_REGISTRY", registry.c_str(), 1);
      std::vector<std::unique_ptr<velnor_test::ChildProcess>> started;
      for (int i = 0; i < processes; ++i)
        started.push_back(startRegsvr(servers[i % servers.size()].library));
      for (auto& child : started) {
        ASSERT_TRUE(child->started());
        const std::optional<int> status = child->wait();
        ASSERT_TRUE(status) << "regsvr still runs";
        EXPECT_EQ(velnor_test::exitCode(*status), 0) << "regsvr status " << *status;
      }
      for (const Server& server : servers)
        ASSERT_EQ(missingKeys(server), "") << server.progId;
    }
  }

  fs::path dir_;
};

TEST_F(ConcurrentRegistration, TwoProcesses_SameServer) {
  runRounds(25, 2, {kPimbry});
}

TEST_F(ConcurrentRegistration, TwoProcesses_DifferentServers) {
  runRounds(25, 2, {kPimbry, kOstrel});
}

TEST_F(ConcurrentRegistration, TenProcesses_SameServer) {
  runRounds(8, 10, {kPimbry});
}

TEST_F(ConcurrentRegistration, TenProcesses_DifferentServers) {
  runRounds(8, 10, {kPimbry, kOstrel});
}

// Both programs that read the registry name the file and the line the
// parser stopped at, besides their own failure text; the file is left alone.
TEST_F(ConcurrentRegistration, UnreadableRegistry_IsReportedWithFileAndLine) {
  const std::string registry = (dir_ / "registry").string();
  const std::string text = "velnor-registry 1\nkey \"A\"\nnonsense here\nend\n";
  { std::ofstream(registry) << text; }
  setenv("VELNOR_REGISTRY", registry.c_str(), 1);
  const std::string where = registry + ": line 3";

  const velnor_test::ProgramRun regsvr = velnor_test::runCaptured({REGSVR_PATH, PIMBRY_PATH});
  EXPECT_EQ(regsvr.code, 1) << regsvr.output;
  EXPECT_NE(regsvr.output.find("failed: 0x800703F1"), std::string::npos) << regsvr.output;
  EXPECT_NE(regsvr.output.find("regsvr: cannot read the registry " + where), std::string::npos)
      << regsvr.output;

  const velnor_test::ProgramRun kestrune =
      velnor_test::runCaptured({KESTRUNE_PATH, "KVCANserver+:0"});
  EXPECT_NE(kestrune.output.find("unable to find Program ID -- error = "), std::string::npos)
      << kestrune.output;
  EXPECT_NE(kestrune.output.find("cannot read the registry " + where), std::string::npos)
      << kestrune.output;

  std::ifstream in(registry);
  std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, text);
}

// A FIFO in the registry's place is refused at once, never waited on: the
// console tool says why it cannot find the server and ends.
TEST_F(ConcurrentRegistration, FifoAsRegistry_KestruneEndsWithTheReason) {
  const std::string registry = (dir_ / "registry").string();
  ASSERT_EQ(mkfifo(registry.c_str(), 0600), 0);
  setenv("VELNOR_REGISTRY", registry.c_str(), 1);
  const velnor_test::ProgramRun kestrune =
      velnor_test::runCaptured({KESTRUNE_PATH, "KVCANserver+:0"});
  EXPECT_EQ(kestrune.code, 255) << kestrune.output;
  EXPECT_NE(kestrune.output.find("unable to find Program ID -- error = "), std::string::npos)
      << kestrune.output;
  EXPECT_NE(kestrune.output.find("cannot read the registry " + registry + ": not a regular file"),
            std::string::npos)
      << kestrune.output;
}

}  // namespace
