// The daxo-sim program: started as a process, met on the bus, stopped with
// SIGTERM; its command-line errors; a store file across two runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/sim/bus_fixture.h"
#include "tests/sim/node_fixture.h"

// The child gets the parent's environment, including VELNOR_VCAN_PREFIX set by BusTest::SetUp, so
// the spawned program opens the same test bus as the fixture.
extern char** environ;

namespace daxo::test {
namespace {

namespace fs = std::filesystem;

// One run of daxo-sim with its standard output and error on pipes.
class SimProcess {
 public:
  // Starts the program with its standard output and error redirected into two pipes. On a pipe
  // failure the process is not started and the descriptors stay -1.
  explicit SimProcess(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto descriptors 1 and 2 gives the child copies without close-on-exec. The original
    // pipe ends carry O_CLOEXEC and close at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // argv[0] is the program path, followed by the test's arguments.
    std::vector<std::string> all = {DAXO_SIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
      // data() gives the mutable char* that posix_spawn takes. The strings in all must outlive the
      // spawn call.
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, DAXO_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << DAXO_SIM_PATH;
      pid_ = -1;
    }
    // The parent then closes both write ends. This way a read returns end-of-file once the child
    // exits; otherwise readAll would block forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  // A process still running at destruction is killed and reaped, so a failed test leaves neither a
  // running simulator nor a zombie.
  ~SimProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // Reads standard output up to the next newline (blocks until it comes or
  // the program closes it).
  std::string readLine() {
    std::string line;
    char c;
    // Stops at a newline, at end-of-file or on a read error. The newline itself is not included.
    while (::read(out_, &c, 1) == 1 && c != '\n') {
      line += c;
    }
    return line;
  }
  // Reads until end-of-file, so it returns only after the child has closed the descriptor, in
  // practice once it has exited.
  std::string readAll(int fd) {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
  }
  std::string stderrText() { return readAll(err_); }

  // Sends the signal and waits for the exit; returns the exit status, or -1
  // when the program did not exit normally.
  int stop(int signal) {
    ::kill(pid_, signal);
    return wait();
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // pid_ is cleared so the destructor does not signal a process that has already been reaped.
    pid_ = -1;
    // A process ended by a signal yields -1 rather than an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

using DaxoSimTest = BusTest;

TEST_F(DaxoSimTest, RunsUntilSigtermAndDetaches) {
  SimProcess sim({"--bus", std::to_string(kBus), "--node", "5", "--node", "6"});
  EXPECT_EQ(sim.readLine(), "daxo-sim: running nodes 5 6 on bus 7");
  EXPECT_TRUE(waitForAll({kErrorControlBase + 5, kErrorControlBase + 6}));
  EXPECT_EQ(exchange(uploadRequest(0x1000, 0), kSdoTxBase + kNode),
            sdoReply({0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0F, 0x00}));
  // Three participants: the test client plus one attachment per simulated node.
  EXPECT_EQ(bus_->participantCount(), 3);
  EXPECT_EQ(sim.stop(SIGTERM), 0);
  // The process has already exited here. The line is read from what remains buffered in the pipe.
  EXPECT_EQ(sim.readLine(), "daxo-sim: stopped (SIGTERM)");
  EXPECT_EQ(bus_->participantCount(), 1);
}

TEST_F(DaxoSimTest, OptionsReachTheBoard) {
  SimProcess sim(
      {"--bus", std::to_string(kBus), "--node", "5", "--version", "V36", "--abort", "2100:3"});
  EXPECT_EQ(sim.readLine(), "daxo-sim: running node 5 on bus 7");
  // 0x47 is an expedited upload reply with one unused byte, so the three bytes "V36" come back in
  // 100Ah.
  EXPECT_EQ(exchange(uploadRequest(0x100A, 0), kSdoTxBase + kNode),
            sdoReply({0x47, 0x0A, 0x10, 0x00, 'V', '3', '6', 0}));
  EXPECT_EQ(exchange(uploadRequest(0x2100, 3), kSdoTxBase + kNode),
            abortReply(0x2100, 3, 0x08000000));
  // SIGINT, like SIGTERM, ends the program with exit status 0.
  EXPECT_EQ(sim.stop(SIGINT), 0);
}

TEST_F(DaxoSimTest, StoreFile_KeepsSavedValuesAcrossRuns) {
  // The directory name carries the process id so that concurrent test runs do not share a store
  // file.
  const fs::path dir = fs::temp_directory_path() / ("daxo-sim-store-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string store = (dir / "boards").string();
  const std::vector<std::string> args = {"--bus", std::to_string(kBus), "--node", "5", "--store",
                                         store};
  {
    SimProcess sim(args);
    ASSERT_EQ(sim.readLine(), "daxo-sim: running node 5 on bus 7");
    // 0x2F writes the single byte 12 to 2100h sub 1. The save signature written to 1010h sub 1
    // then asks for the values to be saved to the store file.
    ASSERT_EQ(exchange(downloadRequest(0x2F, 0x2100, 1, 12), kSdoTxBase + kNode),
              downloadAck(0x2100, 1));
    ASSERT_EQ(exchange(downloadRequest(0x23, 0x1010, 1, kSaveSignature), kSdoTxBase + kNode),
              downloadAck(0x1010, 1));
    EXPECT_EQ(sim.stop(SIGTERM), 0);
  }
  {
    SimProcess sim(args);
    ASSERT_EQ(sim.readLine(), "daxo-sim: running node 5 on bus 7");
    // The second run starts with the saved 12 in 2100h sub 1; 0x4F is an expedited one-byte reply.
    EXPECT_EQ(exchange(uploadRequest(0x2100, 1), kSdoTxBase + kNode),
              sdoReply({0x4F, 0x00, 0x21, 0x01, 12, 0, 0, 0}));
    ASSERT_EQ(exchange(downloadRequest(0x23, 0x1011, 1, kLoadSignature), kSdoTxBase + kNode),
              downloadAck(0x1011, 1));
    EXPECT_EQ(exchange(uploadRequest(0x2100, 1), kSdoTxBase + kNode),
              sdoReply({0x4F, 0x00, 0x21, 0x01, 8, 0, 0, 0}));
    EXPECT_EQ(sim.stop(SIGTERM), 0);
  }
  fs::remove_all(dir);
}

TEST_F(DaxoSimTest, BadInput_ExitsWithAReasonAndTouchesNothing) {
  {
    // Node id 200 is rejected before any bus is used. The program exits with status 2 and prints
    // the reason followed by the usage text.
    SimProcess sim({"--bus", "0", "--node", "200"});
    EXPECT_EQ(sim.wait(), 2);
    const std::string err = sim.stderrText();
    EXPECT_NE(err.find("daxo-sim: bad node id \"200\""), std::string::npos) << err;
    EXPECT_NE(err.find("usage: daxo-sim"), std::string::npos) << err;
  }
  const fs::path bad = fs::temp_directory_path() / ("daxo-sim-bad-" + std::to_string(::getpid()));
  { std::ofstream(bad) << "not a store\n"; }
  {
    SimProcess sim({"--bus", std::to_string(kBus), "--node", "5", "--store", bad.string()});
    EXPECT_EQ(sim.wait(), 1);
    EXPECT_NE(sim.stderrText().find("line 1"), std::string::npos);
  }
  std::ifstream in(bad);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "not a store");
  fs::remove(bad);
  EXPECT_EQ(bus_->participantCount(), 1);
}

}  // namespace
}  // namespace daxo::test
