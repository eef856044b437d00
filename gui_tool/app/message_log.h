// A port window's message log: the plain text file that every line shown in
// its message list is appended to. It is set up by the "Save data to file"
// dialog and written by the window as it shows each batch of lines. GUI
// thread only, so the file is never written while it is closed or reopened.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace trellan {

class MessageLog {
 public:
  MessageLog() = default;
  ~MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  // Switches logging on to `name` or off; the name is stored either way.
  // On: an empty name only switches logging off, the name of the file
  // already open changes nothing, any other name closes the old file and
  // opens the new one for appending. False when the file could not be opened
  // (logging stays off) or is the one already open.
  bool configure(bool enable, const std::string& name);

  // Appends the lines, each with its line end, in one write; nothing while
  // logging is off. A failed write is not reported: the lines stay shown.
  void write(const std::vector<std::string>& lines);

  // Logging off and the file closed; the name stays.
  void close();

  // True exactly while the file is open.
  bool logging() const { return file_ != nullptr; }
  const std::string& fileName() const { return name_; }

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
};

}  // namespace trellan
