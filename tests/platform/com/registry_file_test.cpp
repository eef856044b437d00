// The registry file: its format, damaged files, and writers in several
// processes, one of them killed while it writes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "platform/com/registry_tree.h"
#include "tests/platform/com/registry_fixture.h"

namespace {

using velnor::registry::Key;

// Builds a tree directly. Each values map key is the lower-case form of the name, and the entry
// keeps the stored name, a type and the data. The data is built with an explicit length so that
// its embedded NUL, quote and backslash reach the serializer. Serializing the parsed tree must
// give the same text, and find matches components in any case.
TEST(RegistryFormat, RoundTripsNamesDataAndCase) {
  Key root;
  bool created;
  Key* key = root.childOrNew("CLSID", &created)->childOrNew("{A}", &created);
  key->values["threadingmodel"] = {"ThreadingModel", 1, "Free"};
  key->values[""] = {"", 3, std::string("\x00\x01\"\\\x7f\xc3\xa4", 6)};
  const std::string text = velnor::registry::serialize(root);
  velnor::Result<Key> parsed = velnor::registry::parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  Key back = std::move(parsed).value();
  EXPECT_EQ(velnor::registry::serialize(back), text);
  const Key* found = velnor::registry::find(back, {"clsid", "{a}"});
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->values.at("threadingmodel").name, "ThreadingModel");
  EXPECT_EQ(found->values.at("").data, std::string("\x00\x01\"\\\x7f\xc3\xa4", 6));
}

TEST(RegistryFormat, DamagedTextIsRefused) {
  // Each text must be refused: no header, wrong version, no end line, a cut after a key or inside
  // a value, a value before any key, an empty path component or name, an unquoted name, a type
  // that is not a number or is too large, an unknown or short escape, trailing words, content
  // after end, and an unknown line.
  const char* cases[] = {
      "",
      "velnor-registry 2\nend\n",
      "velnor-registry 1\n",                              // no end: cut short
      "velnor-registry 1\nkey \"A\"\n",                   // cut short after a key
      "velnor-registry 1\nkey \"A\"\nvalue \"x\" 1 \"y",  // cut inside a value
      "velnor-registry 1\nvalue \"x\" 1 \"y\"\nend\n",    // value before any key
      "velnor-registry 1\nkey \"A\\\\\"\nend\n",          // empty component
      "velnor-registry 1\nkey \"\"\nend\n",
      "velnor-registry 1\nkey A\nend\n",
      "velnor-registry 1\nkey \"A\"\nvalue \"x\" one \"y\"\nend\n",
      "velnor-registry 1\nkey \"A\"\nvalue \"x\" 99999999999 \"y\"\nend\n",
      "velnor-registry 1\nkey \"A\"\nvalue \"x\" 1 \"bad \\q escape\"\nend\n",
      "velnor-registry 1\nkey \"A\"\nvalue \"x\" 1 \"\\x4\"\nend\n",
      "velnor-registry 1\nkey \"A\" trailing\nend\n",
      "velnor-registry 1\nend\nkey \"A\"\n",
      "velnor-registry 1\nbogus\nend\n",
  };
  for (const char* text : cases) {
    const velnor::Result<Key> parsed = velnor::registry::parse(text);
    EXPECT_FALSE(parsed.ok()) << text;
    // Each refusal carries a message.
    EXPECT_FALSE(parsed.message().empty());
  }
}

using RegistryFile = RegistryTest;

TEST_F(RegistryFile, CorruptFileIsReportedAndNeverOverwritten) {
  ASSERT_EQ(setString("Kept", "value"), ERROR_SUCCESS);
  std::string good = fileText();
  // Dropping the last four bytes removes the end line, which the parser requires.
  std::string damaged = good.substr(0, good.size() - 4);  // "end\n" missing
  {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << damaged;
  }
  HKEY key;
  // Reads and writes both report ERROR_BADDB. The write leaves the damaged file byte for byte as
  // it was, and the ProgID lookup turns the same failure into REGDB_E_READREGDB.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Kept", 0, KEY_READ, &key), ERROR_BADDB);
  EXPECT_EQ(setString("Other", "x"), ERROR_BADDB);
  EXPECT_EQ(fileText(), damaged);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"Kept", &clsid), REGDB_E_READREGDB);
}

