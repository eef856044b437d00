// The automation server keeps serving after the process ran out of file
// descriptors or threads for a while, and clients that have gone, fell
// silent or never read do not keep their places; its socket is private from
// the start.
#include "platform/ui/automation/automation_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

bool connectSocket(int fd, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

int connectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && !connectSocket(fd, path)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The system call a thread of this process is in, read through an open
// /proc/self/task/<tid>/syscall (opened before descriptors run out): -1 when
// it is running, -2 when the thread is gone.
long syscallOf(int file) {
  char text[64] = {};
  const ssize_t n = pread(file, text, sizeof text - 1, 0);
  if (n <= 0)
    return -2;
  if (std::strncmp(text, "running", 7) == 0)
    return -1;
  return std::strtol(text, nullptr, 10);
}

// The thread blocked in accept (the server's accept loop), once it is there:
// its syscall file, open; -1 when none came.
int acceptThread() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
      const int file = open((entry.path() / "syscall").c_str(), O_RDONLY | O_CLOEXEC);
      const long call = file >= 0 ? syscallOf(file) : -2;
      if (call == SYS_accept || call == SYS_accept4)
        return file;
      if (file >= 0)
        close(file);
    }
    std::this_thread::yield();
  }
  return -1;
}

// Waits until the accept loop has met the shortage: it has left accept and
// either ended or sleeps before trying again.
bool waitUntilAcceptFailed(int task) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const long call = syscallOf(task);
    if (call == -2 || call == SYS_clock_nanosleep || call == SYS_nanosleep)
      return true;
    std::this_thread::yield();
  }
  return false;
}

// Sends one request and reads until the reply's last line; "" when none
// came within the (generous) time.
std::string ask(int fd, const std::string& request) {
  const std::string line = request + "\n";
  if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
    return "";
  std::string reply;
  while (reply.empty() || reply.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1)
      return "";
    char chunk[256];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
      return "";
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  return reply;
}

TEST(AutomationServer, AcceptsAgainAfterRunningOutOfDescriptors) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("velnor-automation-" + std::to_string(::getpid())))
          .string();
  std::string error;
  ASSERT_TRUE(velnor::ui::startAutomationServer(path, &error)) << error;
  const int before = connectTo(path);
  ASSERT_GE(before, 0);
  ASSERT_EQ(ask(before, "ping"), "ok\n");
  const int loop = acceptThread();
  ASSERT_GE(loop, 0) << "no thread is waiting in accept";

  // Every descriptor taken (server and test share the process's table). The
  // accept already waiting holds the descriptor it will return, so a
  // connection made now may still be taken; the accept after it fails with
  // EMFILE.
  const int during = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(during, 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = dup(during)) >= 0;)
    fillers.push_back(fd);
  EXPECT_EQ(errno, EMFILE);
  ASSERT_TRUE(connectSocket(during, path)) << std::strerror(errno);
  // Taken at once by the accept already waiting; the next accept fails.
  const std::string line = "ping\n";
  ASSERT_EQ(send(during, line.data(), line.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(line.size()));
  ASSERT_TRUE(waitUntilAcceptFailed(loop));
  for (int fd : fillers)
    close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  pollfd p{during, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1) << "the waiting connection is never served";
  char reply[16] = {};
  EXPECT_GT(recv(during, reply, sizeof reply - 1, 0), 0);
  EXPECT_STREQ(reply, "ok\n");
  const int after = connectTo(path);
  ASSERT_GE(after, 0);
  EXPECT_EQ(ask(after, "ping"), "ok\n");
  close(loop);
  close(before);
  close(during);
  close(after);
  unlink(path.c_str());
}

}  // namespace

namespace {

// The reply to one ping on a new connection: "ok", "err ..." or "" when the
// connection failed or gave no line. A refused connection may be closed
// before the ping goes out, so its line is read whether the ping went or not.
std::string pingOnce(const std::string& path, std::vector<int>* keep = nullptr) {
  const int fd = connectTo(path);
  if (fd < 0)
    return "";
  send(fd, "ping\n", 5, MSG_NOSIGNAL);
  std::string reply;
  while (reply.empty() || reply.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    char chunk[256];
    const ssize_t n = poll(&p, 1, 20000) == 1 ? recv(fd, chunk, sizeof chunk, 0) : -1;
    if (n <= 0)
      break;
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  if (keep != nullptr)
    keep->push_back(fd);
  else
    close(fd);
  return reply;
}

// The server in a child process of its own, which may start only as many
// threads as a limit on processes allows: until told to go on, none at all.
// As root the limit does not hold, so the child drops to the user nobody.
pid_t startLimitedServer(const std::string& path, int pipes[2]) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(go[1]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(3);
    std::string error;
    if (!velnor::ui::startAutomationServer(path, &error))
      _exit(4);
    rlimit none{};
    getrlimit(RLIMIT_NPROC, &none);
    const rlimit saved = none;
    none.rlim_cur = 1;  // this process alone has more threads already
    if (setrlimit(RLIMIT_NPROC, &none) != 0)
      _exit(5);
    char c = 'r';
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1)
      _exit(6);
    setrlimit(RLIMIT_NPROC, &saved);
    if (write(ready[1], &c, 1) != 1)
      _exit(7);
    for (;;)
      pause();
  }
  close(ready[1]);
  close(go[0]);
  char c = 0;
  pollfd p{ready[0], POLLIN, 0};
  if (pid < 0 || poll(&p, 1, 60000) != 1 || read(ready[0], &c, 1) != 1) {
    close(go[1]);
    close(ready[0]);
    return -1;
  }
  // pipes[0] tells the child to lift the limit; pipes[1] says it has.
  pipes[0] = go[1];
  pipes[1] = ready[0];
  return pid;
}

