/*
 * Drives a Trellan child process over a line-based automation socket for tests. start launches the
 * program with the socket path and a ready pipe on its descriptor 3, connects once the program
 * signals, and succeeds only if an "Interface selection" window is then listed. Each request
 * returns reply lines whose last line is the status. ok strips an "ok" and, after an input verb,
 * asks the program to go idle so the next request sees the effect. Reply lines carry key=value
 * attributes, plain or quoted, which attribute and unquote take apart.
 */
#include "tests/gui_tool/app/trellan_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace trellan_test {

// Only '"' and '\\' are escaped: a"b becomes "a\"b". Newlines and tabs pass through unchanged.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

namespace {

// The text of the quoted word that starts at `i`, unescaped.
std::string unquote(const std::string& line, std::size_t i) {
  std::string value;
  // Starts just past the opening quote at i. It stops at the next unescaped quote, or at the end
  // of the line when the quote is never closed.
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      // \n and \t become a newline and a tab, and any other escaped character stands for itself,
      // so \" gives a quote. A backslash as the last character is kept as it is.
      value += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      value += line[i];
    }
  }
  return value;
}

}  // namespace

std::string attribute(const std::string& line, const std::string& key) {
  // The leading space keeps key "text" from matching inside "xtext=". Without a space, the key can
  // match only at the start of the line.
  const std::string marker = " " + key + "=";
  auto at = line.find(marker);
  if (at == std::string::npos) {
    if (line.rfind(key + "=", 0) != 0) {
      return {};
    }
    at = 0;
  } else {
    at += 1;
  }
  // For `window caption="A b" x=1` and key caption, i lands on the quote and unquote gives A b. An
  // unquoted value ends at the next space.
  std::size_t i = at + key.size() + 1;
  std::string value;
  if (i < line.size() && line[i] == '"') {
    return unquote(line, i);
  }
  while (i < line.size() && line[i] != ' ') {
    value += line[i++];
  }
  return value;
}

bool TrellanSession::start(const std::string& dir, const std::vector<std::string>& env,
                           const std::vector<std::string>& args,
                           const std::vector<std::string>& unset) {
  dir_ = dir;
  const std::string socket_path = dir + "/automation";
  // A socket file left from an earlier run is removed first.
  unlink(socket_path.c_str());
  velnor_test::ChildOptions options;
  options.env = {"VELNOR_UI_AUTOMATION=" + socket_path, "VELNOR_UI_READY_FD=3"};
  // Headless unless the caller names the backend or leaves the choice to
  // the program; nothing of this process's own user-interface settings.
  const bool program_chooses = std::find(unset.begin(), unset.end(), "VELNOR_UI") != unset.end();
  if (!program_chooses && std::none_of(env.begin(), env.end(), [](const std::string& e) {
        return e.rfind("VELNOR_UI=", 0) == 0;
      })) {
    options.env.push_back("VELNOR_UI=headless");
  }
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.drop_env = {"VELNOR_UI"};
  options.drop_env.insert(options.drop_env.end(), unset.begin(), unset.end());
  options.output = dir + "/stdout";
  options.errors = dir + "/stderr";
  // The program writes "ready" to its descriptor 3 once its first window
  // exists; the parent keeps no write end, so a program that dies first
  // gives end of file.
  int ready[2];
  // Both pipe ends are closed on exec. The write end is handed to the child as its descriptor 3.
  if (pipe2(ready, O_CLOEXEC) != 0) {
    return false;
  }
  options.descriptors = {{ready[1], 3}};
  std::vector<std::string> argv = {TRELLAN_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const bool started = child_.start(argv, options);
  // The parent drops its write end whether or not the start worked, so the read end reaches end of
  // file once the child's copy is gone.
  close(ready[1]);
  if (!started) {
    close(ready[0]);
    return false;
  }
  if (!client_.connectWhenReady(ready[0], socket_path)) {
    return false;
  }
  idle();
  const auto captions = windowCaptions();
  return std::find(captions.begin(), captions.end(), "Interface selection") != captions.end();
}

TrellanSession::~TrellanSession() = default;

std::vector<std::string> TrellanSession::request(const std::string& line) {
  return client_.request(line);
}

// Input is queued to the program's GUI thread; waiting for it to be handled
// before the next request keeps each request's target in place.
std::vector<std::string> TrellanSession::ok(const std::string& line) {
  auto reply = request(line);
  // A final line other than "ok" is reported as a test failure, naming the request, and no lines
  // are returned.
  if (reply.back() != "ok") {
    ADD_FAILURE_AT(__FILE__, __LINE__) << "request: " << line << " -> " << reply.back();
    return {};
  }
  reply.pop_back();
  // The verb is the text before the first space, or the whole line when there is no space.
  const std::string verb = line.substr(0, line.find(' '));
  for (const char* input : {"click", "command", "type", "settext", "choose", "choosetext", "key",
                            "activate", "close", "reply"}) {
    if (verb == input) {
      idle();
    }
  }
  return reply;
}

void TrellanSession::idle() {
  // "idle" is not an input verb, so this call through ok does not lead back here.
  ok("idle 30000");
}

Control TrellanSession::control(const std::string& window, int id) {
  idle();
  const auto reply = ok("read " + quoted(window) + " " + std::to_string(id));
  Control c;
  if (reply.empty()) {
    return c;
  }
  c.text = attribute(reply[0], "text");
  c.enabled = attribute(reply[0], "enabled") == "1";
  // atoi gives 0 when the attribute is missing.
  c.check = std::atoi(attribute(reply[0], "check").c_str());
  c.selection = std::atoi(attribute(reply[0], "selection").c_str());
  for (std::size_t i = 1; i < reply.size(); ++i) {
    // "item " is five characters, so index 5 is the opening quote that unquote expects.
    if (reply[i].rfind("item \"", 0) == 0) {
      c.items.push_back(unquote(reply[i], 5));
    }
  }
  return c;
}

MenuState TrellanSession::menu(const std::string& window, int command) {
  idle();
  const auto reply = ok("menu " + quoted(window) + " " + std::to_string(command));
  MenuState m;
  if (!reply.empty()) {
    m.text = attribute(reply[0], "text");
    m.checked = attribute(reply[0], "checked") == "1";
    m.grayed = attribute(reply[0], "grayed") == "1";
  }
  return m;
}

std::vector<std::string> TrellanSession::windowCaptions() {
  std::vector<std::string> captions;
  for (const std::string& line : request("windows")) {
    if (line.rfind("window ", 0) == 0) {
      captions.push_back(attribute(line, "caption"));
    }
  }
  return captions;
}

std::optional<std::pair<std::string, std::string>> TrellanSession::nextBox() {
  const auto reply = request("waitbox 30000");
  // Needs an "ok" status with at least one line before it, which holds the title and text.
  if (reply.back() != "ok" || reply.size() < 2) {
    return std::nullopt;
  }
  return std::make_pair(attribute(reply[0], "title"), attribute(reply[0], "text"));
}

void TrellanSession::answer(const std::string& button) {
  ok("reply box 0 " + button);
  idle();
}

int TrellanSession::waitExit() {
  const std::optional<int> status = child_.wait();
  // −1 stands for no status obtained.
  return status ? velnor_test::exitCode(*status) : -1;
}

int TrellanSession::waitExit(std::chrono::milliseconds timeout) {
  const std::optional<int> status = child_.wait(timeout);
  return status ? velnor_test::exitCode(*status) : -1;
}

std::string TrellanSession::errorOutput() const {
  // Reads the file that start named as the child's error output.
  std::ifstream in(dir_ + "/stderr");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace trellan_test