TEST_F(RegistryFile, LocationFollowsTheEnvironment) {
  // Without VELNOR_REGISTRY, the file goes under $XDG_DATA_HOME/velnor. Once that is unset, it
  // goes under $HOME/.local/share/velnor. HOME is put back at the end, and XDG_DATA_HOME is
  // already unset.
  unsetenv("VELNOR_REGISTRY");
  const std::string data_home = dir_ + "/data";
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  ASSERT_EQ(setString("X", "1"), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(data_home + "/velnor/registry"));
  unsetenv("XDG_DATA_HOME");
  const std::string home = dir_ + "/home";
  const char* old_home = std::getenv("HOME");
  std::string saved = old_home != nullptr ? old_home : "";
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(setString("Y", "1"), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/velnor/registry"));
  setenv("HOME", saved.c_str(), 1);
}

// Starts `count` children that all begin `work` at the same moment (the
// pipe closes) and returns their exit statuses.
std::vector<int> runTogether(int count, const std::function<int(int)>& work) {
  // Each child blocks in read until the pipe has no writer left, and read returns 0 then. A child
  // closes its own copy of the write end first, because otherwise it would hold the pipe open and
  // never see the end of file.
  int go[2];
  EXPECT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char byte;
      while (read(go[0], &byte, 1) > 0) {
      }
      // _exit ends the child at once without running the test framework's teardown in it, and the
      // child's exit status is the value work returns.
      _exit(work(i));
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // every child starts now
  std::vector<int> statuses;
  for (pid_t pid : children) {
    int status = 0;
    // The raw wait status is 0 only for a normal exit with code 0.
    waitpid(pid, &status, 0);
    statuses.push_back(status);
  }
  return statuses;
}

// Each write rewrites the whole file, so an update lost between the two processes would drop keys.
// All 2 × 25 keys must end up with both their default value and ThreadingModel.
TEST_F(RegistryFile, TwoProcessesRegisteringAtOnceBothEndRegistered) {
  constexpr int kKeys = 25;
  auto statuses = runTogether(2, [](int server) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string base = "Server" + std::to_string(server) + "\\Key" + std::to_string(k);
      if (setString(base, "value " + std::to_string(k)) != ERROR_SUCCESS)
        return 1;
      if (setString(base, "Free", "ThreadingModel") != ERROR_SUCCESS)
        return 1;
    }
    return 0;
  });
  for (int status : statuses)
    EXPECT_EQ(status, 0);
  for (int server = 0; server < 2; ++server) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string base = "Server" + std::to_string(server) + "\\Key" + std::to_string(k);
      EXPECT_EQ(getString(base), "value " + std::to_string(k));
      EXPECT_EQ(getString(base, "ThreadingModel"), "Free");
    }
  }
}

TEST_F(RegistryFile, WriterKilledMidWriteLeavesAWholeFile) {
  ASSERT_EQ(setString("Before", "kept"), ERROR_SUCCESS);
  // Four keys of 256 KiB each give a file of about 1 MiB.
  const std::string big(256 * 1024, 'x');  // each write rewrites about 1 MiB
  for (int round = 0; round < 5; ++round) {
    int started[2];
    // The child sends one byte after its first write succeeds, so the parent knows that Big\K0
    // exists before it kills the child.
    ASSERT_EQ(pipe(started), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(started[0]);
      // The loop only ends by the SIGKILL below, or by _exit(1) if a write fails.
      for (int n = 0;; ++n) {
        if (setString("Big\\K" + std::to_string(n % 4), big + std::to_string(n)) != ERROR_SUCCESS)
          _exit(1);
        if (n == 0) {
          char byte = 1;
          if (write(started[1], &byte, 1) != 1)
            _exit(1);
        }
      }
    }
    close(started[1]);
    char byte;
    ASSERT_EQ(read(started[0], &byte, 1), 1);
    close(started[0]);
    // Readers see whole files while the writer runs.
    for (int i = 0; i < 5 + round * 5; ++i)
      ASSERT_EQ(getString("Before"), "kept");
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    // Confirms the child died of the signal, not by _exit(1).
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(getString("Before"), "kept");
    EXPECT_TRUE(keyExists("Big\\K0"));
    // The dead writer's lock is gone and its temporary file is cleaned up.
    ASSERT_EQ(setString("After", std::to_string(round)), ERROR_SUCCESS);
    // No file with ".tmp." in its name may remain in the registry's directory after the next
    // write.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/sub"))
      EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

}  // namespace