bool stillRunning(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

TEST(AutomationServer, ThousandConnectionsWithoutThreadsToSpareLeaveItServing) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("velnor-automation-limited-" + std::to_string(::getpid())))
                               .string();
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlimit saved_files = files;
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  const int connections = static_cast<int>(std::min<rlim_t>(1000, files.rlim_cur - 64));

  int pipes[2] = {-1, -1};
  const pid_t server = startLimitedServer(path, pipes);
  ASSERT_GT(server, 0) << "the server did not start";

  // No thread can be started: every connection is refused with a reason.
  for (int i = 0; i < connections; ++i) {
    const std::string reply = pingOnce(path);
    ASSERT_EQ(reply.rfind("err busy: ", 0), 0u) << "connection " << i << ": " << reply;
  }
  ASSERT_TRUE(stillRunning(server));

  // Threads again: the connections held open at once are served up to the
  // bound, the rest refused, and all of them answered.
  const char c = 'g';
  ASSERT_EQ(write(pipes[0], &c, 1), 1);
  pollfd lifted{pipes[1], POLLIN, 0};
  ASSERT_EQ(poll(&lifted, 1, 60000), 1);
  std::vector<int> held;
  int served = 0;
  for (int i = 0; i < connections; ++i) {
    const std::string reply = pingOnce(path, &held);
    if (reply == "ok\n")
      ++served;
    else
      ASSERT_EQ(reply.rfind("err busy: ", 0), 0u) << "connection " << i << ": " << reply;
  }
  EXPECT_GT(served, 0);
  EXPECT_LT(served, connections);
  for (int fd : held)
    close(fd);
  ASSERT_TRUE(stillRunning(server));

  // Once the held connections have ended, a new one is served again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string reply;
  while ((reply = pingOnce(path)) != "ok\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(reply, "ok\n");
  EXPECT_TRUE(stillRunning(server));

  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  close(pipes[0]);
  close(pipes[1]);
  unlink(path.c_str());
  setrlimit(RLIMIT_NOFILE, &saved_files);
}

}  // namespace

namespace {

// A fresh private directory for one test's socket, removed with it.
class SocketDir {
 public:
  SocketDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velnor-socket-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
      dir_ = pattern;
  }
  ~SocketDir() {
    if (!dir_.empty())
      std::filesystem::remove_all(dir_);
  }
  SocketDir(const SocketDir&) = delete;
  SocketDir& operator=(const SocketDir&) = delete;
  const std::string& dir() const { return dir_; }
  std::string socket() const { return dir_ + "/automation"; }

 private:
  std::string dir_;
};

// True once the server has closed `fd`: it reads end of file. Anything else
// read first, or nothing within the (generous) time, is false.
bool closedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  return poll(&p, 1, 30000) == 1 && recv(fd, &c, 1, 0) == 0;
}

