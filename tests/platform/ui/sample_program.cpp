/*
 * Starts the sample program in a fresh temporary folder, with an automation socket and a ready
 * pipe on its descriptor 3, then connects to it. request and ok pass lines through the client. The
 * destructor removes the socket and its folder.
 */
#include "tests/platform/ui/sample_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace velnor::ui::test {

bool SampleProgram::start(const std::string& path, const std::string& backend) {
  // mkdtemp replaces the X's and creates the folder with mode 0700.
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
  velnor_test::ChildOptions options;
  options.env = {"VELNOR_UI=" + backend, "VELNOR_UI_AUTOMATION=" + socket_path_,
                 "VELNOR_UI_READY_FD=3"};
  options.drop_env = {"VELNOR_UI"};
  options.output.clear();
  options.errors.clear();
  options.descriptors = {{ready[1], 3}};
  const bool started = child_.start({path}, options);
  // After this close, the child holds the only write end of the ready pipe.
  close(ready[1]);
  if (!started) {
    close(ready[0]);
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
  // For example, {"42", "ok"} gives "42", and {"ok"} alone gives "".
  return reply.size() > 1 ? reply[0] : "";
}

int SampleProgram::wait() {
  const std::optional<int> status = child_.wait();
  return status ? velnor_test::exitCode(*status) : -1;
}

SampleProgram::~SampleProgram() {
  // socket_path_ is set only once mkdtemp has succeeded. rmdir removes the folder only if it is
  // empty.
  if (!socket_path_.empty()) {
    unlink(socket_path_.c_str());
    rmdir(dir_.c_str());
  }
}

bool has(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

}  // namespace velnor::ui::test
