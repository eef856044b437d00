// Registration as installations do it: regsvr processes running at once,
// for the same or different servers, must each end fully registered; and a
// registry that cannot be read is reported with its file and line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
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

namespace {

namespace fs = std::filesystem;

struct Server {
  const char* library;
  const char* progId;
  const char* description;  // on the version-independent ProgID key
  const char* versionedDescription;
  const char* clsid;
};

const Server kPimbry{PIMBRY_PATH, "KVCANserver+", "KVCANserver+ Class", "KVCANserver+ Class",
                     "{95D1A845-3D61-4463-A85B-89B7C747C995}"};
const Server kOstrel{OSTREL_PATH, "NICANserver+", "NICANserver Class", "NICANserver+ Class",
                     "{F4AE7E2E-5241-4028-9EE2-5BDA50CD8E03}"};

constexpr char kTypeLib[] = "TypeLib\\{A7A2FF40-67DE-11D5-8C88-008048E6BF45}\\2.0";

std::optional<std::string> stringValue(const std::string& path, const char* name = nullptr) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  char data[1024];
  DWORD bytes = sizeof data;
  DWORD type = 0;
  LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  return std::string(data);
}

// Every key and value the server's registration writes; what is missing or
// wrong, one line each.
std::string missingKeys(const Server& s) {
  const std::string versioned = std::string(s.progId) + ".1";
  const std::string clsid = std::string("CLSID\\") + s.clsid;
  char real[PATH_MAX];
  const std::string module = realpath(s.library, real) != nullptr ? real : s.library;
  struct Expected {
    std::string key;
    const char* name;
    std::string value;
  };
  const Expected expected[] = {
      {s.progId, nullptr, s.description},
      {std::string(s.progId) + "\\CLSID", nullptr, s.clsid},
      {std::string(s.progId) + "\\CurVer", nullptr, versioned},
      {versioned, nullptr, s.versionedDescription},
      {versioned + "\\CLSID", nullptr, s.clsid},
      {clsid, nullptr, s.versionedDescription},
      {clsid + "\\ProgID", nullptr, versioned},
      {clsid + "\\VersionIndependentProgID", nullptr, s.progId},
      {clsid + "\\InprocServer32", nullptr, module},
      {clsid + "\\InprocServer32", "ThreadingModel", "Free"},
  };
  std::string missing;
  for (const Expected& e : expected) {
    if (stringValue(e.key, e.name) != e.value)
      missing += e.key + (e.name != nullptr ? std::string(" ") + e.name : "") + "\n";
  }
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kTypeLib, 0, KEY_READ, &key) != ERROR_SUCCESS)
    missing += std::string(kTypeLib) + "\n";
  else
    RegCloseKey(key);
  return missing;
}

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

}  // namespace
