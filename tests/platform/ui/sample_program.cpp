#include "tests/platform/ui/sample_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace velnor::ui::test {

bool SampleProgram::start(const std::string& path, const std::string& backend) {
  char dir_template[] = "/tmp/velnor-ui-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    return false;
  }
  dir_ = dir_template;
  socket_path_ = dir_ + "/automation";
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    return false;
  }
  // The write end is the child's descriptor 3; the parent keeps none of it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  std::vector<std::string> env = {"VELNOR_UI=" + backend, "VELNOR_UI_AUTOMATION=" + socket_path_,
                                  "VELNOR_UI_READY_FD=3"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "VELNOR_UI", 9) != 0) {
      env.emplace_back(*e);
    }
  }
  std::vector<char*> envp;
  for (auto& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  if (rc != 0) {
    close(ready[0]);
    pid_ = -1;
    return false;
  }
  return client_.connectWhenReady(ready[0], socket_path_);
}

std::vector<std::string> SampleProgram::request(const std::string& line) {
  return client_.request(line);
}

std::string SampleProgram::ok(const std::string& line) {
  auto reply = request(line);
  EXPECT_EQ(reply.back(), "ok") << "request: " << line;
  return reply.size() > 1 ? reply[0] : "";
}

int SampleProgram::wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SampleProgram::~SampleProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!socket_path_.empty()) {
    unlink(socket_path_.c_str());
    rmdir(dir_.c_str());
  }
}

bool has(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

}  // namespace velnor::ui::test
