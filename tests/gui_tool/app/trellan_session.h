// Runs the real trellan program (headless unless VELNOR_UI is given) and drives
// it through its automation socket, as a person at the screen would; with
// helpers to read controls and menu items from the replies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/automation_client.h"
#include "tests/support/child_process.h"

namespace trellan_test {

struct Control {
  std::string text;
  bool enabled = false;
  int check = 0;
  int selection = -1;
  std::vector<std::string> items;
};

struct MenuState {
  std::string text;
  bool checked = false;
  bool grayed = false;
};

// The quoted value of `key` in a reply line (key="..."), unescaped, or the
// bare word after key=.
std::string attribute(const std::string& line, const std::string& key);

class TrellanSession {
 public:
  // Starts trellan with `env` added to this process's environment and waits
  // until its automation socket answers and its first window is up.
  // `dir` holds the socket and the program's output files. The variables
  // named in `unset` are left out; VELNOR_UI among them leaves the choice
  // of the backend to the program.
  bool start(const std::string& dir, const std::vector<std::string>& env,
             const std::vector<std::string>& args = {}, const std::vector<std::string>& unset = {});
  ~TrellanSession();

  // One request; the reply lines, the last "ok" or "err ...".
  std::vector<std::string> request(const std::string& line);
  // A request that must succeed; its reply lines without the "ok".
  std::vector<std::string> ok(const std::string& line);
  void idle();

  Control control(const std::string& window, int id);
  MenuState menu(const std::string& window, int command);
  std::vector<std::string> windowCaptions();
  // Waits for the next open message box; its title and text.
  std::optional<std::pair<std::string, std::string>> nextBox();
  // Answers the open box and lets the program handle the answer.
  void answer(const std::string& button);

  // Waits (generously) for the program to end; its exit code, -1 when it
  // was killed or still runs.
  int waitExit();
  int waitExit(std::chrono::milliseconds timeout);
  std::string errorOutput() const;
  // The program's process (its main thread runs the windows).
  pid_t pid() const { return child_.pid(); }

 private:
  std::string dir_;
  velnor_test::ChildProcess child_;
  test_support::AutomationClient client_;
};

// Quotes a window caption for a request.
std::string quoted(const std::string& text);

}  // namespace trellan_test