// Pings on new connections until one is served; its reply, or the last
// refusal when the deadline came first.
std::string pingUntilServed(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string reply;
  while ((reply = pingOnce(path)) != "ok\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  return reply;
}

TEST(AutomationServer, WaitsOfClientsThatHungUpGiveTheirPlacesBack) {
  SocketDir dir;
  ASSERT_FALSE(dir.dir().empty());
  std::string error;
  ASSERT_TRUE(velnor::ui::startAutomationServer(dir.socket(), &error)) << error;
  // Every place taken by a wait that would outlast any test; the ping before
  // it shows that the connection is served.
  const char* waits[] = {"waitbox 2147483648", "waitbox 99999999999999 \"No such box\"",
                         "waitfile 4294967295", "waitwindow \"No such window\" 99999999999999"};
  std::vector<int> waiting;
  for (int i = 0; i < 32; ++i) {
    const int fd = connectTo(dir.socket());
    ASSERT_GE(fd, 0);
    waiting.push_back(fd);
    ASSERT_EQ(ask(fd, std::string("ping\n") + waits[i % 4]), "ok\n") << "connection " << i;
  }
  EXPECT_EQ(pingOnce(dir.socket()), "err busy: too many automation connections\n");
  for (int fd : waiting)
    close(fd);
  EXPECT_EQ(pingUntilServed(dir.socket()), "ok\n");
}

TEST(AutomationServer, WaitsAreCutToTheCap) {
  SocketDir dir;
  ASSERT_FALSE(dir.dir().empty());
  velnor::ui::AutomationServerOptions options;
  options.max_wait = std::chrono::milliseconds(200);
  std::string error;
  ASSERT_TRUE(velnor::ui::startAutomationServer(dir.socket(), options, &error)) << error;
  const int fd = connectTo(dir.socket());
  ASSERT_GE(fd, 0);
  for (const char* wait : {"waitbox 99999999999999", "waitfile 4294967295",
                           "waitwindow \"No such window\" 9223372036854775807"})
    EXPECT_EQ(ask(fd, wait), "err timeout\n") << wait;
  EXPECT_EQ(ask(fd, "waitbox -1"), "err bad time\n");
  close(fd);
}

TEST(AutomationServer, SilentConnectionsAreClosedAfterTheIdleLimit) {
  SocketDir dir;
  ASSERT_FALSE(dir.dir().empty());
  velnor::ui::AutomationServerOptions options;
  options.idle_limit = std::chrono::milliseconds(200);
  std::string error;
  ASSERT_TRUE(velnor::ui::startAutomationServer(dir.socket(), options, &error)) << error;
  struct Case {
    const char* what;
    const char* sent;  // after one ping
  };
  const Case cases[] = {
      {"nothing", ""},
      {"a part of a line", "pi"},
  };
  for (const Case& c : cases) {
    const int fd = connectTo(dir.socket());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ask(fd, "ping"), "ok\n");
    const std::size_t length = std::strlen(c.sent);
    ASSERT_EQ(send(fd, c.sent, length, MSG_NOSIGNAL), static_cast<ssize_t>(length));
    EXPECT_TRUE(closedByServer(fd)) << c.what;
    close(fd);
  }
  // A request being answered is no silence, however long it takes.
  const int fd = connectTo(dir.socket());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ask(fd, "waitbox 1000"), "err timeout\n");
  EXPECT_TRUE(closedByServer(fd));
  close(fd);
}

// Sends pings on `fd` as fast as the socket takes them and never reads a
// reply, until the socket takes no more for a while (the server has stopped
// reading: its replies have nowhere to go) or the server has closed it.
void pingWithoutReading(int fd) {
  std::string pings;
  for (int i = 0; i < 4096; ++i)
    pings += "ping\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = send(fd, pings.data(), pings.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0 || errno == EINTR)
      continue;
    pollfd p{fd, POLLOUT, 0};
    if (errno != EAGAIN || poll(&p, 1, 100) == 0)
      return;
  }
}

// True once the server has closed `fd`, seen without reading a byte (a read
// would take replies and let the server go on): a hang-up, within the
// (generous) time.
bool hungUpWithoutReading(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, 0, 0};
    if (poll(&p, 1, 1000) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0)
      return true;
  }
  return false;
}

TEST(AutomationServer, ClientsThatNeverReadAreClosedAfterTheSendLimit) {
  SocketDir dir;
  ASSERT_FALSE(dir.dir().empty());
  velnor::ui::AutomationServerOptions options;
  options.send_limit = std::chrono::milliseconds(200);
  std::string error;
  ASSERT_TRUE(velnor::ui::startAutomationServer(dir.socket(), options, &error)) << error;
  // As many clients as there are places, each served, then sending requests
  // and never reading the replies.
  std::vector<int> flooding;
  for (int i = 0; i < 32; ++i) {
    const int fd = connectTo(dir.socket());
    ASSERT_GE(fd, 0);
    flooding.push_back(fd);
    ASSERT_EQ(ask(fd, "ping"), "ok\n") << "connection " << i;
    pingWithoutReading(fd);
  }
  // Their places come back: a new client is served, and each of them has
  // been closed by the server.
  EXPECT_EQ(pingUntilServed(dir.socket()), "ok\n");
  for (int fd : flooding) {
    EXPECT_TRUE(hungUpWithoutReading(fd));
    close(fd);
  }
}

TEST(AutomationServer, SocketIsPrivateFromItsFirstMoment) {
  SocketDir dir;
  ASSERT_FALSE(dir.dir().empty());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.dir().c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO), 0);
  // With no umask to help, the node is as the server makes it.
  const mode_t saved = umask(0);
  std::string error;
  const bool started = velnor::ui::startAutomationServer(dir.socket(), &error);
  umask(saved);
  ASSERT_TRUE(started) << error;

  struct stat node {};
  ASSERT_EQ(lstat(dir.socket().c_str(), &node), 0);
  EXPECT_TRUE(S_ISSOCK(node.st_mode));
  EXPECT_EQ(node.st_mode & 07777, 0600u);
  EXPECT_EQ(node.st_uid, geteuid());
  // The node came into being with that mode: it was created once, and its
  // mode was never changed after (which would show as IN_ATTRIB).
  int created = 0;
  int changed = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::strcmp(event->name, "automation") == 0) {
        created += (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
        changed += (event->mask & IN_ATTRIB) != 0;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(changed, 0);
  close(watch);
}

}  // namespace
