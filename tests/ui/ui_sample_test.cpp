// Runs the sample program with the automation socket and drives it from
// this process through the line protocol, as a test of a real program would.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The test copies this process's environment into the child's, minus the VELNOR_UI variables.
extern char** environ;

namespace {

// Owns one run of the sample program. start spawns it and connects to its socket, request and ok
// talk to it, and wait reaps it. The destructor kills a process not yet waited for and removes the
// socket and its directory.
class SampleProgram {
 public:
  bool start() {
    // mkdtemp makes a new directory for each run, so the socket path is not shared with another
    // test running at the same time.
    char dir_template[] = "/tmp/velnor-ui-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
      return false;
    }
    dir_ = dir_template;
    socket_path_ = dir_ + "/automation";
    int out[2];
    if (pipe(out) != 0) {
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end and the child does not keep the read end, so
    // only the "ready" line travels through the pipe.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Every inherited variable starting with VELNOR_UI (the strncmp compares 9 characters) is
    // dropped, so the child always gets exactly these two settings: headless and this socket.
    std::vector<std::string> env = {"VELNOR_UI=headless", "VELNOR_UI_AUTOMATION=" + socket_path_};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "VELNOR_UI", 9) != 0) {
        env.emplace_back(*e);
      }
    }
    // envp points into the strings of env, which must stay alive until posix_spawn has returned.
    std::vector<char*> envp;
    for (auto& e : env) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(UI_SAMPLE_PATH), nullptr};
    const int rc = posix_spawn(&pid_, UI_SAMPLE_PATH, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end at once; otherwise fgets would never see end of
    // file if the program died before printing.
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return false;
    }
    // The program says "ready" once its dialog is up and the socket listens.
    char line[16] = {};
    FILE* stream = fdopen(out[0], "r");
    const bool ready =
        std::fgets(line, sizeof line, stream) != nullptr && std::strcmp(line, "ready\n") == 0;
    std::fclose(stream);
    if (!ready) {
      return false;
    }
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most size - 1 bytes are copied, so sun_path stays terminated.
    std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
    return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  // Sends one request and returns the reply lines, the last one "ok" or "err ...".
  std::vector<std::string> request(const std::string& line) {
    const std::string out = line + "\n";
    // MSG_NOSIGNAL makes sending to a program that has ended return an error instead of raising
    // SIGPIPE.
    if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
      return {"err send failed"};
    }
    std::vector<std::string> reply;
    for (;;) {
      std::size_t newline;
      // buffer_ keeps bytes past the last consumed newline for the next call, since one recv can
      // return several lines.
      while ((newline = buffer_.find('\n')) == std::string::npos) {
        char chunk[1024];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        // End of stream and a receive error both end the reply with "err connection closed", after
        // any lines already read.
        if (n <= 0) {
          reply.push_back("err connection closed");
          return reply;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
      reply.push_back(buffer_.substr(0, newline));
      buffer_.erase(0, newline + 1);
      // rfind with position 0 is a prefix test: "err unknown command" ends the reply, and so does
      // an exact "ok".
      if (reply.back() == "ok" || reply.back().rfind("err", 0) == 0) {
        return reply;
      }
    }
  }

  // Expects success and returns the first reply line, or "" when the reply was only "ok"; e.g.
  // {"window ...", "ok"} gives "window ...". Lines between the first and the last are dropped.
  std::string ok(const std::string& line) {
    auto reply = request(line);
    EXPECT_EQ(reply.back(), "ok") << "request: " << line;
    return reply.size() > 1 ? reply[0] : "";
  }

  // Returns the exit code, or -1 when the program ended by a signal; clearing pid_ keeps the
  // destructor from killing a reaped process.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ~SampleProgram() {
    if (fd_ >= 0) {
      close(fd_);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unlink(socket_path_.c_str());
    rmdir(dir_.c_str());
  }

 private:
  std::string dir_;
  std::string socket_path_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

bool has(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

TEST(UiSample, DrivenThroughTheSocketFromAnotherProcess) {
  SampleProgram sample;
  ASSERT_TRUE(sample.start());
  sample.ok("idle 5000");
  const std::string window = sample.ok("windows");
  EXPECT_TRUE(has(window, "caption=\"Sample\"")) << window;
  EXPECT_TRUE(has(window, "visible=1"));

  // An empty name: the error box, answered by a script given beforehand.
  sample.ok("answer box ok");
  sample.ok("click \"Sample\" 1002");
  sample.ok("idle 5000");
  auto boxes = sample.request("boxes");
  // One line for the answered box plus the closing "ok".
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(has(boxes[0], "title=\"Error\" text=\"A name must be given\" buttons=ok"));
  EXPECT_TRUE(has(boxes[0], "open=0 answer=ok"));

  // Typing, with Enter consumed by the accelerator; then the box while it is up.
  sample.ok("type Sample 1001 \"Ann\\n\"");
  sample.ok("click Sample 1002");
  const std::string box = sample.ok("waitbox 5000");
  EXPECT_TRUE(has(box, "title=\"Greeting\" text=\"Hello, Ann\" buttons=ok")) << box;
  EXPECT_TRUE(has(box, "icon=information"));
  EXPECT_EQ(sample.request("reply box 0 yes").back(), "err the box has no such button");
  sample.ok("reply box 0 ok");
  sample.ok("idle 5000");
  EXPECT_TRUE(has(sample.ok("read Sample 1003"), "text=\"Greeted Ann\""));

  // A person's choice in the sorted list.
  auto list = sample.request("read Sample 1004");
  // Five lines, with "alpha" at index 1 and "gamma" at index 3, which shows the list's sorted
  // order.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1], "item \"alpha\"");
  EXPECT_EQ(list[3], "item \"gamma\"");
  sample.ok("choosetext Sample 1004 beta");
  sample.ok("idle 5000");
  EXPECT_TRUE(has(sample.ok("read Sample 1003"), "text=\"Chose beta\""));

  EXPECT_EQ(sample.request("click Sample 4711").back(), "err no such control");
  EXPECT_EQ(sample.request("frobnicate").back(), "err unknown command");

  // Closing asks; No keeps the program, Yes ends it with exit code 0.
  sample.ok("close Sample");
  EXPECT_TRUE(has(sample.ok("waitbox 5000"), "buttons=yes,no"));
  sample.ok("reply box 0 no");
  sample.ok("idle 5000");
  EXPECT_TRUE(has(sample.ok("windows"), "caption=\"Sample\""));
  sample.ok("close Sample");
  sample.ok("waitbox 5000");
  // The program may end before this reply reaches us.
  const std::string last = sample.request("reply box 0 yes").back();
  EXPECT_TRUE(last == "ok" || last == "err connection closed") << last;
  // The Yes reply ended the program, so it exits with code 0.
  EXPECT_EQ(sample.wait(), 0);
}

}  // namespace
